// The route builders of the home page, a chart, the search and the plug-in collections: the
// screens over the app's holders, the plug-in service and the player.
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QUrl>
#include <memory>

#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/service_locator.h"
#include "app/core/models/playlist.h"
#include "app/core/services/snackbar_service.h"
#include "app/my_app.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/app_router.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/chart/chart_screen.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/screens/explore/explore_screen.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/provided_page.h"
#include "app/services/bootstrap.h"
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
    services.showMessage = [](const QString& text) { SnackbarService::showMessage(text); };
    return new ChartScreen(std::move(services), pluginId, chartId, title, parent);
  });
}

QWidget* SearchScreen::page(const RouteMatch& route) {
  if (!ServiceLocator::pluginServiceSlot.isSet()) return new PlaceholderPage(route);
  const QString query = route.query(QStringLiteral("query"));
  return new ProvidedPage([query](StateProviders& providers, QWidget* parent) -> QWidget* {
    SearchScreenServices services;
    services.pluginService = &ServiceLocator::pluginService();
    services.plugins = &providers.pluginBloc();
    services.suggestions = &providers.searchSuggestionBloc();
    services.settings = &providers.settingsCubit();
    services.connectivity = &providers.connectivityCubit();
    services.playTrack = [](const bridge::Track& track) {
      if (auto* player = appPlayer()) plugins::startDetached(player->updateQueueTracks({track}));
    };
    if (auto* player = appPlayer()) services.mediaItem = &player->mediaItem;
    // The sheet opens over the screen, which exists only once the services are handed over.
    auto screen = std::make_shared<QPointer<QWidget>>();
    services.openTrackOptions = [screen](const bridge::Track& track) {
      // A result plays alone from its sheet too.
      TrackSheetOptions options;
      options.showSinglePlay = true;
      if (*screen) showMoreBottomSheet(*screen, track, std::move(options));
    };
    *screen = new SearchScreen(std::move(services), query, parent);
    return screen->data();
  });
}

BrowseServices BrowseServices::fromApp(QWidget* context) {
  if (forTesting()) return *forTesting();
  BrowseServices services;
  if (ServiceLocator::pluginServiceSlot.isSet()) {
    services.pluginService = &ServiceLocator::pluginService();
  }
  if (auto* providers = StateProviders::of(context)) {
    services.plugins = &providers->pluginBloc();
    services.library = &providers->libraryItemsCubit();
  }
  if (auto* cubit = corvanePlayerCubit()) services.player = &cubit->musicPlayer();
  services.openTrackOptions = [](QWidget* where, const bridge::Track& track) {
    TrackSheetOptions options;
    options.showSinglePlay = true;
    showMoreBottomSheet(where, track, options);
  };
  return services;
}


namespace {

// Builds its screen at its first showing, once it sits where the texts are found.
class TestedPage : public QWidget {
 public:
  explicit TestedPage(std::function<QWidget*(BrowseServices, QWidget*)> build)
      : build_(std::move(build)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (!build_) return;
    auto build = std::exchange(build_, {});
    // Shown at once, as a provided page shows its screen: the page is on show already.
    QWidget* screen = build(*BrowseServices::forTesting(), this);
    layout()->addWidget(screen);
    screen->show();
  }

 private:
  std::function<QWidget*(BrowseServices, QWidget*)> build_;
};

}  // namespace

QWidget* browsePage(const RouteMatch& route,
                    std::function<QWidget*(BrowseServices services, QWidget* parent)> build) {
  if (BrowseServices::forTesting()) return new TestedPage(std::move(build));
  if (!ServiceLocator::pluginServiceSlot.isSet()) return new PlaceholderPage(route);
  return new ProvidedPage([build = std::move(build)](StateProviders&, QWidget* parent) {
    return build(BrowseServices::fromApp(parent), parent);
  });
}

QWidget* placeholderPage(const RouteMatch& route) { return new PlaceholderPage(route); }

}  // namespace corvane::app
