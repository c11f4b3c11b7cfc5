#include <gtest/gtest.h>

#include "app/plugins/blocs/plugin_bloc.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/plugin/plugin_load_state_service.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app/plugins/plugin_test_support.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;
using bridge::PluginInstallStatus;
using bridge::PluginType;

class PluginBlocTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Nothing answers there: the background sync fails fast if it ever runs.
    PluginBootstrapService::hostedCatalogueUrl = QStringLiteral("http://127.0.0.1:1/none.json");
  }
  void TearDown() override {
    if (bloc) bloc->close();
    bloc.reset();
    PluginTest::TearDown();
  }

  db::SettingsDAO settings() const { return db::SettingsDAO(db); }
  QStringList autoLoad() const {
    auto ids = await(PluginLoadStateService(settings()).readAutoLoadPluginIds()).toList();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  void start() {
    PluginBloc::Timings timings;
    timings.autoLoadDelay = std::chrono::milliseconds(1);
    timings.syncDelay = std::chrono::hours(1);
    bus.connect(service->manager());
    bloc =
        PluginBloc::create(bus, *service, PluginRepositoryService(settings()), settings(), timings);
    bloc->add(InitializePluginSystem{});
    ASSERT_TRUE(waitUntil([&] { return bloc->state().isInitialized && !bloc->state().isLoading; }));
  }
  // Runs until the condition holds and the holder has no handler running.
  bool settle(const std::function<bool(const PluginState&)>& condition) {
    return waitUntil([&] { return condition(bloc->state()); }) && (await(bloc->idle()), true);
  }

  PluginEventBus bus;
  std::shared_ptr<PluginBloc> bloc;
};

TEST_F(PluginBlocTest, WithoutAManagerThePluginSystemIsUnavailable) {
  bloc = PluginBloc::create(bus, *service, PluginRepositoryService(settings()), settings());
  bloc->add(InitializePluginSystem{});
  await(bloc->idle());
  const auto& s = bloc->state();
  EXPECT_TRUE(s.isInitialized);
  EXPECT_FALSE(s.isLoading);
  EXPECT_EQ(s.error, QStringLiteral("Plugin system unavailable"));
  EXPECT_TRUE(s.availablePlugins.isEmpty());
}

TEST_F(PluginBlocTest, StartUpLoadsTheRememberedPluginsWithoutRewritingTheList) {
  ASSERT_EQ(install("radio", "content-resolver", false).status(), PluginInstallStatus::installed);
  ASSERT_EQ(install("words", "search-suggestion-provider", false).status(),
            PluginInstallStatus::installed);
  // Stored in an order and spacing of its own: any rewrite stores it sorted and compact.
  const QString rawBefore = QStringLiteral(R"([ "radio", "ghost" ])");
  await(settings().putSettingStr(PluginLoadStateService::settingKey, rawBefore));
  start();
  ASSERT_TRUE(
      settle([](const PluginState& s) { return s.isPluginLoaded(QStringLiteral("radio")); }));
  EXPECT_EQ(bloc->state().loadedContentResolvers().size(), 1);
  EXPECT_TRUE(bloc->state().loadedSearchSuggestionProviders().isEmpty());
  EXPECT_FALSE(bloc->state().hasActiveOperations());
  // The ghost is no longer installed: skipped, and kept in the stored list. A write of the
  // settings after the loads comes after any rewrite they started.
  await(settings().putSettingStr(QStringLiteral("afterTheLoads"), QStringLiteral("1")));
  EXPECT_EQ(await(settings().getSettingStr(PluginLoadStateService::settingKey)), rawBefore);
  // Default plug-ins were chosen in the background.
  ASSERT_TRUE(waitUntil([&] {
    return await(settings().getSettingStr(PluginBootstrapService::suggestionPluginKey)).has_value();
  }));

  // A load by hand is remembered; an unload forgets it.
  bloc->add(LoadPlugin{QStringLiteral("words"), PluginType::searchSuggestionProvider});
  ASSERT_TRUE(
      settle([](const PluginState& s) { return s.isPluginLoaded(QStringLiteral("words")); }));
  ASSERT_TRUE(waitUntil([&] { return autoLoad().contains(QStringLiteral("words")); }));
  bloc->add(UnloadPlugin{QStringLiteral("radio"), PluginType::contentResolver});
  ASSERT_TRUE(
      settle([](const PluginState& s) { return !s.isPluginLoaded(QStringLiteral("radio")); }));
  ASSERT_TRUE(waitUntil([&] { return autoLoad() == QStringList{"ghost", "words"}; }));
  EXPECT_FALSE(bloc->state().operationFor(QStringLiteral("radio")));
}

