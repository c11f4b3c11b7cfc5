#include "app/screens/widgets/icon_button.h"

#include <QEvent>
#include "app/core/theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvane::app {

IconButton::IconButton(Glyph glyph, QString tooltip, std::function<void()> onTap, QWidget* parent,
                       int size, QColor color)
    : QWidget(parent), glyph_(glyph), onTap_(std::move(onTap)), size_(size), color_(color) {
  setFixedSize(size, size);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
}

void IconButton::setGlyph(Glyph glyph, QColor color) {
  glyph_ = glyph;
  color_ = color;
  update();
}

void IconButton::click() {
  if (onTap_) onTap_();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.08));
    p.drawEllipse(QRectF(rect()));
  }
  const qreal icon = size_ * 0.55;
  paintGlyph(p, glyph_, QRectF((size_ - icon) / 2, (size_ - icon) / 2, icon, icon), color_);
}

void IconButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void IconButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void IconButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

bool IconButton::event(QEvent* event) {
  // Pages that label their buttons later (a relabelling, a state's own tooltip) set the tooltip
  // only; a screen reader reads the same words.
  if (event->type() == QEvent::ToolTipChange) setAccessibleName(toolTip());
  return QWidget::event(event);
}

}  // namespace corvane::app
