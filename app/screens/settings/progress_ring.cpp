#include "app/screens/settings/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvane::app {

ProgressRing::ProgressRing(int size, QColor color, QWidget* parent, qreal stroke)
    : QWidget(parent), color_(color), stroke_(stroke) {
  setObjectName(QStringLiteral("progressRing"));
  setFixedSize(size, size);
  auto* turn = new QVariantAnimation(this);
  turn->setStartValue(0);
  turn->setEndValue(360);
  turn->setDuration(1000);
  turn->setLoopCount(-1);
  connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toInt();
    update();
  });
  turn->start();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_, stroke_);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  const qreal inset = stroke_;
  p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), (90 - angle_) * 16, 270 * 16);
}

}  // namespace corvane::app
