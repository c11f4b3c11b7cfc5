#include "app/screens/widgets/clickable.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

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
  // Only a focus reached by keyboard is ringed, not one set by a program.
  if (!hasFocus() || !keyboardFocus_) return;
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

void Clickable::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                   event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
  QAbstractButton::focusInEvent(event);
  update();
}

void Clickable::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
  update();
}

}  // namespace corvane::app
