/*
 * Keeps one volume value between 0 and 1 in the controller and feeds it from three inputs:
 * dragging over the child, turning the wheel, and pressing on the indicator's slider. All three
 * end in setVolume, which stores the value, repaints the indicator and passes it to the engine.
 * The engine's volume stream brings outside changes back in, with our own echoes counted off
 * first. The indicator keeps no volume itself; it reads the controller's while painting and asks
 * it to restart the hide timer.
 */
#include "app/screens/player/volume_drag_controller.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/screens/widgets/glyph.h"
#include "app/services/player/player_engine.h"

namespace corvane::app {

namespace {
const QColor& kLight = AppColors::lightText;
}

VolumeDragController::VolumeDragController(QWidget* child, player::PlayerEngine& engine,
                                           QWidget* parent)
    : QWidget(parent), child_(child), engine_(engine) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout makes this widget the child's parent, so the child is destroyed together with it.
  layout->addWidget(child_);
  // The artwork takes no mouse input of its own: drags and wheel turns land here.
  child_->setAttribute(Qt::WA_TransparentForMouseEvents);
  indicator_ = new VolumeIndicator(*this);
  // setIndicatorVisible casts the indicator's graphics effect to this type without a check, so the
  // effect must stay an opacity effect.
  auto* effect = new QGraphicsOpacityEffect(indicator_);
  effect->setOpacity(0);
  indicator_->setGraphicsEffect(effect);
  indicator_->hide();
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(hideAfterMs);
  connect(&hideTimer_, &QTimer::timeout, this, [this] { setIndicatorVisible(false); });
  // Changes made elsewhere (the volume keys) move the slider without showing it.
  // The engine publishes each of our own changes once it applied them; those echoes arrive
  // late and would pull a running drag back.
  volumeSubscription_ = engine_.volumeStream().listen([this](const double& v) {
    // After three quick drag steps the count is 3, so the next three stream values are dropped and
    // the fourth is taken as a change from elsewhere.
    if (pendingEchoes_ > 0) {
      --pendingEchoes_;
      return;
    }
    volume_ = v;
    indicator_->update();
  });
}

// The new value is stored at once, so the next drag step builds on it without waiting for the
// engine. The echo is counted before the engine is called, so one published during the call is
// already expected.
void VolumeDragController::setVolume(double volume) {
  volume_ = std::clamp(volume, 0.0, 1.0);
  indicator_->update();
  ++pendingEchoes_;
  auto setting = engine_.setVolume(volume_);
}

void VolumeDragController::restartHideTimer() { hideTimer_.start(); }

void VolumeDragController::setIndicatorVisible(bool visible) {
  // Repeated wheel turns come through here, and without this check each would start another fade.
  if (visible == indicatorVisible_) return;
  indicatorVisible_ = visible;
  auto* effect = static_cast<QGraphicsOpacityEffect*>(indicator_->graphicsEffect());
  auto* fade = new QPropertyAnimation(effect, "opacity", indicator_);
  fade->setDuration(300);
  // With no start value set, the fade begins at the current opacity, so reversing it halfway does
  // not jump.
  fade->setEndValue(visible ? 1.0 : 0.0);
  if (visible) {
    indicator_->show();
    indicator_->raise();
  } else {
    connect(fade, &QPropertyAnimation::finished, indicator_, [this] {
      // The indicator may have been asked for again while this fade ran; the flag then keeps it on
      // screen.
      if (!indicatorVisible_) indicator_->hide();
    });
  }
  startAnimation(fade, QAbstractAnimation::DeleteWhenStopped);
}

void VolumeDragController::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragY_ = event->position().y();
  setIndicatorVisible(true);
  restartHideTimer();
}

