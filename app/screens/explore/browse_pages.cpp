// The routed pages of the home page and of a chart: the screens over the app's holders, the
// player and the router.
#include <QPointer>
#include <QUrl>
#include <memory>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/service_locator.h"
#include "app/core/models/playlist.h"
#include "app/core/services/snackbar_service.h"
#include "app/my_app.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/app_router.h"
#include "app/screens/chart/chart_screen.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/screens/explore/explore_screen.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/provided_page.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player_initializer.h"

namespace corvane::app {

namespace {

player::CorvaneMusicPlayer* appPlayer() { return player::PlayerInitializer::instance().player(); }

void playFrom(const Playlist& playlist, int index) {
  if (auto* player = appPlayer()) plugins::startDetached(player->loadPlaylist(playlist, true, index));
}

// A query value encoded whole, so that "&", "#" and "+" in a title stay part of it.
QString queryValue(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

QString chartLocation(const QString& pluginId, const QString& chartId, const QString& title) {
  return QStringLiteral("/Explore/ChartScreen?pluginId=%1&chartId=%2&chartTitle=%3")
      .arg(queryValue(pluginId), queryValue(chartId), queryValue(title));
}

QString searchLocation(const QString& query) {
  return QStringLiteral("/Search?query=") + queryValue(query);
}

namespace {

// A request still running when the page or the holder goes holds neither: it keeps only a
// guard of the holder, taken by value.
QCoro::Task<QList<bridge::Track>> recommendedFrom(QPointer<LastdotfmCubit> lastfm,
                                                  QStringList pluginIds) {
  if (!lastfm) co_return QList<bridge::Track>();
  co_return co_await lastfm->getRecommendedTracks(std::move(pluginIds));
}

}  // namespace

QWidget* ExploreScreen::page(const RouteMatch& route) {
  if (!ServiceLocator::pluginServiceSlot.isSet()) return new PlaceholderPage(route);
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    ExploreScreenServices services;
    services.pluginService = &ServiceLocator::pluginService();
    services.plugins = &providers.pluginBloc();
    services.settings = &providers.settingsCubit();
    services.connectivity = &providers.connectivityCubit();
    services.recently = &providers.recentlyCubit();
    services.notifications = &providers.notificationCubit();
    services.playPlaylist = playFrom;
    if (auto* player = appPlayer()) services.mediaItem = &player->mediaItem;
    auto screen = std::make_shared<QPointer<QWidget>>();
    services.openTrackOptions = [screen](const bridge::Track& track) {
      TrackSheetOptions options;
      options.showSinglePlay = true;
      if (*screen) showMoreBottomSheet(*screen, track, options);
    };
    services.openItem = openBrowseItem;
    services.openChart = [](const QString& pluginId, const bridge::ChartSummary& chart) {
      AppRouter::globalRouter().push(chartLocation(pluginId, chart.id(), chart.title()));
    };
    services.openSettings = [] { AppRouter::globalRouter().pushNamed(QStringLiteral("Settings")); };
    services.openAbout = [] { AppRouter::globalRouter().pushNamed(QStringLiteral("About")); };
    services.openTimer = [] { AppRouter::globalRouter().pushNamed(QStringLiteral("SleepTimer")); };
    services.openNotifications = [] {
      AppRouter::globalRouter().pushNamed(QStringLiteral("Notifications"));
    };
    services.openHistory = [] { AppRouter::globalRouter().pushNamed(QStringLiteral("History")); };
    services.recommendedTracks = [lastfm = QPointer<LastdotfmCubit>(&providers.lastdotfmCubit())](
                                     QStringList pluginIds) {
      return recommendedFrom(lastfm, std::move(pluginIds));
    };
    *screen = new ExploreScreen(std::move(services), parent);
    return screen->data();
  });
}

QWidget* ChartScreen::page(const RouteMatch& route) {
  if (!ServiceLocator::pluginServiceSlot.isSet()) return new PlaceholderPage(route);
  const QString pluginId = route.query(QStringLiteral("pluginId"));
  const QString chartId = route.query(QStringLiteral("chartId"));
  const QString title = route.query(QStringLiteral("chartTitle"), QStringLiteral("Chart"));
  return new ProvidedPage([=](StateProviders& providers, QWidget* parent) -> QWidget* {
    ChartScreenServices services;
    services.pluginService = &ServiceLocator::pluginService();
    services.plugins = &providers.pluginBloc();
    services.settings = &providers.settingsCubit();
    services.playPlaylist = [](const Playlist& playlist) { playFrom(playlist, 0); };
    AddToPlaylistCubit* adding = &providers.addToPlaylistCubit();
    services.addToPlaylist = [adding](const bridge::Track& track) {
      adding->setTrack(track);
      AppRouter::globalRouter().pushNamed(QStringLiteral("AddToPlaylist"));
    };
    services.openSearch = [](const QString& query) {
      AppRouter::globalRouter().push(searchLocation(query));
    };
    services.close = [] { AppRouter::globalRouter().pop(); };
    services.showMessage = [](const QString& text) { SnackbarService::showMessage(text); };
    return new ChartScreen(std::move(services), pluginId, chartId, title, parent);
  });
}

}  // namespace corvane::app
