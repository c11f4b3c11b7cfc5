/*
 * Turns the sound server's outputLost signal into becomingNoisyEventStream events once
 * configureForMusic has run, and keeps the active flag.
 */
#include "app/services/audio_session.h"

#include <QCoreApplication>

namespace corvane::app::player {

AudioSession& AudioSession::instance() {
  static AudioSession session;
  return session;
}

// The application object is the watcher's parent and may delete it first; the QPointer is then
// null and nothing is deleted here.
AudioSession::~AudioSession() { delete watcher_.data(); }

QCoro::Task<> AudioSession::configureForMusic() {
  configured_ = true;
  // A repeat call for the same server keeps the running watcher; a changed soundServer replaces
  // it.
  if (watcher_ && watcher_->server() == soundServer) co_return;
  delete watcher_.data();
  watcher_ = new platform::SoundServerWatcher(soundServer, QCoreApplication::instance());
  QObject::connect(watcher_.data(), &platform::SoundServerWatcher::outputLost, watcher_.data(),
                   [this] { becomingNoisyEventStream.add(); });
  co_return;
}

QCoro::Task<bool> AudioSession::setActive(bool active) {
  if (active && !grantFocus) co_return false;
  active_ = active;
  co_return true;
}

}  // namespace corvane::app::player
