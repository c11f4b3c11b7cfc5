/*
 * Exercises the bridge's plug-in manager functions against real folders: creating a manager,
 * installing a package, looking plug-ins up, failing calls and the event stream. The fixture gives
 * each test a temporary directory, and each test creates its own manager on the plugins folder in
 * it. Asynchronous calls go through await, which hands back the result or throws the NativeError
 * that some tests expect. Handle counts are compared with 1 after calls, so a call that kept a
 * reference to the manager would show. The last test releases the manager itself and checks that
 * its event stream ends.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "tests/app/bridge/bridge_test_support.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::bridge {
namespace {

using testing::await;
using testing::countOf;
using testing::Probes;
using testing::q;

class BridgePluginManager : public ::testing::Test {
 protected:
  corvane::testing::TempDir dir;
  // Members are initialised in declaration order, so dir has to stay above the two paths built
  // from it.
  std::filesystem::path plugins = dir / "plugins";
  std::filesystem::path temp = dir / "temp";

  void SetUp() override {
    std::filesystem::create_directories(plugins);
    std::filesystem::create_directories(temp);
  }

  // A packed plug-in whose component is never loaded in these tests.
  std::filesystem::path package(const std::string& id, const std::string& version = "1") {
    // The archive lies beside the plugins folder, not in it, so the manager finds the plug-in only
    // after an install. A second call with the same id uses the same path.
    const auto path = dir / (id + ".cvx");
    corvane::testing::write_cvx(path, {corvane::testing::CvxEntry::file(
                                           "manifest.json", corvane::testing::plugin_manifest_json(
                                                                id, "lyrics-provider", version)),
                                       corvane::testing::CvxEntry::file("plugin.wasm", "\0asm")});
    return path;
  }
};

TEST_F(BridgePluginManager, CreatesAManagerAndReadsItsFolder) {
  const auto manager = await(createPluginManager(q(plugins)));
  ASSERT_TRUE(manager);
  EXPECT_EQ(countOf(*manager), 1);
  EXPECT_EQ(await(getPluginsDir(manager)), q(plugins));
  EXPECT_TRUE(getLoadedPlugins(manager).isEmpty());
  EXPECT_EQ(countOf(*manager), 1) << "each call gave its count back";
  EXPECT_FALSE(await(isPluginLoaded(manager, QStringLiteral("x"), PluginType::lyricsProvider)));
}

TEST_F(BridgePluginManager, InstallsAPackageAndListsIt) {
  const auto manager = await(createPluginManager(q(plugins)));
  const PluginInstallResult installed = await(installPackedPlugin(
      q(package("lyr")), q(plugins), q(temp), false, QStringLiteral("de"), manager));
  EXPECT_EQ(installed.status(), PluginInstallStatus::installed);
  EXPECT_EQ(installed.pluginId(), QStringLiteral("lyr"));
  EXPECT_FALSE(installed.message().has_value());
  // Installing the same id and version again is reported through the status; it does not throw.
  const PluginInstallResult again =
      await(installPackedPlugin(q(package("lyr")), q(plugins), q(temp), false, QString(), manager));
  EXPECT_EQ(again.status(), PluginInstallStatus::alreadyInstalled);

  const auto available = await(getAvailablePlugins(manager));
  // Two installs ran, yet one entry is listed. The check is fatal because the lines below index
  // the list.
  ASSERT_EQ(available.size(), 1);
  EXPECT_EQ(available[0]->manifest().id(), QStringLiteral("lyr"));
  EXPECT_EQ(available[0]->pluginType(), PluginType::lyricsProvider);
  EXPECT_EQ(QDir(available[0]->pluginPath()).dirName(), QStringLiteral("lyr"));

  const auto found =
      await(getPluginInfo(manager, QStringLiteral("lyr"), PluginType::lyricsProvider));
  ASSERT_TRUE(found.has_value());
  EXPECT_NE(*found, available[0]) << "every answer gives new handle objects";
  // The type is part of the lookup: the same id under another type gives an empty optional, not an
  // error.
  EXPECT_FALSE(await(getPluginInfo(manager, QStringLiteral("lyr"), PluginType::contentResolver))
                   .has_value());
}

TEST_F(BridgePluginManager, PluginErrorsArriveAsTheirText) {
  const auto manager = await(createPluginManager(q(plugins)));
  const PluginRequest request =
      PluginRequest_ContentResolver(ContentResolverCommand_GetStreams(QStringLiteral("t")));
  try {
    await(handlePluginRequest(manager, QStringLiteral("radio-x"), request));
    // FAIL returns from the test without throwing a NativeError, so the handler below cannot
    // swallow it.
    FAIL() << "a plug-in that is not loaded answered";
  } catch (const NativeError& e) {
    // The full text is compared: a PLUGIN_ERROR marker, the variant with its id, then the readable
    // message, joined by "::".
    EXPECT_EQ(
        e.text(),
        QStringLiteral("PLUGIN_ERROR::PluginNotFound(\"radio-x\")::Plugin 'radio-x' not found"));
  }
  try {
    await(loadPlugin(manager, QStringLiteral("nothing"), PluginType::chartProvider));
    FAIL() << "a plug-in that is not installed was loaded";
  } catch (const NativeError& e) {
    EXPECT_TRUE(e.text().contains(QStringLiteral("nothing"))) << e.text().toStdString();
  }
  // Calls that throw must give their count back too.
  EXPECT_EQ(countOf(*manager), 1);
}

TEST_F(BridgePluginManager, EventsArriveOnTheStreamInOrder) {
  const auto manager = await(createPluginManager(q(plugins)));
  // Events sent before the stream is attached wait for it.
  EXPECT_THROW(await(unloadPlugin(manager, QStringLiteral("p"), PluginType::lyricsProvider)),
               NativeError);
  // The failed unload above has already produced two events, pluginUnloading and
  // pluginUnloadFailed. They head the list checked at the end, before managerInitialized.
  auto events = initPluginEventStream(manager);
  QStringList kinds;
  // The stream is attached by a call of its own; the calls below wait until it is, so that
  // their events come after the replayed ones.
  while (kinds.size() < 3) {
    const auto event = await(events.next());
    // An empty optional means the stream has ended; stopping here avoids reading a missing event.
    ASSERT_TRUE(event.has_value());
    // Keeps the text before the first bracket, so a kind is compared without its field values.
    kinds << event->toString().section(QLatin1Char('('), 0, 0);
  }
  await(installPackedPlugin(q(package("lyr")), q(plugins), q(temp), false, QString(), manager));
  await(refreshAvailablePlugins(manager));

  std::optional<PluginManagerEvent> refreshed;
  // Exactly one more event is read, and it has to be the refresh: an event sent by the install
  // itself would take its place and fail the comparison.
  while (kinds.size() < 4) {
    const auto event = await(events.next());
    ASSERT_TRUE(event.has_value());
    kinds << event->toString().section(QLatin1Char('('), 0, 0);
    if (event->is<PluginManagerEvent_PluginListRefreshed>()) refreshed = event;
  }
  EXPECT_EQ(kinds, (QStringList{QStringLiteral("PluginManagerEvent.pluginUnloading"),
                                QStringLiteral("PluginManagerEvent.pluginUnloadFailed"),
                                QStringLiteral("PluginManagerEvent.managerInitialized"),
                                QStringLiteral("PluginManagerEvent.pluginListRefreshed")}));
  ASSERT_TRUE(refreshed.has_value());
  const auto& list = refreshed->as<PluginManagerEvent_PluginListRefreshed>().plugins();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0]->name(), QStringLiteral("Test plug-in"));
  EXPECT_EQ(countOf(*list[0]), 1);
  events.cancel();
}

// Nothing on the native side keeps a manager's stream open once the app lets go of the manager.
TEST_F(BridgePluginManager, ReleasingTheLastHandleEndsTheEventStream) {
  auto manager = await(createPluginManager(q(plugins)));
  auto events = initPluginEventStream(manager);
  // Receiving an event proves the stream is attached, so the release below ends a live stream and
  // not one still being set up.
  const auto first = await(events.next());
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->is<PluginManagerEvent_ManagerInitialized>());
  // Key and type name are read now because manager is null after the reset, and the probe needs
  // both to look the handle up.
  const std::uint64_t key = manager->nativeKey();
  const char* type = manager->typeName();
  manager.reset();
  EXPECT_FALSE(await(events.next()).has_value()) << "the stream is still open";
  EXPECT_TRUE(events.isClosed());
  // For a released handle the probe answers -1 in place of a count.
  EXPECT_EQ(Probes::get().handleCount(type, key), -1);
}

}  // namespace
}  // namespace corvane::app::bridge
