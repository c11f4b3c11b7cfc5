#include "app/screens/player/progress_follower.h"

#include "app/screens/player/player_view_activity.h"

namespace corvane::app {

ProgressFollower::ProgressFollower(QWidget* display, const blocs::CorvanePlayerCubit& player,
                                   std::function<void(const blocs::ProgressBarStreams&)> onSample)
    : QObject(display), display_(display), player_(player), onSample_(std::move(onSample)) {}

void ProgressFollower::attach() {
  PlayerViewActivity* marker = PlayerViewActivity::of(display_);
  if (marker != marker_) {
    if (marker_) disconnect(marker_, nullptr, this, nullptr);
    marker_ = marker;
    if (marker_) connect(marker_, &PlayerViewActivity::activeChanged, this, [this] { sync(); });
  }
  sync();
}

void ProgressFollower::sync() {
  const bool active = !marker_ || marker_->active();
  if (!active) {
    subscription_.reset();
  } else if (!subscription_) {
    subscription_ = player_.progressStreams().listen(onSample_);
  }
}

}  // namespace corvane::app
