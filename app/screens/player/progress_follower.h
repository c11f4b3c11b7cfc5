#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "app/blocs/media_player/corvane_player_cubit.h"

class QWidget;

namespace corvane::app {

class PlayerViewActivity;

// Follows the player's one progress stream for a display only while the display's layer is
// active; while inactive the display keeps the last sample it had.
class ProgressFollower : public QObject {
  Q_OBJECT
 public:
  ProgressFollower(QWidget* display, const blocs::CorvanePlayerCubit& player,
                   std::function<void(const blocs::ProgressBarStreams&)> onSample);
  // Finds the layer's marker again (after the display was placed) and listens or stops.
  void attach();
  bool listening() const { return subscription_.has_value(); }

 private:
  void sync();

  QWidget* display_;
  const blocs::CorvanePlayerCubit& player_;
  std::function<void(const blocs::ProgressBarStreams&)> onSample_;
  QPointer<PlayerViewActivity> marker_;
  std::optional<Subscription> subscription_;
};

}  // namespace corvane::app
