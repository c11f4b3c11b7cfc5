/*
 * Builds the surroundings of the home and chart page tests and records what the pages ask of them.
 * SetUp adds a chart provider to the search fixture's plug-ins. Opening a page then starts the
 * router watcher, makes a themed host window, fills the page's services with recording callbacks
 * and waits until the window is exposed. Navigation is recorded by a listener on the global
 * router, which sorts each new route into counters and lists.
 */
#include "tests/app/explore/explore_test_support.h"

#include <QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/app_router.h"
#include "app/screens/browse/browse_services.h"

namespace corvane::app::explore::testing {

void ExploreFixture::SetUp() {
  SearchFixture::SetUp();
  install("charts", "chart-provider", "plugin-chart-provider");
  // The holder started before this plug-in came: it reads the plug-ins again.
  pluginBloc->add(plugins::RefreshPlugins{});
  // Loading is asynchronous, and a page opened earlier could start without the provider.
  ASSERT_TRUE(waitUntil([&] { return pluginBloc->state().loadedChartProviders().size() == 1; }));
}

// The window owns the pages, and they use the base fixture's service, plug-in bloc and player, so
// it is destroyed before the base is torn down.
void ExploreFixture::TearDown() {
  explore = nullptr;
  chart = nullptr;
  host.reset();
  routerView.reset();
  SearchFixture::TearDown();
}

namespace {

// A shown window whose pages find the app's English texts.
QWidget* hostIn(std::unique_ptr<QWidget>& host, int width, int height) {
  // A second call destroys the earlier window and the page in it, so a reference from an earlier
  // open is no longer valid.
  host = std::make_unique<QWidget>();
  new l10n::LocalizationScope(host.get(), {QStringLiteral("en")});
  // The app's dark theme, as the root gives it to every page.
  AppTheme().apply(host.get());
  host->resize(width, height);
  auto* layout = new QVBoxLayout(host.get());
  layout->setContentsMargins(0, 0, 0, 0);
  return host.get();
}

}  // namespace

// The sum covers the root navigator and each branch, so a page closed in any of them lowers it.
int ExploreFixture::routeDepth() {
  auto& router = AppRouter::globalRouter();
  int pages = router.rootNavigator()->count();
  for (int b = 0; b < AppRouter::branchCount; ++b) pages += router.branchNavigator(b)->count();
  return pages;
}

void ExploreFixture::watchRouter() {
  auto& router = AppRouter::globalRouter();
  routerView.reset(router.build(AppRouter::globalRouterKey()));
  new l10n::LocalizationScope(routerView.get(), {QStringLiteral("en")});
  // Measured before connecting, so the first change is compared with the real depth and not with
  // 0.
  depth = routeDepth();
  // The view is the connection's context: resetting it disconnects this listener from the global
  // router, which would otherwise call into a fixture that is gone.
  QObject::connect(&router, &AppRouter::locationChanged, routerView.get(), [this] {
    const int now = routeDepth();
    // A fall in depth counts once however many pages went: from 5 to 3 adds 1.
    if (now < depth) ++closes;
    depth = now;
    const RouteMatch route = AppRouter::globalRouter().current();
    if (route.name == QStringLiteral("Search")) searches << route.query(QStringLiteral("query"));
    const QString pluginId = route.query(QStringLiteral("pluginId"));
    if (route.name == QStringLiteral("Settings")) ++settingsOpened;
    if (route.name == QStringLiteral("About")) ++aboutOpened;
    if (route.name == QStringLiteral("SleepTimer")) ++timerOpened;
    if (route.name == QStringLiteral("AddToPlaylist")) ++addOpened;
    // The type of the route's extra decides the kind of item, not the route's name.
    if (auto album = extraAs<bridge::AlbumSummary>(route.extra)) {
      opened.append({bridge::MediaItem_Album(*album), pluginId});
    } else if (auto artist = extraAs<bridge::ArtistSummary>(route.extra)) {
      opened.append({bridge::MediaItem_Artist(*artist), pluginId});
    } else if (auto playlist = extraAs<bridge::PlaylistSummary>(route.extra)) {
      opened.append({bridge::MediaItem_Playlist(*playlist), pluginId});
    }
    if (route.name == QStringLiteral("ChartScreen")) {
      charts.append({pluginId, bridge::ChartSummary(route.query(QStringLiteral("chartId")),
                                                    route.query(QStringLiteral("chartTitle")),
                                                    std::nullopt, std::nullopt)});
    }
  });
}

ExploreScreen& ExploreFixture::openExplore(int width, int height) {
  watchRouter();
  QWidget* parent = hostIn(host, width, height);
  ExploreScreenServices services;
  services.pluginService = service.get();
  services.plugins = pluginBloc.get();
  services.playPlaylist = [this](const Playlist& playlist, int index) {
    played.append({playlist, index});
  };
  services.mediaItem = &player->mediaItem;
  services.notifications = notifications;
  explore = new ExploreScreen(std::move(services), parent);
  parent->layout()->addWidget(explore);
  host->show();
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  return *explore;
}

ChartScreen& ExploreFixture::openChart(const QString& chartId, int width, int height) {
  watchRouter();
  // A page over the branch, for the chart page's way back to be seen.
  AppRouter::globalRouter().pushNamed(QStringLiteral("About"));
  // The watcher counted the push above. The depth keeps that page, so going back from the chart
  // registers as a close.
  aboutOpened = 0;
  QWidget* parent = hostIn(host, width, height);
  ChartScreenServices services;
  services.pluginService = service.get();
  services.plugins = pluginBloc.get();
  services.playPlaylist = [this](const Playlist& playlist) {
    played.append({playlist, 0});
    // The load is started without waiting for it, so a test has to poll the player for the result.
    if (playInPlayer) plugins::startDetached(player->loadPlaylist(playlist, true, 0));
  };
  services.showMessage = [this](const QString& text) { messages << text; };
  chart = new ChartScreen(std::move(services), QStringLiteral("charts"), chartId,
                          QStringLiteral("Top 50"), parent);
  parent->layout()->addWidget(chart);
  host->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  return *chart;
}

// A failed ASSERT in here ends this function only; the calling test runs on.
void ExploreFixture::unload(const QString& id, bridge::PluginType type) {
  pluginBloc->add(plugins::UnloadPlugin{id, type});
  ASSERT_TRUE(waitUntil([&] { return !pluginBloc->state().isPluginLoaded(id); }));
}

}  // namespace corvane::app::explore::testing
