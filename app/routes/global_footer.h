#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/routes/app_router.h"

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

  // The shell whose branches and router the back requests act on.
  void setNavigation(StatefulNavigationShell* shell) { shell_ = shell; }
  // A back request as the router's back button makes it: what is seen goes first. A dialog or
  // sheet closes, a page above the shell pops, an open full player collapses its up-next sheet
  // or else slides down, and only then does a page of the current branch pop. False when there
  // was nothing of these.
  bool handleBackButton();
  // A back request of the user (the mouse's back button, the keyboard's back key): the router's
  // back button, and when that found nothing, back to the first branch, and from there out.
  void back();
  // Asked of the platform when a back request finds nothing left to go back to. On the desktop
  // it does nothing: a stray back click must not end the program and its playback.
  static std::function<void()>& backOut();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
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
  QPointer<StatefulNavigationShell> shell_;
};

}  // namespace corvane::app