TEST_F(PluginBlocTest, AFailedLoadBecomesTheErrorText) {
  initialize();
  start();
  bloc->add(LoadPlugin{QStringLiteral("missing"), PluginType::contentResolver});
  ASSERT_TRUE(settle([](const PluginState& s) { return s.error.has_value(); }));
  EXPECT_TRUE(bloc->state().error->startsWith(QStringLiteral("Failed to load plugin: ")) ||
              bloc->state().error->startsWith(QStringLiteral("Failed to load missing: ")))
      << bloc->state().error->toStdString();
  EXPECT_FALSE(bloc->state().operationFor(QStringLiteral("missing")));
}

TEST_F(PluginBlocTest, DeletingALoadedPluginEndsWithTheRescan) {
  ASSERT_EQ(install("radio").status(), PluginInstallStatus::installed);
  await(db::PluginStorageDao(db).putEntry(QStringLiteral("radio"), QStringLiteral("k"),
                                          QStringLiteral("v")));
  start();
  // The load that the install made, outside any start-up auto-load, is remembered.
  ASSERT_TRUE(waitUntil([&] { return autoLoad() == QStringList{"radio"}; }));
  await(bloc->idle());

  QList<PluginState> states;
  auto listening = bloc->listen([&](const PluginState& s) { states << s; });
  bloc->add(DeletePlugin{QStringLiteral("radio"), PluginType::contentResolver, true});
  ASSERT_TRUE(settle([](const PluginState& s) { return s.successMessage.has_value(); }));
  EXPECT_EQ(bloc->state().successMessage, QStringLiteral("Plugin \"radio\" deleted successfully."));
  EXPECT_TRUE(bloc->state().availablePlugins.isEmpty());
  EXPECT_FALSE(bloc->state().hasActiveOperations());
  // While deleting, the unload never showed as an unload.
  for (const auto& s : states) {
    EXPECT_NE(s.operationFor(QStringLiteral("radio")), PluginOperation::unloading);
  }
  ASSERT_TRUE(waitUntil([&] { return autoLoad().isEmpty(); }));
  ASSERT_TRUE(waitUntil([&] { return await(db::PluginStorageDao(db).getAll()).isEmpty(); }));

  // The next refresh that finishes no deletion clears the text.
  bloc->add(RefreshPlugins{});
  ASSERT_TRUE(settle([](const PluginState& s) { return true; }));
  bus.events().add(bridge::PluginManagerEvent(bridge::PluginManagerEvent_PluginListRefreshed({})));
  ASSERT_TRUE(settle([](const PluginState& s) { return !s.successMessage; }));
}

TEST_F(PluginBlocTest, InstallingReportsTheOutcome) {
  initialize();
  start();
  QStringList texts;
  auto listening = bloc->listen([&](const PluginState& s) {
    if (s.successMessage && !texts.contains(*s.successMessage)) texts << *s.successMessage;
    if (s.error && !texts.contains(*s.error)) texts << *s.error;
  });
  writePackage(packagePath("radio"), manifestJson("radio"));
  bloc->add(InstallPlugin{q(packagePath("radio")), true});
  // The text lives until the list that follows the install's own refresh arrives.
  ASSERT_TRUE(settle([&](const PluginState& s) { return !texts.isEmpty() && !s.isLoading; }));
  EXPECT_EQ(texts, QStringList{"Plugin \"radio\" installed successfully."});
  EXPECT_EQ(bloc->state().availablePlugins.size(), 1);
  EXPECT_EQ(autoLoad(), QStringList{"radio"});

  // The same package again while it is loaded: unloaded first and installed a second time.
  texts.clear();
  bloc->add(InstallPlugin{q(packagePath("radio")), true});
  ASSERT_TRUE(settle([&](const PluginState& s) { return !texts.isEmpty() && !s.isLoading; }));
  EXPECT_TRUE(
      texts.contains("Plugin \"radio\" is already on the latest version.") ||
      texts.contains("Could not update \"radio\": plugin is still in use. Try restarting the app."))
      << texts.join('\n').toStdString();

  // A package from another country's list only.
  writePackage(packagePath("de"),
               manifestJson("de", "content-resolver", "1", R"(, "country_allowlist": ["DE"])"));
  bloc->add(InstallPlugin{q(packagePath("de")), true});
  ASSERT_TRUE(settle([](const PluginState& s) { return s.error.has_value(); }));
  EXPECT_EQ(bloc->state().error,
            QStringLiteral("Plugin \"de\" is not available in your country ()."));
  EXPECT_FALSE(bloc->state().isLoading);
}

TEST(PluginStateValues, CopyWithAndEquality) {
  PluginState s;
  s.error = QStringLiteral("e");
  const PluginState t = s.copyWith({.error = QStringLiteral("new"), .clearError = true});
  EXPECT_FALSE(t.error);
  PluginState a;
  a.pluginOperations = {{"x", PluginOperation::loading}, {"y", PluginOperation::deleting}};
  PluginState b;
  b.pluginOperations = {{"y", PluginOperation::deleting}, {"x", PluginOperation::loading}};
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.hasActiveOperations());
  b.loadedPluginIds.insert(QStringLiteral("x"));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace corvane::app::plugins
