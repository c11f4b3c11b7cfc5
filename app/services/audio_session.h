#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include "app/core/streams/streams.h"
#include "app/platform/sound_server_watcher.h"

namespace corvane::app::player {

enum class AudioInterruptionType { duck, pause, unknown };

struct AudioInterruptionEvent {
  bool begin = true;
  AudioInterruptionType type = AudioInterruptionType::pause;
};

// The platform's audio session. The desktop grants focus to every player and tells no player
// of another program's claim on the sound; what it does tell is that the output playback goes
// to is gone (headphones unplugged), which the session hears from the sound server once it is
// configured for music.
class AudioSession {
 public:
  AudioSession() = default;
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;
  ~AudioSession();

  static AudioSession& instance();

  // Starts following the sound server named by `soundServer`.
  QCoro::Task<> configureForMusic();
  QCoro::Task<bool> setActive(bool active);
  bool isActive() const { return active_; }
  bool isConfigured() const { return configured_; }

  Broadcast<AudioInterruptionEvent> interruptionEventStream{Delivery::direct};
  Broadcast<> becomingNoisyEventStream{Delivery::direct};

  // The sound server followed, as a libpulse address; empty: the one libpulse finds itself.
  QString soundServer;
  const platform::SoundServerWatcher* soundServerWatcher() const { return watcher_.data(); }

  // For tests: how the next activation is answered.
  bool grantFocus = true;

 private:
  bool active_ = false;
  bool configured_ = false;
  // Owned; it goes with the application object at the latest, with its thread.
  QPointer<platform::SoundServerWatcher> watcher_;
};

}  // namespace corvane::app::player
