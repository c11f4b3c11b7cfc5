#include "app/blocs/state_providers.h"

#include <QPointer>
#include <stdexcept>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/backup/backup_cubit.h"
#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/explore/recently_cubit.h"
#include "app/blocs/global_events/global_events_cubit.h"
#include "app/blocs/history/history_cubit.h"
#include "app/blocs/internet_connectivity/connectivity_cubit.h"
#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/local_music/local_music_cubit.h"
#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/notification/notification_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/blocs/timer/timer_bloc.h"
#include "app/core/utils/app_distribution.h"
#include "app/platform/connectivity_service.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/repository/backup/backup_repository.h"
#include "app/service_locator.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/library_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/search_history_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/shortcut_indicator_service.h"

namespace corvane::app {

StateProviders::StateProviders() {
  // The data-access objects of this build, shared by the holders made with them.
  const db::TrackDAO tracks(db::DBProvider::db);
  const db::PlaylistDAO playlists(db::DBProvider::db, tracks);
  const db::HistoryDAO history(db::DBProvider::db, tracks);
  const auto settingsDao = [] { return db::SettingsDAO(db::DBProvider::db); };

  pluginBloc_ = plugins::PluginBloc::create(
      ServiceLocator::pluginEventBus(), ServiceLocator::pluginService(),
      plugins::PluginRepositoryService(settingsDao()), settingsDao());
  made("PluginBloc", *pluginBloc_);
  // The auto-load list, the default plug-ins and the repository sync follow from here.
  pluginBloc_->add(plugins::InitializePluginSystem{});
  if (app::corvanePlayerCubit()) created_ << QStringLiteral("CorvanePlayerCubit");
  settingsCubit_ = std::make_unique<SettingsCubit>(
      SettingsRepository(settingsDao()),
      [] { return ServiceLocator::backupRepository().automaticIfDue(); });
  made("SettingsCubit", *settingsCubit_);
  notificationCubit_ =
      std::make_unique<NotificationCubit>(settingsDao(), nullptr, &AppDistribution::isPackaged);
  made("NotificationCubit", *notificationCubit_);
  connectivityCubit_ = std::make_unique<ConnectivityCubit>();
  made("ConnectivityCubit", *connectivityCubit_);
  currentPlaylistCubit_ = std::make_unique<CurrentPlaylistCubit>(playlists);
  made("CurrentPlaylistCubit", *currentPlaylistCubit_);
  recentlyCubit_ = std::make_unique<RecentlyCubit>(history);
  made("RecentlyCubit", *recentlyCubit_);
  historyCubit_ = std::make_unique<HistoryCubit>(history);
  made("HistoryCubit", *historyCubit_);
  libraryItemsCubit_ =
      std::make_unique<LibraryItemsCubit>(db::LibraryDAO(db::DBProvider::db), playlists);
  made("LibraryItemsCubit", *libraryItemsCubit_);
  addToPlaylistCubit_ = std::make_unique<AddToPlaylistCubit>();
  made("AddToPlaylistCubit", *addToPlaylistCubit_);
  // Restores the stored sign-in and follows the player (when it is set up) for scrobbling.
  lastdotfmCubit_ = std::make_unique<LastdotfmCubit>(
      db::CacheDAO(db::DBProvider::db), app::corvanePlayerCubit(),
      ServiceLocator::pluginServiceSlot.isSet() ? &ServiceLocator::pluginService() : nullptr,
      settingsDao(), platform::ConnectivityService::system());
  made("LastdotfmCubit", *lastdotfmCubit_);
  // Creating the downloader creates its download service, which restores the stored tasks.
  downloaderCubit_ = std::make_unique<DownloaderCubit>(
      [connectivity = QPointer<ConnectivityCubit>(connectivityCubit_.get())] {
        return connectivity && connectivity->state() == ConnectivityState::connected;
      },
      db::DownloadRepository(
          db::DownloadDAO(db::DBProvider::db, tracks, playlists, db::DownloadFileResolver())),
      libraryItemsCubit_.get(), ServiceLocator::pluginServiceSlot.shared(), settingsDao());
  made("DownloaderCubit", *downloaderCubit_);
  globalEventsCubit_ = std::make_unique<GlobalEventsCubit>(settingsDao());
  made("GlobalEventsCubit", *globalEventsCubit_);
  playerOverlayCubit_ = std::make_unique<blocs::PlayerOverlayCubit>();
  made("PlayerOverlayCubit", *playerOverlayCubit_);
  shortcutIndicatorCubit_ = std::make_unique<ShortcutIndicatorCubit>();
  made("ShortcutIndicatorCubit", *shortcutIndicatorCubit_);
}

template <class T>
T& StateProviders::made(const char* name, T& holder) {
  created_ << QString::fromLatin1(name);
  closers_.push_back([&holder] { holder.close(); });
  return holder;
}

blocs::CorvanePlayerCubit& StateProviders::corvanePlayerCubit() {
  blocs::CorvanePlayerCubit* player = app::corvanePlayerCubit();
  if (!player) throw std::logic_error("The player is not set up.");
  return *player;
}

backup::BackupCubit& StateProviders::backupCubit() {
  if (!backupCubit_) {
    // After an import the player picks up the imported playback preferences.
    backupCubit_ = std::make_unique<backup::BackupCubit>(
        ServiceLocator::backupRepository(), ServiceLocator::backupFiles(), []() -> QCoro::Task<> {
          if (auto* player = app::corvanePlayerCubit()) {
            auto reloading = player->musicPlayer().reloadPreferences();
            co_await reloading;
          }
        });
    made("BackupCubit", *backupCubit_);
  }
  return *backupCubit_;
}

blocs::MiniPlayerCubit& StateProviders::miniPlayerCubit() {
  if (!miniPlayerCubit_) {
    miniPlayerCubit_ = std::make_unique<blocs::MiniPlayerCubit>(corvanePlayerCubit());
    made("MiniPlayerCubit", *miniPlayerCubit_);
  }
  return *miniPlayerCubit_;
}

blocs::TimerBloc& StateProviders::timerBloc() {
  if (!timerBloc_) {
    timerBloc_ = std::make_unique<blocs::TimerBloc>(corvanePlayerCubit());
    made("TimerBloc", *timerBloc_);
  }
  return *timerBloc_;
}

ContentImportCubit& StateProviders::contentImportCubit() {
  if (!contentImportCubit_) {
    contentImportCubit_ = ContentImportCubit::create();
    made("ContentImportCubit", *contentImportCubit_);
  }
  return *contentImportCubit_;
}

SearchSuggestionBloc& StateProviders::searchSuggestionBloc() {
  if (!searchSuggestionBloc_) {
    searchSuggestionBloc_ = std::make_unique<SearchSuggestionBloc>(
        ServiceLocator::pluginService(), db::SearchHistoryDAO(db::DBProvider::db),
        db::SettingsDAO(db::DBProvider::db));
    made("SearchSuggestionBloc", *searchSuggestionBloc_);
  }
  return *searchSuggestionBloc_;
}

blocs::LyricsCubit& StateProviders::lyricsCubit() {
  if (!lyricsCubit_) {
    lyricsCubit_ = std::make_unique<blocs::LyricsCubit>(
        &corvanePlayerCubit(), db::DBProvider::db, &ServiceLocator::pluginService());
    made("LyricsCubit", *lyricsCubit_);
  }
  return *lyricsCubit_;
}

LocalMusicCubit& StateProviders::localMusicCubit() {
  if (!localMusicCubit_) {
    localMusicCubit_ = std::make_unique<LocalMusicCubit>(LocalMusicService::create());
    made("LocalMusicCubit", *localMusicCubit_);
  }
  return *localMusicCubit_;
}

StateProviders::~StateProviders() {
  for (auto it = closers_.rbegin(); it != closers_.rend(); ++it) (*it)();
}

StateProviders* StateProviders::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (const auto* holder = dynamic_cast<const StateProvidersHolder*>(w)) {
      return holder->providers();
    }
  }
  return nullptr;
}

}  // namespace corvane::app
