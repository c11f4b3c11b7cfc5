#include "app/screens/widgets/clickable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

namespace {

// Watches every event of the application for what was used last, the keyboard or a pointer,
// and for the widget whose focus came from the keyboard. A focus reason alone does not tell:
// when the focused widget is hidden or disabled, Qt hands the focus on to the next one with
// Tab's reason, with no key pressed.
class KeyboardFocusWatch : public QObject {
 public:
  // The application's watch, made at its first use; null without an application.
  static KeyboardFocusWatch* instance() {
    static QPointer<KeyboardFocusWatch> watch;
    auto* application = QCoreApplication::instance();
    if (!watch && application) {
      watch = new KeyboardFocusWatch;
      watch->setParent(application);
      application->installEventFilter(watch);
    }
    return watch;
  }

  QWidget* ringed() const { return ringed_; }
  void setRinged(QWidget* widget) { ringed_ = widget; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
        keyboard_ = true;
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        keyboard_ = false;
        break;
      case QEvent::FocusOut:
        if (watched->isWidgetType()) {
          left_ = static_cast<QWidget*>(watched);
          leftAny_ = true;
        }
        break;
      case QEvent::FocusIn: {
        if (!watched->isWidgetType()) break;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byKey = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                           reason == Qt::ShortcutFocusReason;
        // The widget the focus left is gone, hidden or disabled: Qt handed it on.
        const bool handedOn = leftAny_ && (!left_ || !left_->isVisible() || !left_->isEnabled());
        // A window or popup coming back gives the focus back as it was.
        const bool returning = reason == Qt::ActiveWindowFocusReason ||
                               reason == Qt::PopupFocusReason;
        if (!(returning && ringed_ == widget)) {
          ringed_ = keyboard_ && byKey && !handedOn ? widget : nullptr;
        }
        left_ = nullptr;
        leftAny_ = false;
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  bool keyboard_ = false;
  QPointer<QWidget> ringed_;
  // The widget that lost the focus last, until the next one gains it.
  QPointer<QWidget> left_;
  bool leftAny_ = false;
};

// Made as the application starts, so it sees the first focus already.
void watchKeyboardFocus() { KeyboardFocusWatch::instance(); }
Q_COREAPP_STARTUP_FUNCTION(watchKeyboardFocus)

}  // namespace

bool showsFocusRing(const QWidget* widget) {
  const KeyboardFocusWatch* watch = KeyboardFocusWatch::instance();
  return widget && watch && widget->hasFocus() && watch->ringed() == widget;
}

bool showsFocusRing(const QStyleOptionViewItem& item) {
  return item.state.testFlag(QStyle::State_HasFocus) && showsFocusRing(item.widget);
}

HeldFocus HeldFocus::current() {
  HeldFocus held;
  held.widget_ = QApplication::focusWidget();
  held.ringed_ = showsFocusRing(held.widget_);
  return held;
}

bool HeldFocus::restore() const {
  QWidget* widget = widget_;
  if (!widget || !widget->isVisible() || !widget->isEnabled() ||
      widget->focusPolicy() == Qt::NoFocus) {
    return false;
  }
  widget->setFocus(Qt::OtherFocusReason);
  if (!widget->hasFocus()) return false;
  if (auto* watch = KeyboardFocusWatch::instance(); watch && ringed_) {
    watch->setRinged(widget);
    widget->update();
  }
  return true;
}

Clickable::Clickable(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  // Tab reaches it; a click does not take the focus (a search field being typed in keeps it,
  // and a scroll area does not jump to show the clicked row).
  setFocusPolicy(Qt::TabFocus);
  // Rows styled by a sheet ("#row:hover { background: ... }") keep drawing their background.
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_Hover);
  // Rows and cards size like the widgets they replace, not like push buttons.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void Clickable::paintContent(QPainter&) {}

void Clickable::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  painter.save();
  paintContent(painter);
  painter.restore();
  paintFocusRing(painter);
}

void Clickable::paintFocusRing(QPainter& painter, qreal radius, QRectF around) const {
  if (!showsFocusRing(this)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ring = AppColors::accent;
  ring.setAlphaF(0.8);
  painter.setPen(QPen(ring, 1.5));
  painter.setBrush(Qt::NoBrush);
  if (around.isNull()) around = QRectF(rect());
  painter.drawRoundedRect(around.adjusted(1, 1, -1, -1), radius, radius);
  painter.restore();
}

void Clickable::keyPressEvent(QKeyEvent* event) {
  // QAbstractButton answers Space and Select; a row is also activated by Enter and Return.
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      modifiers == Qt::NoModifier) {
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void Clickable::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void Clickable::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace corvane::app
