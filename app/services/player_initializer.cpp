#include "app/services/player_initializer.h"

#include <QDBusConnection>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player/mpris_service.h"

namespace corvane::app::player {

QCoro::Task<> setupAudioSession() {
  auto configure = AudioSession::instance().configureForMusic();
  co_await configure;
}

PlayerInitializer& PlayerInitializer::instance() {
  static PlayerInitializer initializer;
  return initializer;
}

QCoro::Task<CorvaneMusicPlayer*> PlayerInitializer::getCorvaneMusicPlayer() {
  if (player_) co_return player_.get();
  // Concurrent first callers share one initialisation; a failed one is tried again next time.
  plugins::SharedFuture<CorvaneMusicPlayer*> done;
  if (pendingInit_) {
    done = *pendingInit_;
  } else {
    pendingInit_ = done;
    auto init = initializeInternal(done);
  }
  auto wait = done.get();
  co_return co_await wait;
}

QCoro::Task<> PlayerInitializer::initializeInternal(
    plugins::SharedFuture<CorvaneMusicPlayer*> done) {
  const auto made = settleCall([&] {
    player_ = std::make_unique<CorvaneMusicPlayer>();
    // The system media controls: MPRIS on the session bus, when there is one.
    mpris_ = std::make_unique<MprisService>(*player_, QDBusConnection::sessionBus());
    if (!mpris_->start())
      log::info("CorvaneMusicPlayer", "System media controls are not available");
  });
  if (made.failed()) {
    player_.reset();
    mpris_.reset();
  }
  pendingInit_.reset();
  if (made.failed())
    done.fail(made.error);
  else
    done.complete(player_.get());
  co_return;
}

}  // namespace corvane::app::player
