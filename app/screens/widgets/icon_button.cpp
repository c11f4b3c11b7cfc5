#include "app/screens/widgets/icon_button.h"

#include <QEvent>
#include <QPainter>

namespace corvane::app {

IconButton::IconButton(Glyph glyph, QString tooltip, std::function<void()> onTap, QWidget* parent,
                       int size, QColor color)
    : Clickable(parent), glyph_(glyph), size_(size), color_(color) {
  setFixedSize(size, size);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  if (onTap) {
    connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  } else {
    setFocusPolicy(Qt::NoFocus);
  }
}

void IconButton::setGlyph(Glyph glyph, QColor color) {
  glyph_ = glyph;
  color_ = color;
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.08));
    p.drawEllipse(QRectF(rect()));
  }
  const qreal icon = size_ * 0.55;
  paintGlyph(p, glyph_, QRectF((size_ - icon) / 2, (size_ - icon) / 2, icon, icon), color_);
  paintFocusRing(p, size_ / 2.0);
}

bool IconButton::event(QEvent* event) {
  // Pages that label their buttons later (a relabelling, a state's own tooltip) set the tooltip
  // only; a screen reader reads the same words.
  if (event->type() == QEvent::ToolTipChange) setAccessibleName(toolTip());
  return Clickable::event(event);
}

}  // namespace corvane::app
