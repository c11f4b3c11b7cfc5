#pragma once

#include <functional>
#include <optional>

#include "app/blocs/state_holder.h"

namespace corvane::app::blocs {

// Whether the full player is shown over the app; back first collapses its up-next panel.
class PlayerOverlayCubit : public StateHolder<bool> {
 public:
  PlayerOverlayCubit() : StateHolder<bool>(false) {}
  void showPlayer() { emit(true); }
  void hidePlayer() { emit(false); }
  // True when a panel was open and is now collapsed.
  bool collapseUpNextPanel() const {
    if (!collapseUpNextHandler) return false;
    return collapseUpNextHandler().value_or(false);
  }

  // Set by the full player screen.
  std::function<std::optional<bool>()> collapseUpNextHandler;
};

}  // namespace corvane::app::blocs
