#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace corvane::app {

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
namespace backup {
class BackupCubit;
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

  // The holders of the app `widget` is shown in: those of its nearest holder, null outside one.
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

// A widget that holds the app's state holders for everything shown inside it: the app's root.
class StateProvidersHolder {
 public:
  // Null while the holders are not made yet.
  virtual StateProviders* providers() const = 0;

 protected:
  ~StateProvidersHolder() = default;
};

}  // namespace corvane::app
