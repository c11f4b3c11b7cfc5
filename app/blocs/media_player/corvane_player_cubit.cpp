/*
 * Merges four engine streams into one stream of progress samples: a change of position, duration,
 * buffered amount or playing flag reads all four values anew and adds the result to progress_. The
 * listeners are set up by the constructor and given up in close().
 */
#include "app/blocs/media_player/corvane_player_cubit.h"

#include "app/services/corvane_music_player.h"

namespace corvane::app::blocs {

CorvanePlayerCubit::CorvanePlayerCubit(player::CorvaneMusicPlayer& player)
    : Cubit<CorvanePlayerState>(CorvanePlayerState{}, Publishing::currentThenChanges()),
      musicPlayer_(player) {
  musicPlayer_.syncPublicState();
  setupProgressStreams();
}

CorvanePlayerCubit::~CorvanePlayerCubit() = default;

void CorvanePlayerCubit::setupProgressStreams() {
  auto& engine = musicPlayer_.engine();
  auto sample = [this, &engine](const auto&) {
    ProgressBarStreams next{engine.position(), engine.duration(), engine.buffered(),
                            engine.playing()};
    progress_.add(next);
  };
  progressConnection_.push_back(engine.positionStream().listen(sample));
  progressConnection_.push_back(engine.durationStream().listen(sample));
  progressConnection_.push_back(engine.bufferedStream().listen(sample));
  progressConnection_.push_back(engine.playingStream().listen(sample));
}

void CorvanePlayerCubit::close() {
  // Given up before the base class closes, because each listener holds this.
  progressConnection_.clear();
  Cubit::close();
}

}  // namespace corvane::app::blocs
