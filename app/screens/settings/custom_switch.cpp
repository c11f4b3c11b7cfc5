#include "app/screens/settings/custom_switch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "app/core/theme/motion.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/progress_spinner.h"

namespace corvane::app {

namespace st = settings_style;

namespace {
constexpr qreal kKnob = 20;
constexpr qreal kInset = 4;
}  // namespace

CustomSwitch::CustomSwitch(bool value, bool busy, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent),
      value_(value),
      busy_(busy),
      local_(value),
      knob_(value ? 1 : 0),
      opacity_(busy ? 0.6 : 1.0),
      onChanged_(std::move(onChanged)),
      slide_(new QVariantAnimation(this)),
      fade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("loadSwitch"));
  setFixedSize(50, 28);
  setCursor(Qt::PointingHandCursor);
  slide_->setDuration(300);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    knob_ = v.toReal();
    if (ring_) ring_->move(int(kInset + knob_ * (width() - 2 * kInset - kKnob)) + 3, 7);
    update();
  });
  fade_->setDuration(200);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toReal();
    update();
  });
  ring_ = new ProgressSpinner(st::background, 14, 1.8, this);
  ring_->move(int(kInset + knob_ * (width() - 2 * kInset - kKnob)) + 3, 7);
  ring_->setVisible(busy_);
}

void CustomSwitch::slideTo(bool on) {
  local_ = on;
  slide_->stop();
  slide_->setStartValue(knob_);
  slide_->setEndValue(on ? 1.0 : 0.0);
  startAnimation(slide_);
}

void CustomSwitch::setInputs(bool value, bool busy) {
  const bool wasBusy = busy_;
  const bool changed = value != value_;
  value_ = value;
  busy_ = busy;
  if ((wasBusy && !busy) || (!busy && changed)) {
    if (local_ != value) slideTo(value);
  }
  if (wasBusy != busy) {
    fade_->stop();
    fade_->setStartValue(opacity_);
    fade_->setEndValue(busy ? 0.6 : 1.0);
    startAnimation(fade_);
    ring_->setVisible(busy);
  }
  setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void CustomSwitch::mouseReleaseEvent(QMouseEvent* event) {
  if (busy_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    return;
  }
  slideTo(!local_);
  if (onChanged_) onChanged_();
}

void CustomSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor on = st::accent;
  const QColor off = withAlpha(st::text, 0.12);
  p.setPen(QPen(knob_ > 0.5 ? on : withAlpha(st::text, 0.2), 1));
  p.setBrush(knob_ > 0.5 ? withAlpha(on, 0.35) : off);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(knob_ > 0.5 ? on : withAlpha(st::text, 0.6));
  const qreal x = kInset + knob_ * (width() - 2 * kInset - kKnob);
  p.drawEllipse(QRectF(x, (height() - kKnob) / 2, kKnob, kKnob));
}

}  // namespace corvane::app
