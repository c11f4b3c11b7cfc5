#include "app/screens/widgets/corvane_switch.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/core/theme/progress_spinner.h"

namespace corvane::app {

namespace {
constexpr qreal kKnob = 20;
constexpr qreal kInset = 4;
constexpr qreal kOutline = 1.5;
constexpr qreal kBusyOpacity = 0.6;
constexpr int kCorvaneSwitchRing = 14;

}  // namespace

CorvaneSwitch::CorvaneSwitch(bool value, QWidget* parent)
    : Clickable(parent),
      lastGiven_(value),
      position_(value ? 1.0 : 0.0),
      slide_(new QVariantAnimation(this)),
      fade_(new QVariantAnimation(this)) {
  setCheckable(true);
  setChecked(value);
  setFixedSize(sizeHint());
  slide_->setDuration(250);
  slide_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toReal();
    ring_->move(
        int(kInset + position_ * (width() - 2 * kInset - kKnob) + (kKnob - kCorvaneSwitchRing) / 2),
        (height() - kCorvaneSwitchRing) / 2);
    update();
  });
  fade_->setDuration(200);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toReal();
    update();
  });
  // Every change of the checked state, a tap's or the owner's, slides the knob.
  connect(this, &QAbstractButton::toggled, this, &CorvaneSwitch::slide);
  ring_ = new ProgressSpinner(AppColors::background, kCorvaneSwitchRing, 1.8, this);
  ring_->move(
      int(kInset + position_ * (width() - 2 * kInset - kKnob) + (kKnob - kCorvaneSwitchRing) / 2),
      (height() - kCorvaneSwitchRing) / 2);
  ring_->hide();
}

void CorvaneSwitch::slide(bool on) {
  slide_->stop();
  slide_->setStartValue(position_);
  slide_->setEndValue(on ? 1.0 : 0.0);
  startAnimation(slide_);
}

void CorvaneSwitch::setValue(bool value) {
  if (value == lastGiven_) return;
  lastGiven_ = value;
  if (!busy_) setChecked(value);
}

void CorvaneSwitch::moveTo(bool on) {
  lastGiven_ = on;
  setChecked(on);
}

void CorvaneSwitch::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (!busy) setChecked(lastGiven_);
  setDown(false);
  fade_->stop();
  fade_->setStartValue(opacity_);
  fade_->setEndValue(busy ? kBusyOpacity : 1.0);
  startAnimation(fade_);
  ring_->setVisible(busy);
  setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

bool CorvaneSwitch::hitButton(const QPoint& pos) const {
  return !busy_ && Clickable::hitButton(pos);
}

void CorvaneSwitch::keyPressEvent(QKeyEvent* event) {
  // Busy, it keeps the focus but takes no keys that would flip it.
  if (busy_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select ||
                event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    event->accept();
    return;
  }
  Clickable::keyPressEvent(event);
}

void CorvaneSwitch::keyReleaseEvent(QKeyEvent* event) {
  if (busy_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select)) {
    event->accept();
    return;
  }
  Clickable::keyReleaseEvent(event);
}

void CorvaneSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  const qreal t = position_;
  const QRectF track =
      QRectF(rect()).adjusted(kOutline / 2, kOutline / 2, -kOutline / 2, -kOutline / 2);
  p.setPen(QPen(blendColors(AppColors::switchOutlineOff, AppColors::switchOutlineOn, t), kOutline));
  p.setBrush(blendColors(AppColors::switchTrackOff, AppColors::switchTrackOn, t));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::switchThumb);
  const qreal x = kInset + t * (width() - 2 * kInset - kKnob);
  p.drawEllipse(QRectF(x, (height() - kKnob) / 2, kKnob, kKnob));
  p.setOpacity(1.0);
  paintFocusRing(p, height() / 2.0);
}

}  // namespace corvane::app
