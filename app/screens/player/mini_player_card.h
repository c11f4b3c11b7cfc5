#pragma once

#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/velocity_tracker.h"

class QVBoxLayout;

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
class PlayerOverlayCubit;
}  // namespace blocs
class AmbientArtworkTexture;
class IconButton;
class InlineMetadataText;
class ProgressFollower;
class ProgressSpinner;
class RoundedImage;

// The 72 px card of the current track at the bottom of the shell: blurred artwork behind,
// thumbnail, title and artists, play/pause, previous and next on desktop-width windows, add to
// playlist, and a glowing line of the played part. A tap (released on the card), Space or
// Enter, or an upward fling opens the full player; a sideways drag skips.
class MiniPlayerCard : public Clickable {
  Q_OBJECT
 public:
  static constexpr int cardHeight = 72;

  MiniPlayerCard(blocs::MiniPlayerState state, blocs::CorvanePlayerCubit& player,
                 blocs::PlayerOverlayCubit& overlay, std::function<void(bridge::Track)> addToPlaylist,
                 QWidget* parent = nullptr);

  void setState(blocs::MiniPlayerState state);
  const blocs::MiniPlayerState& state() const { return state_; }
  // What the play/pause slot shows.
  enum class Slot { spinner, replay, playPause };
  Slot slot() const;
  double playedFraction() const { return fraction_; }
  bool showsProgressLine() const { return !state_.isCompleted; }
  bool showsSkipControls() const;
  qreal dragOffset() const { return offset_; }
  bool waving() const;
  ElidedText* titleLabel() const { return title_; }
  // The artists as links; null before the first track.
  InlineMetadataText* artistLabel() const { return artists_; }
  IconButton* playPauseButton() const { return playPause_; }
  IconButton* previousButton() const { return previous_; }
  IconButton* nextButton() const { return next_; }
  IconButton* addButton() const { return add_; }
  IconButton* replayButton() const { return replay_; }

  // The gesture rules, for the mouse handlers and tests.
  void dragBy(qreal dx);
  void endHorizontalDrag(qreal velocity);
  void endVerticalDrag(qreal velocity);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void syncState();
  void layoutContent();

  blocs::MiniPlayerState state_;
  blocs::CorvanePlayerCubit& player_;
  blocs::PlayerOverlayCubit& overlay_;
  std::function<void(bridge::Track)> addToPlaylist_;
  QWidget* content_;
  AmbientArtworkTexture* texture_;
  RoundedImage* thumbnail_;
  QWidget* wave_;
  ElidedText* title_;
  QVBoxLayout* info_;
  InlineMetadataText* artists_ = nullptr;
  std::optional<bridge::Track> shownTrack_;
  IconButton* previous_;
  IconButton* playPause_;
  IconButton* next_;
  IconButton* add_;
  IconButton* replay_;
  ProgressSpinner* spinner_;
  ProgressFollower* follower_;
  double fraction_ = 0;
  QVariantAnimation lineAnimation_;
  // The line's end as last asked to be drawn, and the strip the line and its glow take: how far
  // the end must move before it is redrawn, the glow's reach past it and the strip's height.
  double lineDrawn_ = 0;
  static constexpr qreal kLineStep = 0.25;
  static constexpr qreal kLineGlow = 8;
  static constexpr qreal kLineStrip = 12;
  qreal offset_ = 0;
  qreal snapStart_ = 0;
  QVariantAnimation snap_;
  QVariantAnimation waveAnimation_;
  // The gesture in progress: none, undecided, sideways or vertical.
  enum class Drag { none, undecided, horizontal, vertical } drag_ = Drag::none;
  QPointF pressAt_;
  QPointF lastAt_;
  VelocityTracker tracker_;
};

}  // namespace corvane::app
