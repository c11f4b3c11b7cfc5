#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::app {

namespace l10n {
class AppLocalizations;
}
namespace player {
class CorvaneMusicPlayer;
}

struct TrayMenuItem {
  QString key;
  bool separator = false;
  QString label;
  bool disabled = false;
  // Generated anew each time the item is built.
  int id = 0;
};

// What the tray hears from its icon and menu.
class TrayListener {
 public:
  virtual ~TrayListener() = default;
  virtual void onTrayIconMouseDown() = 0;
  virtual void onTrayIconRightMouseDown() = 0;
  virtual void onTrayMenuItemClick(int id) = 0;
};

// The system tray as the app drives it; the standard one is QSystemTrayIcon.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  // Throws when there is no tray or the icon cannot be read.
  virtual void setIcon(const QString& path) = 0;
  virtual void setContextMenu(const QList<TrayMenuItem>& items) = 0;
  virtual void setToolTip(const QString& text) = 0;
  virtual void popUpContextMenu() = 0;
  virtual void destroy() = 0;
  // Null removes the listener.
  virtual void setListener(TrayListener* listener) = 0;
};

struct TrayMediaItem {
  QString title;
  QString artist;
};

// The player as the tray follows and controls it. Each `listen` gives back the function that
// cancels the subscription.
struct TrayPlayerControls {
  using Cancel = std::function<void()>;
  std::function<std::optional<TrayMediaItem>()> mediaItem;
  // None while there is no playback state.
  std::function<std::optional<bool>()> playing;
  std::function<void()> play, pause, skipToNext, skipToPrevious;
  std::function<Cancel(std::function<void()>)> listenMediaItem;
  std::function<Cancel(std::function<void()>)> listenPlaying;
};

// The window as the tray labels, shows and hides it. The window hands these over before it
// starts the tray: the window drives the tray, and the tray reaches the window only through them.
struct TrayWindowControls {
  // The catalogue of the frame's parts outside the app's localisation scope.
  std::function<const l10n::AppLocalizations&()> labels;
  std::function<bool()> isShown;
  std::function<void()> show, toggle, quit;
};

// The app's icon in the system tray while the custom window frame is in use: the playing track
// in its tooltip and menu, playback controls, show or hide the window, quit. Process-wide.
class DesktopTray {
 public:
  DesktopTray() = delete;

  static QCoro::Task<> start();
  static QCoro::Task<> refresh();
  static QCoro::Task<> stop();
  static bool isRunning();

  static void onMenuItem(const QString& key);

  // "title — artist" of the trimmed fields, at most 60 characters; none without an item.
  static std::optional<QString> describe(const std::optional<TrayMediaItem>& item);
  // The menu that was last set.
  static const QList<TrayMenuItem>& menu();

  // Set by the window before it starts the tray; without them the tray does not start.
  static void setWindowControls(TrayWindowControls controls);
  // The player the tray follows; may throw when there is none. Empty (no player) until the
  // start-up sets it.
  static std::function<TrayPlayerControls()>& playerAccessor();
  // The tray's view of the app's music player.
  static TrayPlayerControls controlsOf(player::CorvaneMusicPlayer& player);
  // Makes the tray backend; the standard one by default.
  static std::function<std::unique_ptr<TrayBackend>()>& backendFactory();
  // The icon file beside the program.
  static QString iconPath();

  static void resetForTesting();
};

}  // namespace corvane::app
