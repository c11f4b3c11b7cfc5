#pragma once

#include <QWidget>

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
}
class GradientProgressBar;
class ProgressFollower;

// The seek bar of the player screens, following the player's progress while its layer is on
// screen and seeking the player.
class PlayerProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerProgressBar(blocs::CorvanePlayerCubit& player, QWidget* parent = nullptr);
  GradientProgressBar* bar() const { return bar_; }
  bool listening() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  GradientProgressBar* bar_;
  ProgressFollower* follower_;
};

}  // namespace corvane::app
