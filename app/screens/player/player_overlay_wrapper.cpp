#include "app/screens/player/player_overlay_wrapper.h"

#include <QApplication>

#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/core/theme/motion.h"
#include "app/screens/player/player_view_activity.h"

namespace corvane::app {

PlayerOverlayWrapper::PlayerOverlayWrapper(QWidget* child, blocs::PlayerOverlayCubit& overlay,
                                           blocs::MiniPlayerCubit* mini, PlayerBuilder buildPlayer,
                                           QWidget* parent)
    : QWidget(parent), overlay_(overlay), buildPlayer_(std::move(buildPlayer)) {
  setObjectName(QStringLiteral("playerOverlayWrapper"));
  const bool v = overlay_.state();
  playerActive_ = visible_ = fullyShown_ = v;
  shellLayer_ = new PlayerViewActivity(!v, child, this);
  animation_.setDuration(slideMs);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this] { place(); });
  connect(&animation_, &QVariantAnimation::finished, this, [this] { onFinished(); });
  settleTimer_.setSingleShot(true);
  settleTimer_.setInterval(prepareDelayMs);
  connect(&settleTimer_, &QTimer::timeout, this, [this] { ensurePlayer(); });
  if (v) {
    ensurePlayer();
    animation_.setCurrentTime(slideMs);
    shellLayer_->hide();
    setShellLive(false);
  }
  if (mini && mini->state().isVisible()) {
    prepareAfterPlaybackSettles();
  } else if (mini) {
    miniSubscription_ = mini->listen([this](const blocs::MiniPlayerState& s) {
      if (!s.isVisible()) return;
      prepareAfterPlaybackSettles();
      QTimer::singleShot(0, this, [this] { miniSubscription_.reset(); });
    });
  }
  overlaySubscription_ = overlay_.listen([this](const bool& shown) { onVisibility(shown); });
}

void PlayerOverlayWrapper::prepareAfterPlaybackSettles() {
  if (playerBuilt() || prepareScheduled_) return;
  prepareScheduled_ = true;
  settleTimer_.start();
}

void PlayerOverlayWrapper::ensurePlayer() {
  if (playerBuilt() || !buildPlayer_) return;
  playerPage_ = buildPlayer_();
  playerLayer_ = new PlayerViewActivity(playerActive_, playerPage_, this);
  playerLayer_->setObjectName(QStringLiteral("playerLayer"));
  playerLayer_->setVisible(playerActive_);
  place();
}

void PlayerOverlayWrapper::onVisibility(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  settleTimer_.stop();
  if (visible) {
    ensurePlayer();
    playerActive_ = true;
    setShellLive(false);
    if (playerLayer_) {
      playerLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      playerLayer_->setActive(true);
      playerLayer_->show();
      playerLayer_->raise();
      playerLayer_->setFocus();
    }
  } else {
    setFullyShown(false);
    // Seen behind the player as it slides away, but live only once the player is down.
    shellLayer_->show();
    if (playerLayer_) playerLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    if (animation_.state() != QAbstractAnimation::Running &&
        animation_.currentValue().toDouble() <= 0.0) {
      onFinished();
      return;
    }
  }
  animation_.setDirection(visible ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  if (animation_.state() != QAbstractAnimation::Running) startAnimation(animation_);
}

void PlayerOverlayWrapper::setShellLive(bool live) {
  shellLayer_->setActive(live);
  shellLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
  if (live) return;
  // A control of the covered shell keeps no keyboard focus.
  QWidget* focused = QApplication::focusWidget();
  if (focused && shellLayer_->isAncestorOf(focused)) focused->clearFocus();
}

void PlayerOverlayWrapper::setFullyShown(bool shown) {
  if (shown == fullyShown_) return;
  fullyShown_ = shown;
  Q_EMIT fullyShownChanged(shown);
}

void PlayerOverlayWrapper::onFinished() {
  if (visible_) {
    setFullyShown(true);
    // Covered: the shell takes no input, focus or painting time.
    shellLayer_->hide();
  } else {
    playerActive_ = false;
    if (playerLayer_) {
      playerLayer_->setActive(false);
      playerLayer_->hide();
    }
    setShellLive(true);
  }
}

void PlayerOverlayWrapper::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  shellLayer_->setGeometry(rect());
  place();
}

void PlayerOverlayWrapper::place() {
  if (!playerLayer_) return;
  const double t = animation_.currentValue().toDouble();
  playerLayer_->setGeometry(0, int(std::lround(height() * (1.0 - t))), width(), height());
}

}  // namespace corvane::app
