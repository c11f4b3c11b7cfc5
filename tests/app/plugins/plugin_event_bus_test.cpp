#include <gtest/gtest.h>

#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_storage_service.h"
#include "tests/app/plugins/plugin_test_support.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;
using bridge::PluginManagerEvent;

QString suggestionScriptAnswer(PluginService& service, const QString& pluginId,
                               const QString& script) {
  const auto response = await(service.execute(
      pluginId,
      bridge::PluginRequest_SearchSuggestionProvider(bridge::SearchSuggestionCommand_GetSuggestions(
          QStringLiteral("script:") + script, std::nullopt, false))));
  const auto& suggestions = response.as<bridge::PluginResponse_Suggestions>().field0();
  return suggestions.at(0).as<bridge::Suggestion_Query>().field0();
}

class PluginEventBusTest : public PluginTest {
 protected:
  db::PluginStorageDao dao() const { return db::PluginStorageDao(db); }
};

TEST_F(PluginEventBusTest, RebroadcastsTheNativeEventsToEveryListenerOnce) {
  initialize();
  PluginEventBus bus;
  QList<PluginManagerEvent> first, second;
  auto a = bus.listen([&](const PluginManagerEvent& e) { first << e; });
  auto b = bus.listen([&](const PluginManagerEvent& e) { second << e; });
  bus.connect(service->manager());
  EXPECT_TRUE(bus.isConnected());
  {
    LogCapture log;
    bus.connect(service->manager());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "PluginEventBus: PluginEventBus already connected — ignoring duplicate connect call")));
  }
  ASSERT_EQ(install("radio").status(), bridge::PluginInstallStatus::installed);
  const PluginManagerEvent loaded(bridge::PluginManagerEvent_PluginLoaded(
      QStringLiteral("radio"), bridge::PluginType::contentResolver));
  ASSERT_TRUE(waitUntil([&] { return first.contains(loaded); }));
  runEventsFor(50);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.count(PluginManagerEvent(bridge::PluginManagerEvent_ManagerInitialized())), 1);

  // Delivery is never inside the call that adds an event; a cancelled listener gets nothing.
  a.cancel();
  const qsizetype before = second.size();
  bus.events().add(PluginManagerEvent(bridge::PluginManagerEvent_Error(QStringLiteral("x"))));
  EXPECT_EQ(second.size(), before);
  ASSERT_TRUE(waitUntil([&] { return second.size() == before + 1; }));
  EXPECT_EQ(first.size(), before);
}

TEST_F(PluginEventBusTest, PreloadPushesEveryStoredRowIntoTheManager) {
  await(dao().putEntry(QStringLiteral("radio"), QStringLiteral("token"), QStringLiteral("abc")));
  await(dao().putEntry(QStringLiteral("other"), QStringLiteral("token"), QStringLiteral("zzz")));
  ASSERT_EQ(install("radio").status(), bridge::PluginInstallStatus::installed);
  PluginEventBus bus;
  PluginStorageService storage(dao(), bus);
  {
    LogCapture log;
    await(storage.preloadAll(*service));
    EXPECT_TRUE(log.contains(QStringLiteral("PluginStorageService: Preload complete")));
  }
  const auto response = await(service->execute(
      QStringLiteral("radio"),
      bridge::PluginRequest_ContentResolver(
          bridge::ContentResolverCommand_GetTrackDetails(QStringLiteral("script:get token")))));
  EXPECT_EQ(response.as<bridge::PluginResponse_TrackDetails>().field0().title(),
            QStringLiteral("get=some(abc)"));
}

TEST_F(PluginEventBusTest, PreloadOfAnEmptyTablePushesNothing) {
  initialize();
  PluginEventBus bus;
  PluginStorageService storage(dao(), bus);
  LogCapture log;
  await(storage.preloadAll(*service));
  EXPECT_EQ(
      log.lines(),
      (QStringList{"PluginStorageService: Preloading 0 storage entries into the native manager",
                   "PluginStorageService: Preload complete"}));
}

TEST_F(PluginEventBusTest, TheMirrorAppliesStorageChangesInOrder) {
  initialize();
  PluginEventBus bus;
  PluginStorageService storage(dao(), bus);
  storage.startListening();
  int storageEvents = 0;
  auto counting = bus.listen([&](const PluginManagerEvent& e) {
    storageEvents += e.is<bridge::PluginManagerEvent_StorageSet>() ||
                     e.is<bridge::PluginManagerEvent_StorageDeleted>() ||
                     e.is<bridge::PluginManagerEvent_StorageCleared>();
  });
  bus.connect(service->manager());
  ASSERT_EQ(install("words", "search-suggestion-provider").status(),
            bridge::PluginInstallStatus::installed);

  EXPECT_EQ(suggestionScriptAnswer(*service, QStringLiteral("words"),
                                   QStringLiteral("set k first\nset gone x\ndel k\nset k last")),
            QStringLiteral("set=true\nset=true\ndel=true\nset=true"));
  ASSERT_TRUE(waitUntil([&] { return storageEvents == 4; }));
  await(storage.drain());
  const auto row = await(dao().getEntry(QStringLiteral("words"), QStringLiteral("k")));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->value, QStringLiteral("last"));
  EXPECT_EQ(await(dao().getAll()).size(), 2);

  // A clear of the plug-in removes its rows and no other plug-in's.
  await(dao().putEntry(QStringLiteral("else"), QStringLiteral("k"), QStringLiteral("v")));
  bus.events().add(
      PluginManagerEvent(bridge::PluginManagerEvent_StorageCleared(QStringLiteral("words"))));
  ASSERT_TRUE(waitUntil([&] { return storageEvents == 5; }));
  await(storage.drain());
  ASSERT_EQ(await(dao().getAll()).size(), 1);
  EXPECT_EQ(await(dao().getAll())[0].pluginId, QStringLiteral("else"));
}

}  // namespace
}  // namespace corvane::app::plugins
