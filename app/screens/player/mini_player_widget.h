#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/blocs/mini_player/mini_player_cubit.h"

namespace corvane::app {

namespace blocs {
class PlayerOverlayCubit;
}
class MiniPlayerCard;

// Shows the mini player card while a track is loaded and takes no room otherwise; the card
// slides in from below and fades over 350 ms.
class MiniPlayerWidget : public QWidget {
  Q_OBJECT
 public:
  MiniPlayerWidget(blocs::CorvanePlayerCubit& player, blocs::MiniPlayerCubit& mini,
                   blocs::PlayerOverlayCubit& overlay,
                   std::function<void(bridge::Track)> addToPlaylist, QWidget* parent = nullptr);
  // Null while no track is loaded.
  MiniPlayerCard* card() const { return shown_ ? card_ : nullptr; }
  bool animating() const { return slide_.state() == QAbstractAnimation::Running; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onState(const blocs::MiniPlayerState& state);
  void place();

  blocs::CorvanePlayerCubit& player_;
  blocs::PlayerOverlayCubit& overlay_;
  std::function<void(bridge::Track)> addToPlaylist_;
  MiniPlayerCard* card_ = nullptr;
  bool shown_ = false;
  QVariantAnimation slide_;
  Subscription subscription_;
};

}  // namespace corvane::app
