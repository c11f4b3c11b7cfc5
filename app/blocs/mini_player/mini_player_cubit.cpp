/*
 * Derives the mini player card from the player: a change of media item, engine state, playing flag
 * or track loading calls update(), which ignores the delivered value, reads everything anew and
 * emits one combined state. The listeners last from the constructor to close().
 */
#include "app/blocs/mini_player/mini_player_cubit.h"

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/adapters/track_adapter.h"
#include "app/services/corvane_music_player.h"

namespace corvane::app::blocs {

MiniPlayerCubit::MiniPlayerCubit(CorvanePlayerCubit& playerCubit)
    : Cubit<MiniPlayerState>(MiniPlayerState{}, Publishing::currentThenChanges()),
      playerCubit_(playerCubit) {
  auto& player = playerCubit_.musicPlayer();
  auto changed = [this](const auto&) { update(); };
  subscription_.push_back(player.mediaItem.listen(changed));
  subscription_.push_back(player.engine().stateStream().listen(changed));
  subscription_.push_back(player.engine().playingStream().listen(changed));
  subscription_.push_back(player.trackLoading().listen(changed));
}

void MiniPlayerCubit::update() {
  auto& player = playerCubit_.musicPlayer();
  const auto& item = player.mediaItem.value();
  // An item with the id "Null" counts as no track, the same test that isVisible() makes.
  if (item && item->id != QStringLiteral("Null")) {
    const auto s = player.engine().state();
    using player::EngineState;
    emitState(MiniPlayerState{mediaItemToTrack(*item), player.engine().playing(),
                              s == EngineState::loading || s == EngineState::buffering,
                              player.trackLoading().value(), s == EngineState::completed,
                              s == EngineState::error});
    return;
  }
  // The blank state goes out only if a card was visible, so changes without a track emit nothing
  // further.
  if (state().isVisible()) emitState(MiniPlayerState{});
}

void MiniPlayerCubit::close() {
  subscription_.clear();
  Cubit::close();
}

}  // namespace corvane::app::blocs
