#pragma once

#include <QCoroTask>

#include "app/core/streams/streams.h"

namespace corvane::app::player {

enum class AudioInterruptionType { duck, pause, unknown };

struct AudioInterruptionEvent {
  bool begin = true;
  AudioInterruptionType type = AudioInterruptionType::pause;
};

// The platform's audio session. The desktop grants focus to every player and never interrupts
// on its own; other parts of the app (or tests) raise the events.
class AudioSession {
 public:
  static AudioSession& instance();

  QCoro::Task<> configureForMusic();
  QCoro::Task<bool> setActive(bool active);
  bool isActive() const { return active_; }
  bool isConfigured() const { return configured_; }

  Broadcast<AudioInterruptionEvent> interruptionEventStream{Delivery::direct};
  Broadcast<> becomingNoisyEventStream{Delivery::direct};

  // For tests: how the next activation is answered.
  bool grantFocus = true;

 private:
  bool active_ = false;
  bool configured_ = false;
};

}  // namespace corvane::app::player
