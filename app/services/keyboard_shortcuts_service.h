#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/services/player/player_engine.h"

namespace corvane::app {

class Navigator;
class ShortcutIndicatorCubit;
namespace blocs {
class PlayerOverlayCubit;
}

// What the shortcuts act on: the player and its engine, the full player's visibility, the
// library's liked flag and the pages they open.
struct KeyboardShortcutTargets {
  std::function<bool()> playing;
  std::function<void()> play, pause, skipToNext, skipToPrevious, stop, seekForward, seekBackward;
  std::function<bool()> shuffleMode;
  std::function<void(bool)> shuffle;
  std::function<player::LoopMode()> loopMode;
  std::function<void(player::LoopMode)> setLoopMode;
  std::function<double()> volume;
  std::function<void(double)> setVolume;
  std::function<std::optional<bridge::Track>()> currentTrack;
  std::function<bool()> playerShown;
  std::function<bool()> collapseUpNextPanel;
  std::function<void()> hidePlayer;
  std::function<QCoro::Task<bool>(QString mediaId)> isTrackLiked;
  std::function<QCoro::Task<>(bridge::Track, bool liked)> setTrackLiked;
  std::function<Navigator*()> rootNavigator;
  std::function<void(Navigator&)> openTimer;
};

// Surrounds the app and sees its key presses before any focused control: the media keys at any
// time, single-key player shortcuts while the full player is shown and no text field has the
// focus.
class KeyboardShortcutsHandler : public QWidget {
  Q_OBJECT
 public:
  static constexpr double volumeStep = 0.05;
  static constexpr int volumeRepeatMs = 80;

  KeyboardShortcutsHandler(QWidget* child, KeyboardShortcutTargets targets,
                           ShortcutIndicatorCubit* indicator, QWidget* parent = nullptr);
  ~KeyboardShortcutsHandler() override;

  // The targets of the running app; the player part is empty until the player is set up.
  static KeyboardShortcutTargets appTargets();
  // The app-wide full-player visibility holder; while there is none, the player counts as
  // hidden and only the media keys work.
  static std::function<blocs::PlayerOverlayCubit*()>& playerOverlayAccessor();
  // Builds the sleep-timer page that T opens; none while the app has no such page.
  static std::function<QWidget*()>& timerPage();

  // True when the key press was handled and goes no further.
  bool handleKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void handleKeyUp(int key);
  bool isRepeatingVolume() const { return repeatKey_.has_value(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool textFieldHasFocus() const;
  void startVolumeAdjust(int key, double step);
  void stopVolumeAdjust();
  void stepVolume();
  void togglePlayPause();
  void toggleMute();
  QCoro::Task<> toggleLike();
  void showIndicator(const std::function<void(ShortcutIndicatorCubit&)>& show);

  KeyboardShortcutTargets targets_;
  QPointer<ShortcutIndicatorCubit> indicator_;
  double volumeBeforeMute_ = 1.0;
  std::optional<int> repeatKey_;
  double repeatStep_ = 0;
  QTimer repeatTimer_;
};

}  // namespace corvane::app
