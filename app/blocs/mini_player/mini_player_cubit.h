/*
 * Declares the mini player card's state and the cubit that rebuilds it whole on a player change; a
 * default state means a hidden card.
 */
#pragma once

#include <optional>

#include "app/core/blocs/cubit.h"
#include "app/bridge/generated/types.h"

namespace corvane::app::blocs {

class CorvanePlayerCubit;

// What the mini player card shows.
struct MiniPlayerState {
  std::optional<bridge::Track> track;
  bool isPlaying = false;
  // True while the engine is loading or buffering; isLoadingTrack comes from the player's own
  // flag.
  bool isBuffering = false;
  bool isLoadingTrack = false;
  bool isCompleted = false;
  bool isError = false;
  bool isVisible() const { return track && track->id() != QStringLiteral("Null"); }
  bool operator==(const MiniPlayerState&) const = default;
};

class MiniPlayerCubit : public Cubit<MiniPlayerState> {
 public:
  explicit MiniPlayerCubit(CorvanePlayerCubit& playerCubit);
  void close() override;

 private:
  void update();

  CorvanePlayerCubit& playerCubit_;
  // Cleared in close(), because the listeners hold this.
  std::vector<Subscription> subscription_;
};

}  // namespace corvane::app::blocs
