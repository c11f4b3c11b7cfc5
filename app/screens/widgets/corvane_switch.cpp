#include "app/screens/widgets/corvane_switch.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/core/theme/progress_spinner.h"

namespace corvane::app {

namespace {

constexpr qreal kBusyOpacity = 0.6;
constexpr int kCorvaneSwitchRing = 14;

// A look's geometry and its colours off and on; the switch blends between them as it slides.
struct CorvaneSwitchLook {
  QSize size;
  qreal knob;
  // From the switch's edge to the knob: the border and the padding inside it.
  qreal inset;
  qreal outline;
  QColor knobOff, knobOn, trackOff, trackOn, outlineOff, outlineOn;
  // How the knob slides from one end to the other.
  int slideMs;
  QEasingCurve::Type slideCurve;
};

const CorvaneSwitchLook& corvaneSwitchLook(CorvaneSwitch::Look look) {
  // 48 x 28 with an 18 px knob inside 3 px of padding and a 1.5 px border: on in the accent,
  // off in the light text at low opacity.
  static const CorvaneSwitchLook accent{QSize(48, 28),
                                        18,
                                        4.5,
                                        1.5,
                                        withAlpha(AppColors::lightText, 0.4),
                                        AppColors::accent,
                                        withAlpha(AppColors::lightText, 0.05),
                                        withAlpha(AppColors::accent, 0.15),
                                        withAlpha(AppColors::lightText, 0.15),
                                        withAlpha(AppColors::accent, 0.5),
                                        250,
                                        QEasingCurve::InOutCubic};
  static const CorvaneSwitchLook theme{QSize(50, 28),
                                       20,
                                       4,
                                       1.5,
                                       AppColors::switchThumb,
                                       AppColors::switchThumb,
                                       AppColors::switchTrackOff,
                                       AppColors::switchTrackOn,
                                       AppColors::switchOutlineOff,
                                       AppColors::switchOutlineOn,
                                       300,
                                       QEasingCurve::OutQuad};
  return look == CorvaneSwitch::Look::accent ? accent : theme;
}

}  // namespace

CorvaneSwitch::CorvaneSwitch(bool value, QWidget* parent, Look look)
    : Clickable(parent),
      look_(look),
      lastGiven_(value),
      position_(value ? 1.0 : 0.0),
      slide_(new QVariantAnimation(this)),
      fade_(new QVariantAnimation(this)) {
  setCheckable(true);
  setChecked(value);
  setFixedSize(sizeHint());
  slide_->setDuration(corvaneSwitchLook(look).slideMs);
  slide_->setEasingCurve(corvaneSwitchLook(look).slideCurve);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toReal();
    placeRing();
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
  placeRing();
  ring_->hide();
}

QSize CorvaneSwitch::sizeHint() const { return corvaneSwitchLook(look_).size; }

void CorvaneSwitch::placeRing() {
  const CorvaneSwitchLook& look = corvaneSwitchLook(look_);
  const qreal x = look.inset + position_ * (width() - 2 * look.inset - look.knob);
  ring_->move(int(x + (look.knob - kCorvaneSwitchRing) / 2), (height() - kCorvaneSwitchRing) / 2);
}

void CorvaneSwitch::slide(bool on) {
  slide_->stop();
  slide_->setStartValue(position_);
  slide_->setEndValue(on ? 1.0 : 0.0);
  startAnimation(slide_);
}

void CorvaneSwitch::slideFrom(qreal position) {
  position_ = std::clamp(position, 0.0, 1.0);
  placeRing();
  slide(isChecked());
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
  const CorvaneSwitchLook& look = corvaneSwitchLook(look_);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  const qreal t = position_;
  // The track's tint fills the whole shape and the border lies over its edge.
  const QRectF outer(rect());
  p.setPen(Qt::NoPen);
  p.setBrush(blendColors(look.trackOff, look.trackOn, t));
  p.drawRoundedRect(outer, outer.height() / 2, outer.height() / 2);
  const QRectF edge =
      outer.adjusted(look.outline / 2, look.outline / 2, -look.outline / 2, -look.outline / 2);
  p.setPen(QPen(blendColors(look.outlineOff, look.outlineOn, t), look.outline));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(blendColors(look.knobOff, look.knobOn, t));
  const qreal x = look.inset + t * (width() - 2 * look.inset - look.knob);
  p.drawEllipse(QRectF(x, (height() - look.knob) / 2, look.knob, look.knob));
  p.setOpacity(1.0);
  paintFocusRing(p, height() / 2.0);
}

}  // namespace corvane::app
