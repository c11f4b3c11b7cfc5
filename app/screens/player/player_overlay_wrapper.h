#pragma once

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/core/blocs/cubit.h"

namespace corvane::app {

namespace blocs {
class MiniPlayerCubit;
class PlayerOverlayCubit;
}  // namespace blocs
class PlayerViewActivity;

// Stacks the full player over the navigation shell and slides it up from the bottom edge while
// the overlay holder says it is shown. The player page is built ahead of time, hidden, shortly
// after the first track is loaded; the covered layer takes no input and its progress displays
// stop following playback. The shell is live again only once the player is fully down.
class PlayerOverlayWrapper : public QWidget {
  Q_OBJECT
 public:
  using PlayerBuilder = std::function<QWidget*()>;
  static constexpr int slideMs = 300;
  static constexpr int prepareDelayMs = 120;

  PlayerOverlayWrapper(QWidget* child, blocs::PlayerOverlayCubit& overlay,
                       blocs::MiniPlayerCubit* mini, PlayerBuilder buildPlayer,
                       QWidget* parent = nullptr);

  bool playerBuilt() const { return playerLayer_ != nullptr; }
  bool playerActive() const { return playerActive_; }
  bool fullyShown() const { return fullyShown_; }
  bool sliding() const { return animation_.state() == QAbstractAnimation::Running; }
  PlayerViewActivity* shellLayer() const { return shellLayer_; }
  PlayerViewActivity* playerLayer() const { return playerLayer_; }
  QWidget* playerPage() const { return playerPage_; }

 Q_SIGNALS:
  // The opening slide has completed (true), or a hide was asked for (false).
  void fullyShownChanged(bool fullyShown);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onVisibility(bool visible);
  void prepareAfterPlaybackSettles();
  void ensurePlayer();
  void onFinished();
  // The shell layer takes pointer input and keyboard focus and follows playback, or none.
  void setShellLive(bool live);
  void setFullyShown(bool shown);
  void place();

  blocs::PlayerOverlayCubit& overlay_;
  PlayerBuilder buildPlayer_;
  PlayerViewActivity* shellLayer_;
  PlayerViewActivity* playerLayer_ = nullptr;
  QWidget* playerPage_ = nullptr;
  QVariantAnimation animation_;
  bool playerActive_;
  bool visible_;
  bool prepareScheduled_ = false;
  bool fullyShown_;
  QTimer settleTimer_;
  Subscription overlaySubscription_;
  std::optional<Subscription> miniSubscription_;
};

}  // namespace corvane::app
