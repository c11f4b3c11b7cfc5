#include "tests/app/explore/explore_test_support.h"

#include <QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"

namespace corvane::app::explore::testing {

void ExploreFixture::SetUp() {
  SearchFixture::SetUp();
  install("charts", "chart-provider", "plugin-chart-provider");
  // The holder started before this plug-in came: it reads the plug-ins again.
  pluginBloc->add(plugins::RefreshPlugins{});
  ASSERT_TRUE(waitUntil([&] { return pluginBloc->state().loadedChartProviders().size() == 1; }));
}

void ExploreFixture::TearDown() {
  explore = nullptr;
  chart = nullptr;
  SearchFixture::TearDown();
}

namespace {

// A shown window whose pages find the app's English texts.
QWidget* hostIn(std::unique_ptr<QWidget>& host, int width, int height) {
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

ExploreScreen& ExploreFixture::openExplore(int width, int height) {
  QWidget* parent = hostIn(host, width, height);
  ExploreScreenServices services;
  services.pluginService = service.get();
  services.plugins = pluginBloc.get();
  services.playPlaylist = [this](const Playlist& playlist, int index) {
    played.append({playlist, index});
  };
  services.mediaItem = &player->mediaItem;
  services.openItem = [this](const bridge::MediaItem& item, const QString& pluginId) {
    opened.append({item, pluginId});
  };
  services.openChart = [this](const QString& pluginId, const bridge::ChartSummary& summary) {
    charts.append({pluginId, summary});
  };
  services.openSettings = [this] { ++settingsOpened; };
  services.openAbout = [this] { ++aboutOpened; };
  services.openTimer = [this] { ++timerOpened; };
  services.notifications = notifications;
  explore = new ExploreScreen(std::move(services), parent);
  parent->layout()->addWidget(explore);
  host->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  return *explore;
}

ChartScreen& ExploreFixture::openChart(const QString& chartId, int width, int height) {
  QWidget* parent = hostIn(host, width, height);
  ChartScreenServices services;
  services.pluginService = service.get();
  services.plugins = pluginBloc.get();
  services.playPlaylist = [this](const Playlist& playlist) {
    played.append({playlist, 0});
    if (playInPlayer) plugins::startDetached(player->loadPlaylist(playlist, true, 0));
  };
  services.addToPlaylist = [this](const bridge::Track& track) { added << track; };
  services.openSearch = [this](const QString& query) { searches << query; };
  services.close = [this] { ++closes; };
  services.showMessage = [this](const QString& text) { messages << text; };
  chart = new ChartScreen(std::move(services), QStringLiteral("charts"), chartId,
                          QStringLiteral("Top 50"), parent);
  parent->layout()->addWidget(chart);
  host->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  return *chart;
}

void ExploreFixture::unload(const QString& id, bridge::PluginType type) {
  pluginBloc->add(plugins::UnloadPlugin{id, type});
  ASSERT_TRUE(waitUntil([&] { return !pluginBloc->state().isPluginLoaded(id); }));
}

}  // namespace corvane::app::explore::testing
