/*
 * Tests how ChartBloc loads chart lists and chart entries from a provider plug-in and from the
 * response cache. Each test adds events to the bloc, checks what changes at once, then runs the
 * event loop until the awaited state arrives. Unloading the plug-in shows which answers come from
 * the cache, and replacing the cache's clock makes a copy stale. The list and the entries have
 * separate statuses, so one can fail or load without the other.
 */
#include <gtest/gtest.h>

#include "app/plugins/blocs/chart/chart_bloc.h"
#include "app/services/cache/plugin_cache_codec.h"
#include "tests/app/browse/browse_test_support.h"

namespace corvane::app::browse::testing {
namespace {

using bridge::PluginType;

// Has to equal the id installed in SetUp.
const QString kCharts = QStringLiteral("charts");

class ChartBlocTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    initialize();
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a null
    // bloc.
    ASSERT_EQ(install("charts", "chart-provider").status(),
              bridge::PluginInstallStatus::installed);
    bloc = std::make_unique<ChartBloc>(*service);
  }
  void TearDown() override {
    // The bloc was built on the service, so it goes before the base fixture is torn down.
    bloc.reset();
    BrowseTest::TearDown();
  }
  template <class Done>
  void waitFor(Done done) {
    // ASSERT returns from this helper only; after a timeout the calling test carries on with its
    // next line.
    ASSERT_TRUE(waitUntil([&] { return done(bloc->state()); })) << "state never arrived";
  }
  void unload() { await(service->unloadPlugin(kCharts, PluginType::chartProvider)); }
  // For checks that nothing more happens: there is no condition to wait for, so the events simply
  // run for a while.
  void settle() { runEventsFor(100); }
  // The name the provider gave the artist entry: the chart id it was sent.
  static QString artistEntryName(const ChartState& s) {
    for (const auto& item : s.chartItems) {
      if (item.item().is<bridge::MediaItem_Artist>()) {
        return item.item().as<bridge::MediaItem_Artist>().field0().name();
      }
    }
    return {};
  }

  std::unique_ptr<ChartBloc> bloc;
};

TEST_F(ChartBlocTest, ChartListIsCachedAndServedWhileFresh) {
  bloc->add(LoadCharts{kCharts});
  // The loading state is published inside add, so no wait is needed.
  EXPECT_EQ(bloc->state().chartsStatus, ChartStatus::loading);
  EXPECT_EQ(bloc->state().activePluginId, kCharts);
  waitFor([](const ChartState& s) { return s.chartsStatus == ChartStatus::loaded; });
  ASSERT_EQ(bloc->state().charts.size(), 3);

  // Without the plug-in a fresh copy answers alone: loading, then loaded.
  unload();
  ChartBloc second(*service);
  StateLog log(second);
  // This bloc starts empty and the plug-in is unloaded, so the charts it shows can only come from
  // the cache.
  second.add(LoadCharts{kCharts});
  ASSERT_TRUE(waitUntil([&] { return log.states.size() == 2; }));
  EXPECT_EQ(log.states[0].chartsStatus, ChartStatus::loading);
  EXPECT_EQ(log.states[1].chartsStatus, ChartStatus::loaded);
  EXPECT_EQ(log.states[1].charts, bloc->state().charts);

  // Stale, and the refresh fails: the copy stays without an error.
  cache->now = [] { return plugins::CacheTime::now().addSeconds(ChartBloc::ttlSeconds + 1); };
  // The clock now stands one second past ttlSeconds, so the copy no longer answers alone and the
  // unloaded provider is asked.
  second.add(LoadCharts{kCharts});
  settle();
  EXPECT_EQ(second.state().chartsStatus, ChartStatus::loaded);
  EXPECT_EQ(second.state().charts.size(), 3);
  EXPECT_FALSE(second.state().error);
}

TEST_F(ChartBlocTest, AMissingProviderWithoutACopyIsAnError) {
  unload();
  // Listening starts before the event is added, since the log holds only errors published after
  // its construction.
  BusLog bus;
  bloc->add(LoadCharts{kCharts});
  waitFor([](const ChartState& s) { return s.chartsStatus == ChartStatus::error; });
  EXPECT_TRUE(bloc->state().error);
  ASSERT_TRUE(waitUntil([&] { return bus.errors.size() == 1; }));
  const auto* event = dynamic_cast<const PluginErrorEvent*>(bus.errors[0].get());
  ASSERT_TRUE(event);
  EXPECT_EQ(event->error(), QStringLiteral("Chart plugin not found: charts"));
  // A failed list leaves the status of the entries untouched.
  EXPECT_EQ(bloc->state().chartDetailStatus, ChartStatus::initial);
}

