#include <gtest/gtest.h>

#include <QDir>

#include "app/services/db/dao/settings_dao.h"
#include "tests/app/plugins/plugin_test_support.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/special_files.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;
using bridge::ContentImporterCommand_GetCollectionInfo;
using bridge::PluginInstallStatus;
using bridge::PluginRequest_ChartProvider;
using bridge::PluginRequest_ContentResolver;
using bridge::PluginType;

template <class E, class T>
E expectThrows(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another error: " << e.what();
    throw;
  }
  ADD_FAILURE() << "no error";
  throw std::logic_error("no error");
}

TEST(PluginErrorText, ParsesOnlyWellFormedTexts) {
  struct Case {
    const char* raw;
    std::optional<std::pair<QString, QString>> parsed;
  };
  const Case cases[] = {
      {"PLUGIN_ERROR::PluginNotLoaded(radio)::  not loaded  ",
       std::make_pair(QStringLiteral("PluginNotLoaded"), QStringLiteral("not loaded"))},
      {"PLUGIN_ERROR::WasmExecutionError::trap: unreachable::x",
       std::make_pair(QStringLiteral("WasmExecutionError"),
                      QStringLiteral("trap: unreachable::x"))},
      {"PLUGIN_ERROR::::message", std::nullopt},
      {"PLUGIN_ERROR::PluginNotFound::   ", std::nullopt},
      {"PLUGIN_ERROR::(x)::message", std::nullopt},
      {"PLUGIN_ERROR::NoSeparator", std::nullopt},
      {"plugin_error::PluginNotFound::m", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(parseBridgePluginError(QString::fromUtf8(c.raw)), c.parsed);
  }
}

TEST(PluginExceptionText, NamesClassMessagePluginAndCause) {
  EXPECT_EQ(PluginExecutionException(QStringLiteral("p"), QStringLiteral("boom")).toString(),
            QStringLiteral("PluginExecutionException: boom [plugin: p]"));
  EXPECT_EQ(PluginInstallException(QStringLiteral("bad"),
                                   std::make_exception_ptr(std::runtime_error("disk")))
                .toString(),
            QStringLiteral("PluginInstallException: bad (cause: disk)"));
  EXPECT_EQ(PluginCountryRestrictedException(QStringLiteral("p"), QStringLiteral("no")).toString(),
            QStringLiteral("PluginCountryRestrictedException: no [plugin: p]"));
}

class PluginServiceTest : public PluginTest {};

TEST_F(PluginServiceTest, InitialisesOnceForConcurrentCallers) {
  auto first = SharedFuture<void>::start(service->initialize());
  auto second = SharedFuture<void>::start(service->initialize());
  await(first.get());
  await(second.get());
  const auto manager = service->manager();
  EXPECT_TRUE(QDir(q(pluginsDir())).exists());
  LogCapture log;
  initialize();
  EXPECT_EQ(service->manager(), manager);
  EXPECT_TRUE(log.contains(QStringLiteral("PluginService: PluginService already initialized")));
}

TEST_F(PluginServiceTest, EveryOperationBeforeInitialisationFails) {
  auto e = expectThrows<PluginExecutionException>(service->execute(
      QStringLiteral("p"),
      PluginRequest_ContentResolver(bridge::ContentResolverCommand_GetHomeSections())));
  EXPECT_EQ(e.message(),
            QStringLiteral("Command execution failed: ") + PluginService::notInitializedMessage);
  auto load = expectThrows<PluginExecutionException>(
      service->loadPlugin(QStringLiteral("p"), PluginType::contentResolver));
  EXPECT_EQ(load.message(),
            QStringLiteral("Failed to load plugin: ") + PluginService::notInitializedMessage);
  EXPECT_THROW(service->getLoadedPlugins(), StateError);
  writePackage(packagePath("p"), manifestJson("p"));
  auto install = expectThrows<PluginInstallException>(
      service->installPlugin(q(packagePath("p")), true, QStringLiteral("US")));
  EXPECT_TRUE(install.message().endsWith(PluginService::notInitializedMessage));
  EXPECT_FALSE(install.pluginId());
}

TEST_F(PluginServiceTest, MapsNativeErrorsToExceptions) {
  ASSERT_EQ(install("radio").status(), PluginInstallStatus::installed);
  // A plug-in the manager does not know.
  auto missing = expectThrows<PluginNotFoundException>(
      service->execute(QStringLiteral("ghost"),
                       PluginRequest_ContentResolver(
                           bridge::ContentResolverCommand_GetStreams(QStringLiteral("x")))));
  EXPECT_EQ(missing.pluginId(), QStringLiteral("ghost"));
  EXPECT_FALSE(missing.message().startsWith(QStringLiteral("PLUGIN_ERROR")));
  // A request of another kind: the parsed message alone, the native error as cause.
  auto wrongKind = expectThrows<PluginExecutionException>(
      service->execute(QStringLiteral("radio"),
                       PluginRequest_ChartProvider(bridge::ChartProviderCommand_GetCharts())));
  EXPECT_FALSE(wrongKind.message().startsWith(QStringLiteral("PLUGIN_ERROR")));
  EXPECT_TRUE(wrongKind.message().contains(QStringLiteral("ChartProvider")))
      << wrongKind.message().toStdString();
  EXPECT_TRUE(wrongKind.cause());
  // A failure inside the plug-in.
  auto failed = expectThrows<PluginExecutionException>(service->execute(
      QStringLiteral("radio"),
      PluginRequest_ContentResolver(
          bridge::ContentResolverCommand_GetTrackDetails(QStringLiteral("fail")))));
  EXPECT_TRUE(failed.message().contains(QStringLiteral("no such track")))
      << failed.message().toStdString();
  // Unloaded: the plug-in is not loaded any more.
  await(service->unloadPlugin(QStringLiteral("radio"), PluginType::contentResolver));
  EXPECT_THROW(
      await(service->execute(QStringLiteral("radio"),
                             PluginRequest_ContentResolver(
                                 bridge::ContentResolverCommand_GetStreams(QStringLiteral("x"))))),
      PluginException);
}

TEST_F(PluginServiceTest, LoadsUnloadsListsAndDeletes) {
  ASSERT_EQ(install("radio", "content-resolver", false).status(), PluginInstallStatus::installed);
  EXPECT_TRUE(service->getLoadedPlugins().isEmpty());
  await(service->loadPlugin(QStringLiteral("radio"), PluginType::contentResolver));
  EXPECT_EQ(service->getLoadedPlugins(), QStringList{QStringLiteral("radio")});
  EXPECT_TRUE(await(service->isPluginLoaded(QStringLiteral("radio"))));
  const auto response =
      await(service->execute(QStringLiteral("radio"),
                             PluginRequest_ContentResolver(
                                 bridge::ContentResolverCommand_GetStreams(QStringLiteral("b1")))));
  EXPECT_TRUE(response.is<bridge::PluginResponse_Streams>());

  const auto available = await(service->getAvailablePlugins());
  ASSERT_EQ(available.size(), 1);
  const QString folder = available[0]->pluginPath();
  EXPECT_TRUE(QDir(folder).exists());

  // Deleting a loaded plug-in unloads it and removes its folder.
  await(service->deletePlugin(QStringLiteral("radio"), PluginType::contentResolver));
  EXPECT_FALSE(QDir(folder).exists());
  EXPECT_TRUE(service->getLoadedPlugins().isEmpty());
  EXPECT_TRUE(await(service->getAvailablePlugins()).isEmpty());
  auto again = expectThrows<PluginExecutionException>(
      service->deletePlugin(QStringLiteral("radio"), PluginType::contentResolver));
  EXPECT_EQ(again.message(), QStringLiteral("Cannot delete: plugin not found in available list"));
  EXPECT_FALSE(again.cause());

  auto badLoad = expectThrows<PluginExecutionException>(
      service->loadPlugin(QStringLiteral("radio"), PluginType::contentResolver));
  EXPECT_TRUE(badLoad.message().startsWith(QStringLiteral("Failed to load plugin: ")))
      << badLoad.message().toStdString();
  EXPECT_TRUE(badLoad.cause());
}

TEST_F(PluginServiceTest, ReadsThePackedManifestsIdAndAllowList) {
  writePackage(packagePath("a"),
               manifestJson("a", "content-resolver", "1",
                            R"(, "country_allowlist": ["in", " us ", "US", null, "USA", "u-s"])"));
  const auto manifest = readPackedManifest(q(packagePath("a")));
  ASSERT_TRUE(manifest) << manifest.error().message.toStdString();
  EXPECT_EQ(manifest->id, QStringLiteral("a"));
  EXPECT_EQ(manifest->countryAllowlist, (QStringList{"IN", "US"}));

  // Not a packed plug-in at all: the defaults.
  corvane::testing::write_file(dir / "plain.cvx", "not an archive");
  const auto plain = readPackedManifest(q(dir / "plain.cvx"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->id, QStringLiteral("unknown"));
  EXPECT_TRUE(plain->countryAllowlist.isEmpty());

  // Unreadable rather than too large.
  writePackage(packagePath("bad"), "{not json");
  for (const auto& path : {packagePath("bad"), dir / "absent.cvx"}) {
    const auto read = readPackedManifest(q(path));
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().pastLimits) << read.error().message.toStdString();
  }
}

// Packages that would make the reader hold or decompress without end, each refused by the
// bound it passes; the small bounds keep the packages small.
TEST_F(PluginServiceTest, APackagePastTheUnpackersBoundsIsRefusedByItsManifestReader) {
  using corvane::testing::CvxEntry;
  const std::string manifest = manifestJson("a");
  std::vector<CvxEntry> many;
  for (int i = 0; i < 11; ++i) many.push_back(CvxEntry::file("f" + std::to_string(i), "x"));
  many.push_back(CvxEntry::file("manifest.json", manifest));
  struct Case {
    const char* name;
    std::vector<CvxEntry> entries;
    packed::Limits limits;
    QString reason;
  };
  const std::vector<Case> cases = {
      {"manifest of blanks",
       {CvxEntry::blank_padded("manifest.json", manifest, 5000)},
       {.max_manifest_size = 4096},
       QStringLiteral("manifest.json is larger than 4096 bytes")},
      {"entry before the manifest",
       {CvxEntry::zero_file("big.bin", 5000), CvxEntry::file("manifest.json", manifest)},
       {.max_entry_size = 4096},
       QStringLiteral("entry 'big.bin' is larger than 4096 bytes")},
      {"files together",
       {CvxEntry::zero_file("a", 3000), CvxEntry::zero_file("b", 3000),
        CvxEntry::file("manifest.json", manifest)},
       {.max_total_size = 4096},
       QStringLiteral("files are larger than 4096 bytes together")},
      {"entry count", many, {.max_entries = 10}, QStringLiteral("archive has more than 10 entries")},
      {"decompressed stream",
       {CvxEntry::zero_file("big.bin", 64 << 10), CvxEntry::file("manifest.json", manifest)},
       {.max_stream_size = 16 << 10},
       QStringLiteral("decompressed archive is larger than 16384 bytes")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    corvane::testing::write_cvx(dir / "hostile.cvx", c.entries);
    const auto read = readPackedManifest(q(dir / "hostile.cvx"), c.limits);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.reason);
    EXPECT_TRUE(read.error().pastLimits);
    // Within the default bounds the same package reads.
    EXPECT_TRUE(readPackedManifest(q(dir / "hostile.cvx")));
  }

  // The program's own bounds: a manifest of many megabytes of blanks, packed into a few
  // kilobytes, is refused with a message before the native installer sees it.
  initialize();
  corvane::testing::write_cvx(dir / "blanks.cvx",
                              {CvxEntry::blank_padded("manifest.json", manifest, 64 << 20),
                               CvxEntry::file("plugin.wasm", "module")});
  EXPECT_LT(std::filesystem::file_size(dir / "blanks.cvx"), 100u << 10);
  auto refused = expectThrows<PluginInstallException>(
      service->installPlugin(q(dir / "blanks.cvx"), true, QStringLiteral("US")));
  EXPECT_EQ(refused.message(), QStringLiteral("The plugin package ") + q(dir / "blanks.cvx") +
                                   QStringLiteral(" is refused: manifest.json is larger than "
                                                  "1048576 bytes"));
  EXPECT_TRUE(QDir(q(pluginsDir())).isEmpty());
}

TEST_F(PluginServiceTest, ChecksTheCountryBeforeInstalling) {
  initialize();
  const std::string restricted = R"(, "country_allowlist": ["DE", "AT"])";
  writePackage(packagePath("de-only"),
               manifestJson("de-only", "content-resolver", "1", restricted));
  const QString path = q(packagePath("de-only"));

  // No policy code and no stored country: refused before the native side sees it.
  auto refused =
      expectThrows<PluginCountryRestrictedException>(service->installPlugin(path, false));
  EXPECT_EQ(refused.pluginId(), QStringLiteral("de-only"));
  EXPECT_EQ(refused.message(),
            QStringLiteral("Plugin \"de-only\" is not available in your country ()."));
  auto elsewhere = expectThrows<PluginCountryRestrictedException>(
      service->installPlugin(path, false, QStringLiteral("us")));
  EXPECT_TRUE(elsewhere.message().endsWith(QStringLiteral("(US).")));
  EXPECT_TRUE(QDir(q(pluginsDir())).isEmpty());

  // The stored country counts when no usable policy code is given.
  await(db::SettingsDAO(db).putSettingStr(QStringLiteral("countryCode"), QStringLiteral(" de ")));
  const auto result = await(service->installPlugin(path, false, QStringLiteral("x")));
  EXPECT_EQ(result.status(), PluginInstallStatus::installed);
  EXPECT_EQ(result.pluginId(), QStringLiteral("de-only"));

  // An empty allow-list installs anywhere, also without a country.
  await(db::SettingsDAO(db).putSettingStr(QStringLiteral("countryCode"), QString()));
  writePackage(packagePath("open"),
               manifestJson("open", "content-resolver", "1", R"(, "country_allowlist": [])"));
  EXPECT_EQ(await(service->installPlugin(q(packagePath("open")), true)).status(),
            PluginInstallStatus::installed);
  EXPECT_TRUE(service->getLoadedPlugins().contains(QStringLiteral("open")));
}

TEST_F(PluginServiceTest, AnUnreadablePackageReachesTheNativeInstaller) {
  initialize();
  corvane::testing::write_file(dir / "junk.cvx", "not an archive");
  const QString path = q(dir / "junk.cvx");
  try {
    const auto result = await(service->installPlugin(path, false, QStringLiteral("US")));
    EXPECT_EQ(result.status(), PluginInstallStatus::failed);
  } catch (const PluginInstallException& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to install plugin from ") + path +
                                       QStringLiteral(": ")))
        << e.message().toStdString();
    EXPECT_TRUE(e.cause());
  }
  auto missing = expectThrows<PluginInstallException>(
      service->installPlugin(q(dir / "absent.cvx"), false, QStringLiteral("US")));
  EXPECT_TRUE(missing.message().startsWith(QStringLiteral("Failed to install plugin from ")));
}

