#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
class RecentlyCubit;
class HistoryCubit;
class SearchSuggestionBloc;
class DownloaderCubit;
class LastdotfmCubit;
class MyApp;
class ScrollBehaviorInstaller;
namespace backup {
class BackupCubit;
struct BackupFlowContext;
}
namespace plugins {
class PluginBloc;
}
namespace blocs {
class CorvanePlayerCubit;
class MiniPlayerCubit;
class TimerBloc;
class LyricsCubit;
class PlayerOverlayCubit;
}  // namespace blocs
namespace l10n {
class LocalizationScope;
class QtTranslations;
}  // namespace l10n

// The app-wide state holders, created with the app proper and closed with it (the player state
// holder excepted: it belongs to the process and the root closes it). Screens find them through
// `of`, from any widget inside the app. The lazy ones are created at their first read; the
// others exist from construction on, made in this order.
class StateProviders {
 public:
  StateProviders();
  ~StateProviders();
  StateProviders(const StateProviders&) = delete;
  StateProviders& operator=(const StateProviders&) = delete;

  backup::BackupCubit& backupCubit();  // lazy
  plugins::PluginBloc& pluginBloc() { return *pluginBloc_; }
  // The process's player state holder; a programming error before the player is set up.
  blocs::CorvanePlayerCubit& corvanePlayerCubit();
  blocs::MiniPlayerCubit& miniPlayerCubit();  // lazy
  SettingsCubit& settingsCubit() { return *settingsCubit_; }
  NotificationCubit& notificationCubit() { return *notificationCubit_; }
  blocs::TimerBloc& timerBloc();  // lazy
  ConnectivityCubit& connectivityCubit() { return *connectivityCubit_; }
  CurrentPlaylistCubit& currentPlaylistCubit() { return *currentPlaylistCubit_; }
  RecentlyCubit& recentlyCubit() { return *recentlyCubit_; }
  HistoryCubit& historyCubit() { return *historyCubit_; }
  LibraryItemsCubit& libraryItemsCubit() { return *libraryItemsCubit_; }
  ContentImportCubit& contentImportCubit();  // lazy
  AddToPlaylistCubit& addToPlaylistCubit() { return *addToPlaylistCubit_; }
  SearchSuggestionBloc& searchSuggestionBloc();  // lazy
  blocs::LyricsCubit& lyricsCubit();             // lazy
  LastdotfmCubit& lastdotfmCubit() { return *lastdotfmCubit_; }
  DownloaderCubit& downloaderCubit() { return *downloaderCubit_; }
  GlobalEventsCubit& globalEventsCubit() { return *globalEventsCubit_; }
  blocs::PlayerOverlayCubit& playerOverlayCubit() { return *playerOverlayCubit_; }
  ShortcutIndicatorCubit& shortcutIndicatorCubit() { return *shortcutIndicatorCubit_; }
  LocalMusicCubit& localMusicCubit();  // lazy

  // The names of the holders created so far, in the order they were made.
  const QStringList& created() const { return created_; }

  static StateProviders* of(const QWidget* widget);

 private:
  // Records a new holder and how it is closed (in the reverse order of creation).
  template <class T>
  T& made(const char* name, T& holder);

  QStringList created_;
  std::vector<std::function<void()>> closers_;

  std::unique_ptr<backup::BackupCubit> backupCubit_;
  std::shared_ptr<plugins::PluginBloc> pluginBloc_;
  std::unique_ptr<blocs::MiniPlayerCubit> miniPlayerCubit_;
  std::unique_ptr<SettingsCubit> settingsCubit_;
  std::unique_ptr<NotificationCubit> notificationCubit_;
  std::unique_ptr<blocs::TimerBloc> timerBloc_;
  std::unique_ptr<ConnectivityCubit> connectivityCubit_;
  std::unique_ptr<CurrentPlaylistCubit> currentPlaylistCubit_;
  std::unique_ptr<RecentlyCubit> recentlyCubit_;
  std::unique_ptr<HistoryCubit> historyCubit_;
  std::unique_ptr<LibraryItemsCubit> libraryItemsCubit_;
  std::unique_ptr<ContentImportCubit> contentImportCubit_;
  std::unique_ptr<AddToPlaylistCubit> addToPlaylistCubit_;
  std::unique_ptr<SearchSuggestionBloc> searchSuggestionBloc_;
  std::unique_ptr<blocs::LyricsCubit> lyricsCubit_;
  std::unique_ptr<LastdotfmCubit> lastdotfmCubit_;
  std::unique_ptr<DownloaderCubit> downloaderCubit_;
  std::unique_ptr<GlobalEventsCubit> globalEventsCubit_;
  std::unique_ptr<blocs::PlayerOverlayCubit> playerOverlayCubit_;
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
  // The catalogue of the chosen language for everything the root shows.
  l10n::LocalizationScope& localizationScope() const { return *localizationScope_; }

  // "MOBILE" up to 450 logical pixels, "TABLET" to 800, "DESKTOP" to 1920, "4K" above.
  static QString widthClassFor(int width);

  // Seams of the subsystems that build what the root shows. An overlay gets the callback to
  // call when the user is done; a missing overlay counts as done.
  using OverlayFactory = std::function<QWidget*(std::function<void()> onDone)>;
  static OverlayFactory& onboardingOverlay();
  static OverlayFactory& pluginBootstrapOverlay();
  // Whether the first-start plug-in bootstrap is done: the plug-in bootstrap service's cached
  // flag.
  static std::function<bool()>& pluginBootstrapDone();
  // The backup import flow's `show` for a file given on the command line; by default the
  // app's own import flow over the root's state holders.
  using IncomingFileFlow = std::function<QCoro::Task<>(QWidget* context, QString path)>;
  static IncomingFileFlow& backupImportFlow();
  static QCoro::Task<> showBackupImport(QWidget* context, QString path);
  // What the backup flows started from `context` need of the app around it.
  static backup::BackupFlowContext backupFlowContext(QWidget* context);
  // Recovers playlist entries and download records from a retained library.
  static QCoro::Task<> recoverLibrary(QWidget* context);

 Q_SIGNALS:
  // The routed app was built and its root navigator exists.
  void routerReady();

 private:
  void rebuild();
  void buildApp();
  void setContent(QWidget* widget);
  void applyLanguage(const QString& languageCode);
  void onApplicationStateChanged(Qt::ApplicationState state);
  static QCoro::Task<> _ensurePlayerHealthyOnResume();
  static QCoro::Task<> _checkPluginUpdatesOnResume();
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
  l10n::LocalizationScope* localizationScope_;
  l10n::QtTranslations* qtTranslations_;
  ScrollBehaviorInstaller* scrollBehavior_;
  std::optional<QString> languageCode_;
  // The app was active once, and has left the foreground since.
  bool wasActive_ = false;
  bool leftForeground_ = false;
};

}  // namespace corvane::app