TEST_F(ChartBlocTest, EntriesSendTheProvidersIdButKeyTheCacheWithTheWholeId) {
  const QString mediaId = QStringLiteral("charts::week::1");
  bloc->add(LoadChartDetails{kCharts, mediaId});
  EXPECT_EQ(bloc->state().activeChartId, mediaId);
  waitFor([](const ChartState& s) { return s.chartDetailStatus == ChartStatus::loaded; });
  // Only the leading plug-in id is cut off: "charts::week::1" reaches the provider as "week::1",
  // with its inner separator kept.
  EXPECT_EQ(artistEntryName(bloc->state()), QStringLiteral("week::1"));
  // The key is built from the uncut id, so this finds nothing if the bloc stored its answer under
  // "week::1".
  const auto stored = cache->store().getWithAge<QList<bridge::ChartItem>>(
      plugins::CacheType::chart, ChartBloc::chartKey(kCharts, mediaId));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->first, bloc->state().chartItems);
}

TEST_F(ChartBlocTest, AFailingEntryRequestShowsItsTextUnlessACopyIsShown) {
  bloc->add(LoadChartDetails{kCharts, QStringLiteral("fail")});
  waitFor([](const ChartState& s) { return s.chartDetailStatus == ChartStatus::error; });
  EXPECT_TRUE(bloc->state().error->contains(QStringLiteral("rate limited")))
      << bloc->state().error->toStdString();

  // A forced refresh never reads the cache: its failure shows over entries on screen.
  bloc->add(LoadChartDetails{kCharts, QStringLiteral("top50")});
  waitFor([](const ChartState& s) { return s.chartDetailStatus == ChartStatus::loaded; });
  ASSERT_FALSE(bloc->state().chartItems.isEmpty());
  bloc->add(ForceRefreshChartDetails{kCharts, QStringLiteral("fail")});
  EXPECT_EQ(bloc->state().chartDetailStatus, ChartStatus::loading);
  // The chart on screen stays the active one while the refresh of another id runs.
  EXPECT_EQ(bloc->state().activeChartId, QStringLiteral("top50"));
  waitFor([](const ChartState& s) { return s.chartDetailStatus == ChartStatus::error; });
  EXPECT_FALSE(bloc->state().chartItems.isEmpty());
}

TEST_F(ChartBlocTest, AForcedRefreshStoresItsAnswer) {
  // A copy under the key that the refresh must replace.
  const QString key = ChartBloc::chartKey(kCharts, QStringLiteral("top50"));
  cache->put(key, QList<bridge::ChartItem>{}, plugins::CacheType::chart,
             plugins::encodeChartItemsCache({}));
  bloc->add(ForceRefreshChartDetails{kCharts, QStringLiteral("top50")});
  waitFor([](const ChartState& s) { return s.chartDetailStatus == ChartStatus::loaded; });
  // The seeded copy was empty, so entries here must come from the provider.
  ASSERT_FALSE(bloc->state().chartItems.isEmpty());
  const auto stored =
      cache->store().getWithAge<QList<bridge::ChartItem>>(plugins::CacheType::chart, key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->first, bloc->state().chartItems);

  // An empty cached chart counts as a copy.
  ChartBloc second(*service);
  // The provider has entries for this chart, as seen above, so an empty result below proves that
  // the cached copy was served.
  cache->put(key, QList<bridge::ChartItem>{}, plugins::CacheType::chart,
             plugins::encodeChartItemsCache({}));
  second.add(LoadChartDetails{kCharts, QStringLiteral("top50")});
  ASSERT_TRUE(waitUntil([&] { return second.state().chartDetailStatus == ChartStatus::loaded; }));
  // Leaves time in which a needless refresh would have replaced the empty list.
  settle();
  EXPECT_TRUE(second.state().chartItems.isEmpty());
}

TEST_F(ChartBlocTest, ClearChartsAndClose) {
  bloc->add(LoadCharts{kCharts});
  bloc->add(LoadChartDetails{kCharts, QStringLiteral("top50")});
  // Both requests are in flight together and may finish in either order.
  waitFor([](const ChartState& s) {
    return s.chartsStatus == ChartStatus::loaded && s.chartDetailStatus == ChartStatus::loaded;
  });
  bloc->add(ClearCharts{});
  EXPECT_EQ(bloc->state(), ChartState{});

  // Nothing cached for this chart: the table is read, then the provider asked.
  bloc->add(LoadChartDetails{kCharts, QStringLiteral("other")});
  bloc->close();
  const auto closed = bloc->state();
  bloc->add(ClearCharts{});
  settle();
  // Neither the event added after close nor the late answer may change the state, which therefore
  // stays at loading.
  EXPECT_EQ(bloc->state(), closed);
  EXPECT_EQ(closed.chartDetailStatus, ChartStatus::loading);
}

}  // namespace
}  // namespace corvane::app::browse::testing
