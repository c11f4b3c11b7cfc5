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
// the app's player exists, over the root's mini player and full player holders.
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
  // The holders the player parts follow; null until they are attached.
  blocs::PlayerOverlayCubit* overlayCubit() const { return overlay_; }
  blocs::MiniPlayerCubit* miniPlayerCubit() const { return mini_; }
  // Builds the player parts over these holders, which outlive the footer. Done by itself with
  // the root's holders once the footer is inside the app and the app's player exists.
  void attachPlayer(blocs::CorvanePlayerCubit& player, blocs::MiniPlayerCubit& mini,
                    blocs::PlayerOverlayCubit& overlay);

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
  void attachRootHolders();

  blocs::PlayerOverlayCubit* overlay_ = nullptr;
  blocs::MiniPlayerCubit* mini_ = nullptr;
};

}  // namespace corvane::app
