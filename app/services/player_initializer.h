#pragma once

#include <QCoroTask>
#include <memory>
#include <optional>

#include "app/plugins/utils/async_utils.h"

namespace corvane::app::player {

class CorvaneMusicPlayer;
class MprisService;

// Configures the platform audio session for music playback.
QCoro::Task<> setupAudioSession();

// Creates the app's one player the first time it is asked for and registers it with the system
// media controls; later callers get the same player.
class PlayerInitializer {
 public:
  static PlayerInitializer& instance();

  QCoro::Task<CorvaneMusicPlayer*> getCorvaneMusicPlayer();
  CorvaneMusicPlayer* player() const { return player_.get(); }

 private:
  QCoro::Task<> initializeInternal(plugins::SharedFuture<CorvaneMusicPlayer*> done);

  std::unique_ptr<CorvaneMusicPlayer> player_;
  std::unique_ptr<MprisService> mpris_;
  std::optional<plugins::SharedFuture<CorvaneMusicPlayer*>> pendingInit_;
};

}  // namespace corvane::app::player
