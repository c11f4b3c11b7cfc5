#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::app {

class ScaffoldMessenger;
class SettingsCubit;
class ShortcutIndicatorCubit;
class CurrentPlaylistCubit;
class LibraryItemsCubit;
class AddToPlaylistCubit;
class ContentImportCubit;
class NotificationCubit;
class ConnectivityCubit;
class GlobalEventsCubit;
class LocalMusicCubit;
class MyApp;
namespace plugins {
class PluginBloc;
}

// The app-wide state holders, created with the app proper and closed with it. Screens find them
// through `of`, from any widget inside the app.
class StateProviders {
 public:
  StateProviders();
  ~StateProviders();

  // Created at once over the service locator's plug-in services, when they exist.
  plugins::PluginBloc& pluginBloc() { return *pluginBloc_; }
  SettingsCubit& settingsCubit() { return *settingsCubit_; }
  ShortcutIndicatorCubit& shortcutIndicatorCubit() { return *shortcutIndicatorCubit_; }
  CurrentPlaylistCubit& currentPlaylistCubit() { return *currentPlaylistCubit_; }
  LibraryItemsCubit& libraryItemsCubit() { return *libraryItemsCubit_; }
  AddToPlaylistCubit& addToPlaylistCubit() { return *addToPlaylistCubit_; }
  // Created at its first use, over the plug-in service of the service locator.
  ContentImportCubit& contentImportCubit();
  NotificationCubit& notificationCubit() { return *notificationCubit_; }
  ConnectivityCubit& connectivityCubit() { return *connectivityCubit_; }
  GlobalEventsCubit& globalEventsCubit() { return *globalEventsCubit_; }
  // Created at its first use, over a new local music service.
  LocalMusicCubit& localMusicCubit();
  // The holders of the screen subsystems join here as they are built, in this order: backup
  // (lazy), plug-ins, player, mini player (lazy), settings, notifications, sleep timer (lazy),
  // connectivity, current playlist, recently played, history, library items, content import
  // (lazy), add to playlist, search suggestions (lazy), lyrics (lazy), Last.fm, downloader,
  // global events, player overlay, shortcut indicator, local music (lazy).

  static StateProviders* of(const QWidget* widget);

 private:
  std::shared_ptr<plugins::PluginBloc> pluginBloc_;
  std::unique_ptr<SettingsCubit> settingsCubit_;
  std::unique_ptr<CurrentPlaylistCubit> currentPlaylistCubit_;
  std::unique_ptr<LibraryItemsCubit> libraryItemsCubit_;
  std::unique_ptr<AddToPlaylistCubit> addToPlaylistCubit_;
  std::unique_ptr<ContentImportCubit> contentImportCubit_;
  std::unique_ptr<NotificationCubit> notificationCubit_;
  std::unique_ptr<ConnectivityCubit> connectivityCubit_;
  std::unique_ptr<GlobalEventsCubit> globalEventsCubit_;
  std::unique_ptr<ShortcutIndicatorCubit> shortcutIndicatorCubit_;
  std::unique_ptr<LocalMusicCubit> localMusicCubit_;
};

// The moments a command-line file waits for, shared with the tasks that wait.
class RootLifecycle : public QObject {
  Q_OBJECT
 public:
  bool routerReady = false;
  bool appClosed = false;
  bool mounted = true;

 Q_SIGNALS:
  void changed();
};

// The root of the app inside the window frame. It shows the first-run onboarding overlay, then
// the first-start plug-in bootstrap overlay, then the app proper: the state holders, the theme,
// the snackbar messenger and the routed screens. Files given on the command line are opened
// once the router is ready.
class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(QStringList arguments, QWidget* parent = nullptr);
  ~MyApp() override;

  const QStringList& arguments() const { return arguments_; }
  bool showsOnboarding() const { return showOnboarding_; }
  bool showsPluginBootstrap() const { return showPluginBootstrap_; }
  bool isRouterReady() const { return lifecycle_->routerReady; }
  // Null until the app proper is shown.
  StateProviders* providers() const { return providers_.get(); }
  QWidget* content() const { return content_; }

  // "MOBILE" up to 450 logical pixels, "TABLET" to 800, "DESKTOP" to 1920, "4K" above.
  static QString widthClassFor(int width);
  bool isDesktopWidth() const { return widthClassFor(width()) == QStringLiteral("DESKTOP"); }

  // Seams of the subsystems that build what the root shows. An overlay gets the callback to
  // call when the user is done; a missing overlay counts as done.
  using OverlayFactory = std::function<QWidget*(std::function<void()> onDone)>;
  static OverlayFactory& onboardingOverlay();
  static OverlayFactory& pluginBootstrapOverlay();
  // The plug-in bootstrap service's cached flag; done while there is no such service.
  static std::function<bool()>& pluginBootstrapDone();
  // The backup import flow's `show` for a file given on the command line.
  using IncomingFileFlow = std::function<QCoro::Task<>(QWidget* context, QString path)>;
  static IncomingFileFlow& backupImportFlow();

 Q_SIGNALS:
  // The routed app was built and its root navigator exists.
  void routerReady();

 private:
  void rebuild();
  void buildApp();
  void setContent(QWidget* widget);
  void applyLanguage(const QString& languageCode);
  void onApplicationStateChanged(Qt::ApplicationState state);
  static QCoro::Task<> _openDesktopArguments(QStringList arguments,
                                             std::shared_ptr<RootLifecycle> lifecycle);
  static QCoro::Task<> _openIncomingFile(QString path, std::shared_ptr<RootLifecycle> lifecycle);

  QStringList arguments_;
  bool showOnboarding_ = false;
  bool showPluginBootstrap_ = false;
  std::shared_ptr<RootLifecycle> lifecycle_ = std::make_shared<RootLifecycle>();
  std::unique_ptr<StateProviders> providers_;
  QPointer<QWidget> content_;
  ScaffoldMessenger* messenger_;
  std::optional<QString> languageCode_;
};

}  // namespace corvane::app
