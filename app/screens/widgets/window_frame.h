#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "app/screens/widgets/window_caption.h"

namespace corvane::app {

class WindowResizeGrip;

// What the frame knows of its window.
struct WindowFrameState {
  bool focused = true;
  bool maximized = false;
  bool fullScreen = false;
  // Raised when the window is minimised, restored, hidden or shown: the caption buttons are
  // then made anew, so none stays hovered or pressed.
  int buttonsRevision = 0;

  bool operator==(const WindowFrameState&) const = default;
};

// A page's wish that its content lie under the caption, which is then drawn over a dark
// gradient of that opacity.
struct ImmersiveRequest {
  qreal scrimOpacity = 0;
};

// The process-wide list of immersive requests, most recent last. Changes are gathered and
// announced once, after the events being handled.
class ImmersiveRequests : public QObject {
  Q_OBJECT
 public:
  static ImmersiveRequests& instance();

  void add(const ImmersiveRequest* request);
  void remove(const ImmersiveRequest* request);
  const QList<const ImmersiveRequest*>& requests() const { return requests_; }
  const ImmersiveRequest* current() const {
    return requests_.isEmpty() ? nullptr : requests_.last();
  }
  int revision() const { return revision_; }

 Q_SIGNALS:
  void revisionChanged(int revision);

 private:
  void announce();

  QList<const ImmersiveRequest*> requests_;
  int revision_ = 0;
  bool scheduled_ = false;
};

// The outermost element of the app inside its window. With the custom frame active it draws the
// caption above its child (or over it, for an immersive page), follows the window's focus,
// maximised and full-screen state, and lets every edge of the frameless window resize it.
// Without the custom frame it shows the child unchanged and the system's title bar is used.
class WindowFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr int resizeBorder = 4;

  explicit WindowFrame(std::unique_ptr<QWidget> child, QWidget* parent = nullptr);
  ~WindowFrame() override;

  QWidget* child() const { return child_; }
  // Null without the custom frame.
  WindowCaption* caption() const { return caption_; }
  const WindowFrameState& state() const { return state_; }
  // How far down the content's own controls must start: the caption's height while an
  // immersive page lies under it, else 0.
  int contentTopInset() const { return contentTopInset_; }
  // The top inset of the frame around `widget`, 0 outside any frame.
  static int topInsetFor(const QWidget* widget);
  // The grips along the edges and corners, for tests.
  QList<WindowResizeGrip*> resizeGrips() const;

 Q_SIGNALS:
  void contentTopInsetChanged(int inset);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void watchWindow();
  void syncState();
  void renewButtons();
  void rebuild();

  QWidget* child_ = nullptr;
  WindowCaption* caption_ = nullptr;
  std::array<WindowResizeGrip*, 8> grips_{};
  QPointer<QWidget> watched_;
  WindowFrameState state_;
  int contentTopInset_ = 0;
  bool renewScheduled_ = false;
};

// Wraps a page that asks for an immersive caption while it is enabled and on screen (shown in
// its window). Both the full player and the full-screen lyrics pass an opacity of 0.28.
class ImmersiveCaption : public QWidget {
 public:
  ImmersiveCaption(bool immersive, qreal scrimOpacity, std::unique_ptr<QWidget> child,
                   QWidget* parent = nullptr);
  ~ImmersiveCaption() override;

  void setImmersive(bool immersive);
  bool immersive() const { return immersive_; }
  void setScrimOpacity(qreal opacity);
  bool holdsRequest() const { return request_ != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sync();
  void release();

  bool immersive_;
  qreal scrimOpacity_;
  std::unique_ptr<ImmersiveRequest> request_;
};

// One edge or corner of the frameless window: a press there resizes the window.
class WindowResizeGrip : public QWidget {
 public:
  WindowResizeGrip(Qt::Edges edges, QWidget* parent);
  Qt::Edges edges() const { return edges_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Qt::Edges edges_;
  WindowPointerDrag drag_;
};

}  // namespace corvane::app
