#include "app/screens/settings/corvane_switch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "app/core/theme/motion.h"
#include "app/screens/settings/settings_style.h"

namespace corvane::app {

namespace st = settings_style;

CorvaneSwitch::CorvaneSwitch(bool value, std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent),
      on_(value),
      lastGiven_(value),
      position_(value ? 1.0 : 0.0),
      onToggle_(std::move(onToggle)),
      animation_(new QVariantAnimation(this)) {
  setFixedSize(48, 28);
  setCursor(Qt::PointingHandCursor);
  animation_->setDuration(250);
  animation_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toReal();
    update();
  });
}

void CorvaneSwitch::setValue(bool value) {
  if (value == lastGiven_) return;
  lastGiven_ = value;
  if (value != on_) animateTo(value);
}

void CorvaneSwitch::animateTo(bool on) {
  on_ = on;
  animation_->stop();
  animation_->setStartValue(position_);
  animation_->setEndValue(on ? 1.0 : 0.0);
  startAnimation(animation_);
  update();
}

void CorvaneSwitch::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  animateTo(!on_);
  if (onToggle_) onToggle_();
}

void CorvaneSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal t = position_;
  auto mix = [t](const QColor& off, const QColor& on) {
    return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t,
                            off.greenF() + (on.greenF() - off.greenF()) * t,
                            off.blueF() + (on.blueF() - off.blueF()) * t,
                            off.alphaF() + (on.alphaF() - off.alphaF()) * t);
  };
  const QRectF track = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  p.setPen(QPen(mix(withAlpha(st::text, 0.15), withAlpha(st::accent, 0.5)), 1.5));
  p.setBrush(mix(withAlpha(st::text, 0.05), withAlpha(st::accent, 0.15)));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal thumb = 18;
  const qreal left = 3 + 1.5;
  const qreal right = width() - 3 - 1.5 - thumb;
  p.setPen(Qt::NoPen);
  p.setBrush(mix(withAlpha(st::text, 0.4), st::accent));
  p.drawEllipse(QRectF(left + (right - left) * t, (height() - thumb) / 2, thumb, thumb));
}

}  // namespace corvane::app
