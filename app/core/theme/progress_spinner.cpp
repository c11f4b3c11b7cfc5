#include "app/core/theme/progress_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include "app/core/theme/motion.h"

namespace corvane::app {

ProgressSpinner::ProgressSpinner(QColor color, int size, qreal strokeWidth, QWidget* parent)
    : QWidget(parent),
      color_(color),
      strokeWidth_(strokeWidth),
      turn_(new QVariantAnimation(this)) {
  setFixedSize(size, size);
  turn_->setStartValue(0);
  turn_->setEndValue(360);
  turn_->setDuration(1000);
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toInt();
    update();
  });
}

void ProgressSpinner::showEvent(QShowEvent*) { startAnimation(turn_); }

void ProgressSpinner::hideEvent(QHideEvent*) { turn_->stop(); }

void ProgressSpinner::setOpacity(qreal opacity) {
  opacity_ = opacity;
  update();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(opacity_);
  paintArc(p, rect(), color_, strokeWidth_, angle_);
}

void ProgressSpinner::paintArc(QPainter& p, const QRectF& box, const QColor& color,
                               qreal strokeWidth, int angle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, strokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const qreal inset = strokeWidth / 2 + 1;
  p.drawArc(box.adjusted(inset, inset, -inset, -inset), (90 - angle) * 16, 270 * 16);
  p.restore();
}

}  // namespace corvane::app
