#pragma once

#include <functional>
#include <optional>

#include "app/core/blocs/cubit.h"

namespace corvane::app::blocs {

// Whether the full player is shown over the app; back first collapses its up-next panel.
class PlayerOverlayCubit : public Cubit<bool> {
 public:
  PlayerOverlayCubit() : Cubit<bool>(false, Publishing::currentThenChanges()) {}
  void showPlayer() { emitState(true); }
  void hidePlayer() { emitState(false); }
  // True when a panel was open and is now collapsed.
  bool collapseUpNextPanel() const {
    if (!collapseUpNextHandler) return false;
    return collapseUpNextHandler().value_or(false);
  }

  // Set by the full player screen.
  std::function<std::optional<bool>()> collapseUpNextHandler;
};

}  // namespace corvane::app::blocs
