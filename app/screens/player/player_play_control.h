#pragma once

#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/screens/widgets/clickable.h"

namespace corvane::app {

namespace player {
class CorvaneMusicPlayer;
}
class PlaybackTint;
class PlayPauseButton;
class ProgressSpinner;

// The full player's play control, following the mini player's state: a spinner while the
// track loads or buffers (a click does nothing), replay once it has ended, an error mark after
// a failure (a click plays again), the play/pause button while a track is there, and an empty
// red circle without one.
class PlayerPlayControl : public Clickable {
  Q_OBJECT
 public:
  enum class Form { spinner, replay, error, playPause, empty };
  static constexpr int diameter = 70;

  PlayerPlayControl(player::CorvaneMusicPlayer& music, const blocs::MiniPlayerState& state,
                    QWidget* parent = nullptr);
  void setState(const blocs::MiniPlayerState& state);
  Form form() const { return form_; }
  PlayPauseButton* playPauseButton() const { return playPause_; }
  // The fill of the circle the forms other than play/pause draw.
  QColor circleColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void activate();

  player::CorvaneMusicPlayer& music_;
  Form form_ = Form::empty;
  PlayPauseButton* playPause_;
  ProgressSpinner* spinner_;
  // Blue for playing and replay, red for the rest.
  PlaybackTint* tint_;
};

}  // namespace corvane::app
