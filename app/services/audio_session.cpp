#include "app/services/audio_session.h"

namespace corvane::app::player {

AudioSession& AudioSession::instance() {
  static AudioSession session;
  return session;
}

QCoro::Task<> AudioSession::configureForMusic() {
  configured_ = true;
  co_return;
}

QCoro::Task<bool> AudioSession::setActive(bool active) {
  if (active && !grantFocus) co_return false;
  active_ = active;
  co_return true;
}

}  // namespace corvane::app::player
