#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
class MiniPlayerCubit;
class PlayerOverlayCubit;
}  // namespace blocs
class MiniPlayerWidget;
class PlayerOverlayWrapper;

// The navigation shell's frame around the branches and their navigation: the mini player slot
// at the bottom (above the navigation bar of windows narrower than 600 px, which show it in place
// of the side rail), and the full player that slides over all of it. The player parts join once
// the app's player exists.
class GlobalFooter : public QWidget {
  Q_OBJECT
 public:
  static constexpr int narrowBelow = 600;

  // `rail` lies inside `body`; `bottomBar` (optional) goes under the mini player.
  GlobalFooter(QWidget* body, QWidget* rail = nullptr, QWidget* bottomBar = nullptr,
               QWidget* parent = nullptr);
  ~GlobalFooter() override;

  // The footer on screen now, or null.
  static GlobalFooter* current();

  QWidget* body() const { return body_; }
  QWidget* miniPlayerSlot() const { return slot_; }
  QWidget* bottomBar() const { return bottomBar_; }
  bool narrow() const;
  MiniPlayerWidget* miniPlayer() const { return miniPlayer_; }
  PlayerOverlayWrapper* overlayWrapper() const { return wrapper_; }
  blocs::PlayerOverlayCubit* overlayCubit() const { return overlay_.get(); }
  blocs::MiniPlayerCubit* miniPlayerCubit() const { return mini_.get(); }
  // Builds the player parts over this player (done by itself with the app's player).
  void attachPlayer(blocs::CorvanePlayerCubit& player);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* body_;
  QWidget* column_;
  QWidget* slot_;
  QWidget* rail_;
  QWidget* bottomBar_;
  MiniPlayerWidget* miniPlayer_ = nullptr;
  PlayerOverlayWrapper* wrapper_ = nullptr;
  std::unique_ptr<blocs::PlayerOverlayCubit> overlay_;
  std::unique_ptr<blocs::MiniPlayerCubit> mini_;
};

}  // namespace corvane::app