void VolumeDragController::mouseMoveEvent(QMouseEvent* event) {
  if (!dragY_) return;
  const qreal y = event->position().y();
  // Moving up gives a negative dy: 20 px up from 0.5 gives 0.5 + 0.1 = 0.6.
  const qreal dy = y - *dragY_;
  dragY_ = y;
  // 200 px of drag cover the whole range; up is louder.
  setVolume(std::clamp(volume_ - dy / 200.0, 0.0, 1.0));
  restartHideTimer();
}

void VolumeDragController::mouseReleaseEvent(QMouseEvent*) {
  if (!dragY_) return;
  dragY_.reset();
  restartHideTimer();
}

void VolumeDragController::wheelEvent(QWheelEvent* event) {
  // Logical pixels of scroll: a notch of 120 eighths of a degree counts as 100 px downwards
  // when the device gives no pixel delta.
  const qreal dy = !event->pixelDelta().isNull() ? -event->pixelDelta().y()
                                                 : -event->angleDelta().y() * 100.0 / 120.0;
  setIndicatorVisible(true);
  restartHideTimer();
  // One notch up has an angle delta of 120, so dy is -100 and the volume rises by 0.2.
  setVolume(std::clamp(volume_ - dy / 500.0, 0.0, 1.0));
  event->accept();
}

void VolumeDragController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  QSize size = indicator_->sizeHint();
  // In a 108 px high controller the 44 x 170 indicator shrinks to 25 x 100.
  if (size.height() > height() - 8) size = size.scaled(size.width(), height() - 8, Qt::KeepAspectRatio);
  indicator_->setGeometry(width() - 20 - size.width(), (height() - size.height()) / 2,
                          size.width(), size.height());
}

VolumeIndicator::VolumeIndicator(VolumeDragController& controller)
    : QWidget(&controller), controller_(controller) {
  setCursor(Qt::PointingHandCursor);
}

bool VolumeIndicator::showsMuted() const { return controller_.volume() == 0.0; }

// Painting and hit testing share this rectangle. At a height of 170 it runs from y 46 to 154, 108
// px long.
QRectF VolumeIndicator::trackRect() const {
  // Below the speaker glyph, inside a 10 px margin.
  return QRectF(width() / 2.0 - 5, 10 + 24 + 12, 10, height() - 10 - 24 - 12 - 16);
}

void VolumeIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(AppColors::scrim, 0.5));
  p.drawRoundedRect(QRectF(rect()), 20, 20);
  paintGlyph(p, showsMuted() ? Glyph::volumeMuted : Glyph::volume,
             QRectF(width() / 2.0 - 12, 10, 24, 24), kLight);
  const QRectF track = trackRect();
  QColor inactive = kLight;
  inactive.setAlphaF(0.3f);
  p.setBrush(inactive);
  p.drawRoundedRect(track, 5, 5);
  // Volume 0.5 on that 108 px track puts the knob at 154 - 54 = 100.
  const qreal level = track.bottom() - track.height() * controller_.volume();
  p.setBrush(AppColors::accent);
  p.drawRoundedRect(QRectF(track.left(), level, track.width(), track.bottom() - level), 5, 5);
  p.setBrush(kLight);
  p.drawEllipse(QPointF(track.center().x(), level), 6, 6);
}

// Inverts the level computed in paintEvent: y 100 gives (154 - 100) / 108 = 0.5. Positions beyond
// the track's ends clamp to 0 or 1.
void VolumeIndicator::setFromY(qreal y) {
  const QRectF track = trackRect();
  controller_.setVolume(std::clamp((track.bottom() - y) / track.height(), 0.0, 1.0));
  controller_.restartHideTimer();
}

void VolumeIndicator::mousePressEvent(QMouseEvent* event) { setFromY(event->position().y()); }
// Without mouse tracking Qt sends moves just while a button is down, so this is a drag of the
// knob.
void VolumeIndicator::mouseMoveEvent(QMouseEvent* event) { setFromY(event->position().y()); }
void VolumeIndicator::mouseReleaseEvent(QMouseEvent*) { controller_.restartHideTimer(); }

}  // namespace corvane::app
