/*
 * Gives each shortcut a fresh state and publishes it, then hides it after a pause. The public show
 * methods set only the fields of their own kind and pass the state to show, which makes it visible
 * and restarts the one shared timer. When that timer ends, the current content is published again
 * with only visible turned off.
 */
#include "app/services/shortcut_indicator_service.h"

namespace corvane::app {

ShortcutIndicatorCubit::ShortcutIndicatorCubit(QObject* parent)
    : Cubit<ShortcutIndicatorState>(ShortcutIndicatorState{}, parent) {
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(hideAfterMs);
  QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] {
    ShortcutIndicatorState hidden = state();
    hidden.visible = false;
    emitState(hidden);
  });
}

void ShortcutIndicatorCubit::show(ShortcutIndicatorState next) {
  next.visible = true;
  emitState(std::move(next));
  startHideTimer();
}

void ShortcutIndicatorCubit::startHideTimer() {
  // After close the timer must stay stopped; otherwise a late show would arm it again and publish
  // a hidden state 1200 ms later.
  if (isClosed()) return;
  hideTimer_.stop();
  hideTimer_.start();
}

void ShortcutIndicatorCubit::showVolume(double volume) {
  ShortcutIndicatorState s;
  s.type = ShortcutIndicatorType::volume;
  s.volumeLevel = volume;
  // Only exactly 0.0 counts as muted: 0.0 gives true, 0.01 gives false.
  s.isMuted = volume == 0.0;
  show(s);
}

void ShortcutIndicatorCubit::showMute(bool muted, double restoredVolume) {
  ShortcutIndicatorState s;
  s.type = ShortcutIndicatorType::mute;
  s.isMuted = muted;
  s.volumeLevel = muted ? 0.0 : restoredVolume;
  show(s);
}

void ShortcutIndicatorCubit::showShuffle(bool on) {
  ShortcutIndicatorState s;
  s.type = ShortcutIndicatorType::shuffle;
  s.shuffleOn = on;
  show(s);
}

void ShortcutIndicatorCubit::showLoopMode(player::LoopMode mode) {
  ShortcutIndicatorState s;
  s.type = ShortcutIndicatorType::loop;
  s.loopMode = mode;
  show(s);
}

void ShortcutIndicatorCubit::showLike(bool liked) {
  ShortcutIndicatorState s;
  s.type = ShortcutIndicatorType::like;
  s.isLiked = liked;
  show(s);
}

void ShortcutIndicatorCubit::close() {
  hideTimer_.stop();
  Cubit<ShortcutIndicatorState>::close();
}

}  // namespace corvane::app
