#pragma once

#include "app/core/theme/app_theme.h"

#include <QColor>
#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/widgets/clickable.h"

class QLabel;
class QVariantAnimation;
class QHBoxLayout;

namespace corvane::app {

class RoundedImage;

// The colours that carry the kit's meaning.
namespace dialog_colors {
inline const QColor accent = AppColors::accent;
inline const QColor destructive = AppColors::accent;
inline const QColor surface = AppColors::popupMenu;
inline const QColor border = AppColors::surfaceRaised;
inline const QColor title = AppColors::text;
inline const QColor secondary = AppColors::lightText;
inline const QColor tile = AppColors::surfaceContainerHighest;
}  // namespace dialog_colors

struct CorvaneDialogAction {
  QString label;
  std::function<void()> onPressed;
  bool isDestructive = false;
  bool isPrimary = false;
};

// The widest a kit dialog may be in a window of that width.
int corvaneDialogMaxWidth(int windowWidth);

// One button of a kit dialog's action bar: it closes the dialog, then runs its callback.
class CorvaneDialogButton : public Clickable {
  Q_OBJECT
 public:
  CorvaneDialogButton(CorvaneDialogAction action, QWidget* parent = nullptr);
  const CorvaneDialogAction& action() const { return action_; }
  // The text colour it is drawn with, and its fill (transparent for a plain button).
  QColor textColor() const;
  QColor fillColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  CorvaneDialogAction action_;
};

// The dialog's card: an icon badge, the title over the message, an optional body and the
// optional action bar.
class CorvaneDialogSurface : public QWidget {
  Q_OBJECT
 public:
  CorvaneDialogSurface(QString title, QString message, QIcon icon, QWidget* body = nullptr,
                       std::optional<QList<CorvaneDialogAction>> actions = std::nullopt,
                       QWidget* parent = nullptr);

  QWidget* body() const { return body_; }
  // The action bar, or null when there are no actions.
  QWidget* actionBar() const { return actionBar_; }
  QList<CorvaneDialogButton*> buttons() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int availableWidth() const;
  QWidget* body_;
  QWidget* actionBar_ = nullptr;
};

// A choice row inside a dialog body.
class CorvaneDialogTile : public Clickable {
  Q_OBJECT
 public:
  CorvaneDialogTile(QString title, QString subtitle, QString imageUrl, QWidget* trailing,
                    std::function<void()> onTap = {}, bool selected = false,
                    QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // Whether the row shows the note box instead of artwork.
  bool showsNoteBox() const { return image_ == nullptr; }
  QString elidedTitle() const;
  QString elidedSubtitle() const;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeChildren();
  QRect textRect() const;
  QString title_;
  QString subtitle_;
  std::function<void()> onTap_;
  bool selected_;
  qreal selection_;
  RoundedImage* image_ = nullptr;
  QWidget* noteBox_ = nullptr;
  QWidget* trailing_;
  QVariantAnimation* animation_;
};

// A small label pill. It keeps its width unless its size policy lets it shrink; narrower than
// its label, it shortens the label with an ellipsis.
class CorvaneDialogBadge : public QWidget {
  Q_OBJECT
 public:
  explicit CorvaneDialogBadge(QString label, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font_() const;
  QString label_;
};

class ModalRoute;

// Shows a kit surface without a body as a modal dialog over `context`'s window (dismissible,
// black barrier at 54 %); completes when it closes, however it was closed.
QCoro::Task<> showCorvaneDialog(QWidget* context, QString title, QString message, QIcon icon,
                                std::optional<QList<CorvaneDialogAction>> actions);
// The same without waiting: the route shown, for callers that keep it.
ModalRoute* pushCorvaneDialog(QWidget* context, QString title, QString message, QIcon icon,
                              std::optional<QList<CorvaneDialogAction>> actions);

}  // namespace corvane::app
