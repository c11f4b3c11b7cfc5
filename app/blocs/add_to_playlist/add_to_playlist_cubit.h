#pragma once

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/core/constants/sentinel_values.h"

namespace corvane::app {

struct AddToPlaylistState {
  bridge::Track track = trackNull();
  bool operator==(const AddToPlaylistState&) const = default;
};

// No track chosen yet.
inline AddToPlaylistState addToPlaylistInitial() { return {}; }

// The track the add-to-playlist page works on; every opener sets it before pushing the page.
class AddToPlaylistCubit : public Cubit<AddToPlaylistState> {
  Q_OBJECT
 public:
  explicit AddToPlaylistCubit(QObject* parent = nullptr)
      : Cubit(addToPlaylistInitial(), parent) {}

  void setTrack(const bridge::Track& track) {
    auto next = state();
    next.track = track;
    emitState(std::move(next));
  }
};

}  // namespace corvane::app
