#include <gtest/gtest.h>

#include <QThread>

#include "tests/app/bridge/bridge_test_support.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::bridge {
namespace {

using testing::await;
using testing::countOf;
using testing::q;

// The app's whole road to a plug-in: a manager made through the bridge, a packed plug-in
// installed and loaded, a request answered, and the manager's events on the app's thread.
TEST(BridgeEndToEnd, InstallsLoadsAndAsksAPlugin) {
  corvane::testing::TempDir dir;
  const auto plugins = dir / "plugins";
  std::filesystem::create_directories(plugins);
  const auto package = dir / "radio.cvx";
  app::testing::packTestPlugin(package, corvane::testing::plugin_manifest_json("radio"),
                               "plugin-content-resolver");

  const auto manager = await(createPluginManager(q(plugins)));
  auto events = initPluginEventStream(manager);
  QList<PluginManagerEvent> received;
  bool onAppThread = true;
  events.listen([&](const PluginManagerEvent& e) {
    onAppThread = onAppThread && QThread::currentThread() == qApp->thread();
    received << e;
  });
  // The stream is attached by a call of its own: the manager's first event marks it attached,
  // so the events of the calls below cannot come before it.
  ASSERT_TRUE(testing::waitUntil([&] { return !received.isEmpty(); }));

  const PluginInstallResult installed = await(installPackedPlugin(
      q(package), q(plugins), q(dir / "temp"), true, QStringLiteral("US"), manager));
  ASSERT_EQ(installed.status(), PluginInstallStatus::installed)
      << installed.message().value_or(QString()).toStdString();
  EXPECT_TRUE(await(isPluginLoaded(manager, QStringLiteral("radio"), PluginType::contentResolver)));
  EXPECT_EQ(getLoadedPlugins(manager), QStringList{QStringLiteral("radio")});

  const PluginResponse response = await(handlePluginRequest(
      manager, QStringLiteral("radio"),
      PluginRequest_ContentResolver(ContentResolverCommand_GetStreams(QStringLiteral("b1")))));
  ASSERT_TRUE(response.is<PluginResponse_Streams>()) << response.toString().toStdString();
  const auto& streams = response.as<PluginResponse_Streams>().field0();
  ASSERT_EQ(streams.size(), 2);
  EXPECT_EQ(streams[0].url(), QStringLiteral("https://cdn.example.test/b1"));
  EXPECT_EQ(streams[0].quality(), Quality::lossless);
  ASSERT_TRUE(streams[0].headers().has_value());
  EXPECT_EQ(streams[0].headers()->get().at(1),
            std::make_pair(QStringLiteral("X-Id"), QStringLiteral("b1")));
  EXPECT_EQ(streams[0].expiresAt(), 1900000000u);
  EXPECT_EQ(streams[1].format(), QStringLiteral("mp3"));

  ASSERT_TRUE(testing::waitUntil([&] { return received.size() >= 3; }));
  EXPECT_TRUE(onAppThread);
  EXPECT_EQ(received[0], PluginManagerEvent(PluginManagerEvent_ManagerInitialized()));
  EXPECT_EQ(received[1],
            PluginManagerEvent(PluginManagerEvent_PluginLoading(QStringLiteral("radio"))));
  EXPECT_EQ(received[2], PluginManagerEvent(PluginManagerEvent_PluginLoaded(
                             QStringLiteral("radio"), PluginType::contentResolver)));

  // A request of another kind is refused by the host with its error text.
  try {
    await(handlePluginRequest(manager, QStringLiteral("radio"),
                              PluginRequest_ChartProvider(ChartProviderCommand_GetCharts())));
    FAIL() << "a chart request reached a content resolver";
  } catch (const NativeError& e) {
    EXPECT_TRUE(e.text().startsWith(QStringLiteral("PLUGIN_ERROR::InvalidConfiguration(")))
        << e.text().toStdString();
  }
  await(unloadPlugin(manager, QStringLiteral("radio"), PluginType::contentResolver));
  EXPECT_TRUE(getLoadedPlugins(manager).isEmpty());
}

}  // namespace
}  // namespace corvane::app::bridge
