#pragma once

#include <QTimer>
#include <optional>

#include "app/core/blocs/cubit.h"
#include "app/services/player/player_engine.h"

namespace corvane::app {

enum class ShortcutIndicatorType { volume, mute, shuffle, loop, like };

// What the shortcut confirmation card shows. Hiding keeps the content, so the card fades out
// with it.
struct ShortcutIndicatorState {
  bool visible = false;
  std::optional<ShortcutIndicatorType> type;
  std::optional<double> volumeLevel;
  std::optional<bool> isMuted;
  std::optional<bool> shuffleOn;
  std::optional<player::LoopMode> loopMode;
  std::optional<bool> isLiked;

  bool operator==(const ShortcutIndicatorState&) const = default;
};

// Shows a confirmation of a keyboard shortcut for 1200 ms after the last one.
class ShortcutIndicatorCubit : public Cubit<ShortcutIndicatorState> {
 public:
  static constexpr int hideAfterMs = 1200;

  explicit ShortcutIndicatorCubit(QObject* parent = nullptr);

  void showVolume(double volume);
  void showMute(bool muted, double restoredVolume);
  void showShuffle(bool on);
  void showLoopMode(player::LoopMode mode);
  void showLike(bool liked);
  void close() override;

 private:
  void show(ShortcutIndicatorState state);
  void startHideTimer();

  QTimer hideTimer_;
};

}  // namespace corvane::app
