/*
 * A looping animation feeds whole-degree angles to the widget, and each one schedules a repaint
 * that draws the arc there. Showing the widget starts the loop and hiding it stops it.
 */
#include "app/core/theme/progress_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include "app/core/theme/motion.h"

namespace corvane::app {

ProgressSpinner::ProgressSpinner(QColor color, int size, qreal strokeWidth, QWidget* parent)
    : QWidget(parent),
      color_(color),
      strokeWidth_(strokeWidth),
      turn_(turn(this, [this](int angle) {
        angle_ = angle;
        update();
      })) {
  setFixedSize(size, size);
}

QVariantAnimation* ProgressSpinner::turn(QObject* owner, std::function<void(int angle)> onAngle) {
  auto* animation = new QVariantAnimation(owner);
  animation->setStartValue(0);
  animation->setEndValue(360);
  animation->setDuration(1000);
  // Looping without end makes the total duration -1, which startAnimation() lets run even with
  // motion off.
  animation->setLoopCount(-1);
  QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                   [onAngle = std::move(onAngle)](const QVariant& v) { onAngle(v.toInt()); });
  return animation;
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
  // Half the stroke falls outside the path, so the box shrinks by that plus one pixel: a stroke of
  // 4 gives an inset of 3.
  const qreal inset = strokeWidth / 2 + 1;
  // Qt counts sixteenths of a degree anticlockwise from three o'clock, so 90 - angle starts at
  // twelve and moves clockwise as the angle grows.
  p.drawArc(box.adjusted(inset, inset, -inset, -inset), (90 - angle) * 16, 270 * 16);
  p.restore();
}

}  // namespace corvane::app
