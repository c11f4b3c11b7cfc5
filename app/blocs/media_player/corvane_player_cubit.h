#pragma once

#include <QCoroTask>

#include "app/core/blocs/cubit.h"
#include "app/services/player/player_engine.h"

namespace corvane::app::player {
class CorvaneMusicPlayer;
}

namespace corvane::app::blocs {

struct CorvanePlayerState {
  bool operator==(const CorvanePlayerState&) const = default;
};

// One progress sample for seek bars.
struct ProgressBarStreams {
  player::Duration position{0};
  player::Duration duration{0};
  player::Duration buffered{0};
  bool playing = false;
  bool operator==(const ProgressBarStreams&) const = default;
};

// The handle through which screens, the sleep timer and the lyrics reach the player.
class CorvanePlayerCubit : public Cubit<CorvanePlayerState> {
 public:
  explicit CorvanePlayerCubit(player::CorvaneMusicPlayer& player);
  ~CorvanePlayerCubit() override;

  player::CorvaneMusicPlayer& musicPlayer() const { return musicPlayer_; }
  const ValueStream<ProgressBarStreams>& progressStreams() const { return progress_; }
  void close() override;

 private:
  void setupProgressStreams();

  player::CorvaneMusicPlayer& musicPlayer_;
  ValueStream<ProgressBarStreams> progress_;
  std::vector<Subscription> progressConnection_;
};

}  // namespace corvane::app::blocs