TEST_F(PluginServiceTest, APackageNameOnAnythingButAFileFailsAtOnceNamingIt) {
  initialize();
  for (const auto& special : corvane::testing::make_special_files(dir.path(), ".cvx")) {
    const QString path = q(special);
    SCOPED_TRACE(special.string());
    const corvane::testing::Watchdog watchdog("installing " + special.string());
    auto refused = expectThrows<PluginInstallException>(
        service->installPlugin(path, false, QStringLiteral("US")));
    EXPECT_TRUE(refused.message().startsWith(QStringLiteral("Failed to install plugin from ") +
                                             path + QStringLiteral(": Cannot open file ") + path +
                                             QStringLiteral(": ")))
        << refused.message().toStdString();
  }
  EXPECT_TRUE(QDir(q(pluginsDir())).isEmpty());
}

TEST_F(PluginServiceTest, EqualImportsShareOneNativeRequest) {
  corvane::testing::LoopbackHttpServer server([](const corvane::testing::RecordedRequest&) {
    auto response = corvane::testing::CannedResponse::text("listed");
    response.delay = std::chrono::milliseconds(300);
    return response;
  });
  ASSERT_EQ(install("importer", "content-importer").status(), PluginInstallStatus::installed);
  const QString url =
      QStringLiteral("script:http 0 ") + QString::fromStdString(server.url("/list"));
  const ContentImporterCommand_GetCollectionInfo command(url);

  auto first = SharedFuture<bridge::PluginResponse>::start(
      service->executeImport(command, QStringLiteral("importer")));
  auto second = SharedFuture<bridge::PluginResponse>::start(
      service->executeImport(command, QStringLiteral("importer")));
  const auto a = await(first.get());
  const auto b = await(second.get());
  EXPECT_EQ(a, b);
  ASSERT_TRUE(a.is<bridge::PluginResponse_CollectionInfo>());
  EXPECT_TRUE(a.as<bridge::PluginResponse_CollectionInfo>().field0().title().contains(
      QStringLiteral("body=listed")));
  EXPECT_EQ(server.requests().size(), 1u);

  // Over once answered: the next equal request goes out again.
  await(service->executeImport(command, QStringLiteral("importer")));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PluginServiceTest, AnImportCallerStopsWaitingAtItsTimeOut) {
  corvane::testing::LoopbackHttpServer server([](const corvane::testing::RecordedRequest&) {
    auto response = corvane::testing::CannedResponse::text("late");
    response.delay = std::chrono::milliseconds(1500);
    return response;
  });
  ASSERT_EQ(install("importer", "content-importer").status(), PluginInstallStatus::installed);
  service->importTimeouts.getCollectionInfo = std::chrono::milliseconds(50);
  const QString url =
      QStringLiteral("script:http 0 ") + QString::fromStdString(server.url("/slow"));
  const ContentImporterCommand_GetCollectionInfo command(url);

  EXPECT_THROW(await(service->executeImport(command, QStringLiteral("importer"))),
               TimeoutException);
  // The native request goes on; an equal request joins it instead of sending another.
  service->importTimeouts.getCollectionInfo = std::chrono::milliseconds(20000);
  const auto joined = await(service->executeImport(command, QStringLiteral("importer")));
  EXPECT_TRUE(joined.is<bridge::PluginResponse_CollectionInfo>());
  EXPECT_EQ(server.requests().size(), 1u);
  // Another command for the same address is another request.
  const auto can = await(service->executeImport(
      bridge::ContentImporterCommand_CanHandleUrl(QStringLiteral("https://import.test/x")),
      QStringLiteral("importer")));
  EXPECT_EQ(can, bridge::PluginResponse(bridge::PluginResponse_CanHandle(true)));
}

}  // namespace
}  // namespace corvane::app::plugins
