#pragma once

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/clickable.h"

#include <QColor>
#include <QList>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <coroutine>
#include <vector>

class QScrollArea;
class QVariantAnimation;

namespace corvane::app {

class BottomSheetDrag;

// A dialog or sheet shown over the whole app: a tinted barrier that covers the app (the widget
// owning its texts, or the window where none does) and the content on top of it. The topmost
// route is the one a tap outside, Escape or an action closes. It deletes itself once closed,
// giving the focus back to where it was when the route opened. A bottom route's content (a
// sheet) sits in a scrolling body: it is shown whole where the window has the room, and
// scrolls where it has not.
class ModalRoute : public QWidget {
  Q_OBJECT
 public:
  enum class Placement { center, bottom };
  enum class Entrance { none, fadeSlideUp };

  struct Options {
    QColor barrierColor = withAlpha(AppColors::scrim, 0.54);
    bool barrierDismissible = true;
    QString barrierLabel;
    Placement placement = Placement::center;
    Entrance entrance = Entrance::none;
    // Fraction of the content's height it rises from while it fades in.
    qreal slideFrom = 0.05;
    std::chrono::milliseconds entranceDuration{220};
    // A bottom route's content as a draggable sheet (BottomSheetDrag): it rests at the
    // fractions of its height in `snapPoints` (lowest first; it opens at the highest) and,
    // with `dragToDismiss`, closes when dragged or flung down below its lowest one.
    struct Sheet {
      bool draggable = false;
      QList<qreal> snapPoints{1.0};
      bool dragToDismiss = true;
    } sheet;
  };

  // Shows `content` (taken over) in a new route over the app (or window) of `context`.
  static ModalRoute* push(QWidget* context, QWidget* content, Options options);
  ~ModalRoute() override;
  static ModalRoute* push(QWidget* context, QWidget* content) {
    return push(context, content, Options{});
  }
  // The route holding `widget`, or null.
  static ModalRoute* of(const QWidget* widget);
  // The topmost open route over the app (or window) of `context`, or null.
  static ModalRoute* topmostOver(const QWidget* context);

  QWidget* content() const { return content_; }
  // The scrolling body around a sheet's content, or null for a dialog.
  QScrollArea* sheetBody() const { return body_; }
  const Options& options() const { return options_; }
  bool isClosing() const { return closing_; }
  // The rectangle the content (or the body around it) takes inside the window.
  QRect contentGeometry() const;

  // How much of a bottom sheet's height is pushed below the window's edge (0 fully shown, 1
  // all hidden); below its lowest snap point the barrier fades with it.
  qreal sheetHidden() const { return sheetHidden_; }
  void setSheetHidden(qreal fraction);
  BottomSheetDrag* sheetDrag() const { return sheetDrag_; }

  // Closes the route (once) and emits popped(). A dialog shown in it that has not ended yet is
  // rejected first, so that it reports a result like any dialog closed by its user.
  void pop();
  // Completes once the route has been popped, however it was closed: by pop(), by its dialog
  // ending itself (done(), accept(), reject()), or by going away with what it covers. The wait
  // goes on from the event loop, never from inside the handler that closed the route.
  QCoro::Task<> untilPopped();

 Q_SIGNALS:
  void popped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PoppedAwaiter;

  ModalRoute(QWidget* window, QWidget* content, Options options);
  // The content's frame: the body for a sheet, else the content itself.
  QWidget* frame() const;
  void layoutContent();
  void giveFocusBack();
  void resumeWaiting();

  QWidget* content_;
  QScrollArea* body_ = nullptr;
  Options options_;
  bool closing_ = false;
  qreal entrance_ = 1.0;
  QVariantAnimation* animation_ = nullptr;
  qreal sheetHidden_ = 0;
  BottomSheetDrag* sheetDrag_ = nullptr;
  // Where the focus was when the route opened.
  HeldFocus opener_;
  // The coroutines waiting in untilPopped().
  std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace corvane::app
