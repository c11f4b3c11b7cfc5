/*
 * Exercises the plug-in bootstrap against a loopback HTTP server, from version comparison and
 * package paths to installation, the later sync and the choice of defaults. A fixture test fills a
 * map of paths and bodies with packages, repository files and a catalogue, then runs the service,
 * which follows the catalogue's addresses back to the same server. Outcomes are read from the
 * returned errors, the stored settings, the loaded plug-ins and the requests counted per path.
 * Bodies must be in place before the call that fetches them. The server answers on its own thread,
 * so the maps share one mutex.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <mutex>

#include "app/services/plugin/plugin_load_state_service.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app/plugins/plugin_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;
using bridge::PluginInstallStatus;
using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

// Digit runs compare as numbers, so "1.10" beats "1.9" because 10 > 9. A missing run counts as
// zero, which makes "1.0" equal to "1" and "0.0" equal to "none". When neither text holds a digit,
// as with "abc" and "abd", the texts themselves decide.
TEST(PluginVersions, CompareByTheirDigitRuns) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"1.10", "1.9", 1},     {"1.0", "1", 0},         {"build 2", "1.9.9", 1},
      {"2.0-beta", "2.0", 0}, {"1.2.0", "1.10.0", -1}, {"abc", "abd", -1},
      {"0.0", "none", 0},     {"1", "none", 1},        {"", "", 0},
  };
  for (const auto& c : cases) {
    const int r =
        PluginBootstrapService::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
    // Reduces the result to -1, 0 or 1, since the size of a non-zero result is not part of the
    // contract.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // The second run exceeds the 64-bit range; it has to throw rather than wrap into some smaller
  // version.
  EXPECT_ANY_THROW(PluginBootstrapService::compareVersions("1.99999999999999999999", "1"));
}

// Surrounding blanks, a sign and a zero fraction are accepted. "1.0000001" still reads as 1, so
// the check for a whole number has a small tolerance, while "1.5" and "inf" give no value.
TEST(PluginVersions, ManifestVersionsAreWholeNumbers) {
  const struct {
    const char* text;
    std::optional<qint64> value;
  } cases[] = {{"1", 1},
               {" 1 ", 1},
               {"1.0", 1},
               {"1.0000001", 1},
               {"+2", 2},
               {"-3", -3},
               {"1.5", std::nullopt},
               {"one", std::nullopt},
               {"", std::nullopt},
               {"inf", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(PluginBootstrapService::parseManifestVersion(QString::fromUtf8(c.text)), c.value)
        << c.text;
  }
}

TEST(PluginPackages, AnAssetNameCannotLeaveThePackageFolder) {
  // Just the last component of the asset name is used, so "../../evil.cvx" ends up as "evil.cvx"
  // inside the folder.
  const QString folder = QStringLiteral("/private/corvane-package-abc");
  RemotePluginModel entry;
  entry.id = QStringLiteral("p");
  entry.assetName = QStringLiteral("../../evil.cvx");
  EXPECT_EQ(PluginBootstrapService::packagePath(folder, entry), folder + "/evil.cvx");
  // The last component of ".." is ".." itself, which would name the parent folder, so the name is
  // built from the id instead: "p" gives "p.cvx".
  entry.assetName = QStringLiteral("..");
  EXPECT_EQ(PluginBootstrapService::packagePath(folder, entry), folder + "/p.cvx");
}

// A hosted catalogue, repositories and packages served from one loopback server.
class PluginBootstrapTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Failed downloads are retried after this pause; one millisecond keeps the retry tests quick.
    PluginBootstrapService::retryPause = std::chrono::milliseconds(1);
    // The flag is static and would otherwise carry over from a test that ran earlier in the same
    // process.
    PluginBootstrapService::isDone = false;
    // Runs on the server's thread while the test thread waits in the service, hence the lock
    // around everything it touches.
    server = std::make_unique<LoopbackHttpServer>([this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      // The mutex is already held and is not recursive, so a hook must not call serve() or
      // hitsOf().
      if (onRequest) onRequest(r);
      // Counted before the answer is chosen, so attempts that end in 503 or 404 count too.
      ++hits[r.target];
      // Uses up one planned failure per request: with a count of 2, the first two requests get 503
      // and the third gets the file.
      if (auto failing = failuresLeft.find(r.target);
          failing != failuresLeft.end() && failing->second > 0) {
        --failing->second;
        return CannedResponse::text("busy", 503);
      }
      if (auto it = files.find(r.target); it != files.end())
        return CannedResponse::text(it->second);
      return CannedResponse::text("missing", 404);
    });
    // Needs the running server, because url() asks it for the address.
    PluginBootstrapService::hostedCatalogueUrl = url("/CorvaneAudio/repositories.json");
  }
  void TearDown() override {
    // Members are destroyed in reverse order of declaration, so without this the mutex and maps
    // would go before the server whose handler uses them. Resetting again after a test has already
    // dropped the server does nothing.
    server.reset();
    PluginTest::TearDown();
  }

  QString url(const std::string& path) const { return QString::fromStdString(server->url(path)); }
  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex);
    files[path] = std::move(body);
  }
  // A path that was not requested yields 0, because the lookup inserts a zero count.
  int hitsOf(const std::string& path) {
    std::lock_guard lock(mutex);
    return hits[path];
  }
  // A package of the content-resolver test component served at /pkg/<id>-<version>.cvx.
  std::string servePackage(const std::string& id, const std::string& version,
                           const std::string& type = "content-resolver") {
    // The package is written to disk and then read whole into the served map, so later changes to
    // the file do not alter what is downloaded. The returned target serves both entry() and
    // hitsOf().
    const auto path = dir / "served" / (id + "-" + version + ".cvx");
    writePackage(
        path, manifestJson(id, type, version),
        type == "content-resolver" ? "plugin-content-resolver" : "plugin-search-suggestions");
    const std::string target = "/pkg/" + id + "-" + version + ".cvx";
    serve(target, corvane::testing::read_file(path));
    return target;
  }
  // Builds the JSON by plain concatenation without escaping. The extra text lands just before the
  // closing brace, so it has to bring its own leading comma, as in `, "country_allowlist":
  // ["de"]`.
  std::string entry(const std::string& id, const std::string& version, const std::string& target,
                    const std::string& extra = "") {
    return R"({"id": ")" + id + R"(", "name": "Plug-in )" + id + R"(", "version": ")" + version +
           R"(", "manifest_version": 1, "download_url": ")" + server->url(target) +
           R"(", "asset_name": "corvane-test-)" + id + R"(.cvx")" + extra + "}";
  }
  // The flag of each pair becomes the catalogue's "install" field. A second call replaces the
  // earlier catalogue, as both use the same path.
  void serveCatalogue(const std::vector<std::pair<std::string, bool>>& repos) {
    std::string json = R"({"repositories": [)";
    for (size_t i = 0; i < repos.size(); ++i) {
      json += (i ? "," : "") + std::string(R"({"url": ")") + server->url(repos[i].first) +
              R"(", "install": )" + (repos[i].second ? "true" : "false") + "}";
    }
    serve("/CorvaneAudio/repositories.json", json + "]}");
  }
  // Blocks until the bootstrap has finished. The percentages are collected in the order they are
  // reported, or dropped when no list is given.
  PluginBootstrapResult run(QList<int>* progress = nullptr) {
    return await(PluginBootstrapService::run(
        [progress](PluginBootstrapProgress p) {
          if (progress) *progress << p.percent;
        },
        *service, PluginRepositoryService(settings()), settings()));
  }
  db::SettingsDAO settings() const { return db::SettingsDAO(db); }
  // Reads through a new service object, so the answer comes from the stored settings and not from
  // the state of the one under test.
  QStringList autoLoad() const {
    return await(PluginLoadStateService(settings()).readAutoLoadPluginIds()).toList();
  }

  std::unique_ptr<LoopbackHttpServer> server;
  std::mutex mutex;
  std::map<std::string, std::string> files;
  std::map<std::string, int> hits;
  std::map<std::string, int> failuresLeft;
  // Called on the server's thread, under `mutex`, before each request is answered.
  std::function<void(const RecordedRequest&)> onRequest;
};

TEST_F(PluginBootstrapTest, WithNothingToInstallItRecordsTheInstalledPluginsAndIsDone) {
  ASSERT_EQ(install("local-one", "content-resolver", false).status(),
            PluginInstallStatus::installed);
  // Nothing is served at /repo.json, yet the run succeeds: a repository not marked for
  // installation has its address saved but costs no error.
  serveCatalogue({{"/repo.json", false}});
  QList<int> progress;
  const auto result = run(&progress);
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.errors.isEmpty());
  EXPECT_EQ(result.failureReason, PluginBootstrapFailureReason::none);
  // With no package to install, progress goes straight from 24 to 100.
  EXPECT_EQ(progress, (QList<int>{8, 24, 100}));
  EXPECT_EQ(autoLoad(), QStringList{"local-one"});
  EXPECT_TRUE(PluginBootstrapService::isDone);
  EXPECT_EQ(await(settings().getSettingBool(PluginBootstrapService::bootstrappedKey)), true);
  EXPECT_EQ(await(PluginRepositoryService(settings()).getSavedRepositoryUrls()),
            QStringList{url("/repo.json")});

  // Clearing the flag imitates a new start of the app; checkAndCacheDone has to bring it back from
  // the stored setting.
  PluginBootstrapService::isDone = false;
  await(PluginBootstrapService::checkAndCacheDone(settings()));
  EXPECT_TRUE(PluginBootstrapService::isDone);
}

TEST_F(PluginBootstrapTest, AnUnreachableCatalogueEndsTheBootstrap) {
  // Nothing listens on the server's port once it is gone: a connection failure.
  const QString address = PluginBootstrapService::hostedCatalogueUrl;
  server.reset();
  PluginBootstrapService::hostedCatalogueUrl = address;
  auto offline = run();
  EXPECT_FALSE(offline.success);
  // A failed connection is reported as missing internet, whereas the HTTP 500 below is a failed
  // setup. The message shown is the same for both, so callers must tell them apart by the reason.
  EXPECT_EQ(offline.failureReason, PluginBootstrapFailureReason::noInternet);
  EXPECT_EQ(offline.errors,
            QStringList{"Could not reach the plugin catalogue. Check your connection."});

  LoopbackHttpServer failing(
      [](const RecordedRequest&) { return CannedResponse::text("no", 500); });
  PluginBootstrapService::hostedCatalogueUrl = QString::fromStdString(failing.url("/c.json"));
  auto broken = run();
  EXPECT_EQ(broken.failureReason, PluginBootstrapFailureReason::setupFailed);
  EXPECT_EQ(broken.errors, offline.errors);
  // Neither failure may mark the bootstrap as done.
  EXPECT_FALSE(PluginBootstrapService::isDone);
}

TEST_F(PluginBootstrapTest, InstallsTheMarkedRepositoriesRetryingAndHonouringAllowLists) {
  // Has to be stored before the run, which compares the allow-lists with it.
  await(settings().putSettingStr(QStringLiteral("countryCode"), QStringLiteral("US")));
  const auto radio = servePackage("radio", "1");
  const auto flaky = servePackage("flaky", "1");
  const auto words = servePackage("words", "1", "search-suggestion-provider");
  // Two 503 answers and then the package, which makes the three requests expected below.
  failuresLeft[flaky] = 2;
  serve("/repo.json",
        R"({"name": "Main", "plugins": [)" + entry("radio", "1", radio) + "," +
            entry("flaky", "1", flaky) + "," +
            entry("elsewhere", "1.0", "/pkg/elsewhere.cvx", R"(, "country_allowlist": ["de"])") +
            "," + entry("words", "1", words) + "]}");
  // /browse-only.json is not served, but it is not marked for installation either, so it must not
  // add an error.
  serveCatalogue({{"/repo.json", true}, {"/browse-only.json", false}});

  QList<int> progress;
  LogCapture log;
  const auto result = run(&progress);
  EXPECT_TRUE(result.success) << result.errors.join('\n').toStdString();
  EXPECT_EQ(hitsOf(flaky), 3);
  // The allow-list is applied before the download, so the skipped package is not even requested.
  // The list is given as "de" and logged as "DE", in the same case as the stored country.
  EXPECT_EQ(hitsOf("/pkg/elsewhere.cvx"), 0);
  EXPECT_TRUE(log.contains(QStringLiteral(
      "PluginBootstrap: Skipped by allowlist: elsewhere country=US allowlist=[DE]")));
  EXPECT_EQ(progress.first(), 8);
  EXPECT_EQ(progress.last(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(progress.contains(40));
  EXPECT_EQ(service->getLoadedPlugins().size(), 3);
  // Sorted because this checks which ids were recorded, not their order.
  auto ids = autoLoad();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (QStringList{"flaky", "radio", "words"}));

  // The default plug-ins follow the installation order.
  await(PluginBootstrapService::autoSelectPluginDefaults(*service, settings()));
  EXPECT_EQ(await(settings().getSettingStr(PluginBootstrapService::suggestionPluginKey)),
            QStringLiteral("words"));
  // Checks that some home plug-in was chosen, not which one.
  EXPECT_TRUE(await(settings().getSettingStr(PluginBootstrapService::homePluginKey)));
}

TEST_F(PluginBootstrapTest, AFailingRepositoryOrPackageCostsOneErrorEach) {
  // More failures than there are attempts, so the download fails for good.
  failuresLeft["/pkg/broken.cvx"] = 100;
  serve(
      "/repo.json",
      R"({"plugins": [)" + entry("broken", "1.0", "/pkg/broken.cvx") +
          R"(, {"id": "plain", "name": "Plain", "download_url": "http://cdn.example.test/p.cvx"}]})");
  serveCatalogue({{"/repo.json", true}, {"/missing.json", true}});
  const auto result = run();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.failureReason, PluginBootstrapFailureReason::setupFailed);
  // One error for the missing repository and one for each package. The repository's error comes
  // first although it stands second in the catalogue, because repositories are read before
  // packages are installed.
  ASSERT_EQ(result.errors.size(), 3);
  EXPECT_TRUE(result.errors[0].startsWith(QStringLiteral("Failed to load plugin repository: ")));
  EXPECT_EQ(result.errors[1], QStringLiteral("Could not install \"Plug-in broken\": HTTP 503"));
  // Plug-in code is not fetched over a connection without TLS.
  EXPECT_EQ(result.errors[2], QStringLiteral("Could not install \"Plain\": Refusing an address "
                                             "without TLS: http://cdn.example.test/p.cvx"));
  // The download is given up after three attempts.
  EXPECT_EQ(hitsOf("/pkg/broken.cvx"), 3);
  EXPECT_FALSE(PluginBootstrapService::isDone);
  // The ids are recorded for auto-load even though their installs failed.
  EXPECT_EQ(autoLoad(), (QStringList{"broken", "plain"}));
}

TEST_F(PluginBootstrapTest, SyncUpdatesOnlyToNewerVersionsAndReloadsLoadedPlugins) {
  // The native installer takes whole-number versions only.
  ASSERT_EQ(install("radio", "content-resolver", true, "10").status(),
            PluginInstallStatus::installed);
  ASSERT_EQ(install("quiet", "content-resolver", false, "1").status(),
            PluginInstallStatus::installed);
  ASSERT_EQ(install("future", "content-resolver", false, "1").status(),
            PluginInstallStatus::installed);
  // Radio is offered 9 while 10 is installed, quiet goes from 1 to 2, and future is offered 9
  // under another manifest version.
  const auto older = servePackage("radio", "9");
  const auto quietNew = servePackage("quiet", "2");
  const auto quietOther = servePackage("quiet", "3");
  const auto futureNew = servePackage("future", "9");
  // The entry for future is written out by hand because entry() fixes manifest_version at 1.
  serve("/a.json",
        R"({"plugins": [)" + entry("radio", "9", older) + "," + entry("quiet", "2", quietNew) +
            "," + R"({"id": "future", "version": "9", "manifest_version": 2, "download_url": ")" +
            server->url(futureNew) + R"("}]})");
  // An equal version later on does not replace the first offer.
  serve("/b.json", R"({"plugins": [)" + entry("quiet", "2", quietOther) + "]}");
  // Neither repository is marked for installation; the sync still takes updates from both.
  serveCatalogue({{"/a.json", false}, {"/b.json", false}});

  await(PluginBootstrapService::syncRepositoriesAndAutoUpdate(
      *service, PluginRepositoryService(settings()), settings()));
  EXPECT_EQ(hitsOf(older), 0);      // 10 is newer than 9
  EXPECT_EQ(hitsOf(futureNew), 0);  // another manifest version is never offered
  EXPECT_EQ(hitsOf(quietNew), 1);   // equal offers: the first repository's
  EXPECT_EQ(hitsOf(quietOther), 0);
  QString quietVersion;
  // Reads the version from the installed manifest, so it shows that the package was really
  // replaced and not merely fetched.
  for (const auto& info : await(service->getAvailablePlugins())) {
    if (info->manifest().id() == QStringLiteral("quiet")) quietVersion = info->manifest().version();
  }
  EXPECT_EQ(quietVersion, QStringLiteral("2"));
  EXPECT_TRUE(service->getLoadedPlugins().contains(QStringLiteral("radio")));
  // An update does not load a plug-in that was not loaded before, though its id is recorded for
  // auto-load.
  EXPECT_FALSE(service->getLoadedPlugins().contains(QStringLiteral("quiet")));
  EXPECT_TRUE(autoLoad().contains(QStringLiteral("quiet")));
  const auto lastSync = await(settings().getSettingStr(PluginBootstrapService::lastSyncKey));
  ASSERT_TRUE(lastSync);
  // The trailing Z marks the time as UTC, the form in which the test writes its own time below.
  EXPECT_TRUE(lastSync->endsWith(QLatin1Char('Z')));

  // Not due again within 30 minutes; a stored time in the future is not due either.
  const int before = hitsOf("/a.json");
  await(PluginBootstrapService::syncOnAppOpenIfDue(*service, PluginRepositoryService(settings()),
                                                   settings()));
  EXPECT_EQ(hitsOf("/a.json"), before);
  // Moves the last sync back 31 * 60 = 1860 seconds, just past the 30 minutes, so the next call
  // has to sync.
  await(settings().putSettingStr(
      PluginBootstrapService::lastSyncKey,
      QDateTime::currentDateTimeUtc().addSecs(-31 * 60).toString(Qt::ISODateWithMs)));
  await(PluginBootstrapService::syncOnAppOpenIfDue(*service, PluginRepositoryService(settings()),
                                                   settings()));
  EXPECT_EQ(hitsOf("/a.json"), before + 1);
}

TEST_F(PluginBootstrapTest, ASyncThatReadsNoRepositoryWritesNoSyncTime) {
  initialize();
  // Neither path is served, so both reads end in 404 and no repository is read.
  serveCatalogue({{"/gone-a.json", false}, {"/gone-b.json", false}});
  await(PluginBootstrapService::syncRepositoriesAndAutoUpdate(
      *service, PluginRepositoryService(settings()), settings()));
  EXPECT_FALSE(await(settings().getSettingStr(PluginBootstrapService::lastSyncKey)));
}

TEST_F(PluginBootstrapTest, WithoutASuggestionPluginNoDefaultIsChosen) {
  ASSERT_EQ(install("radio", "content-resolver", false).status(), PluginInstallStatus::installed);
  // Radio could serve as the home plug-in, but without a suggestion plug-in, stored or installed,
  // no key is written.
  await(PluginBootstrapService::autoSelectPluginDefaults(*service, settings()));
  EXPECT_FALSE(await(settings().getSettingStr(PluginBootstrapService::homePluginKey)));
  EXPECT_FALSE(await(settings().getSettingStr(PluginBootstrapService::searchPluginKey)));
  // A stored id is enough, even though no plug-in called "chosen" is installed. The remaining
  // defaults are then filled in and this one is kept.
  await(settings().putSettingStr(PluginBootstrapService::suggestionPluginKey,
                                 QStringLiteral("chosen")));
  await(PluginBootstrapService::autoSelectPluginDefaults(*service, settings()));
  EXPECT_EQ(await(settings().getSettingStr(PluginBootstrapService::homePluginKey)),
            QStringLiteral("radio"));
  EXPECT_EQ(await(settings().getSettingStr(PluginBootstrapService::suggestionPluginKey)),
            QStringLiteral("chosen"));
}

// The process's temporary folder moved elsewhere for as long as it lives.
class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const QString& folder)
      : had_(qEnvironmentVariableIsSet("TMPDIR")), before_(qgetenv("TMPDIR")) {
    // The old value was read in the initialisers, before this overwrites it. The variable belongs
    // to the whole process, so anything else that asks for the temporary folder is redirected too.
    qputenv("TMPDIR", folder.toUtf8());
  }
  ~TemporaryFolderOverride() {
    if (had_)
      qputenv("TMPDIR", before_);
    else
      qunsetenv("TMPDIR");
  }

 private:
  // Tells an unset variable from an empty one; qgetenv returns an empty array for both, and
  // restoring must not turn unset into empty.
  bool had_;
  QByteArray before_;
};

TEST_F(PluginBootstrapTest, PackagesWaitInAPrivateFolderThatIsRemovedAfterwards) {
  // The temporary folder of this test alone, looked at while a package is being fetched.
  const QString temp = q(dir.path() / "tmp");
  // Created before TMPDIR points at it, because packages are placed inside it.
  ASSERT_TRUE(QDir().mkpath(temp));
  const auto radio = servePackage("radio", "1");
  const auto quiet = servePackage("quiet", "2");
  // The package folders present at each package request, with their permissions.
  std::vector<std::vector<std::pair<QString, QFile::Permissions>>> seen;
  // Runs before the package is answered, so it catches the folder while the download is still
  // open. It captures locals of this test by reference.
  onRequest = [&](const RecordedRequest& r) {
    if (r.target != radio && r.target != quiet) return;
    auto& folders = seen.emplace_back();
    for (const QFileInfo& e : QDir(temp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (e.fileName().startsWith("corvane-package-"))
        folders.emplace_back(e.fileName(), e.permissions());
    }
  };
  {
    TemporaryFolderOverride moved(temp);
    serve("/repo.json", R"({"plugins": [)" + entry("radio", "1", radio) + "]}");
    serveCatalogue({{"/repo.json", true}});
    ASSERT_TRUE(run().success);
    // The sync's update takes the same road.
    ASSERT_EQ(install("quiet", "content-resolver", false, "1").status(),
              PluginInstallStatus::installed);
    // Replaces the repository file. Radio is offered again at its installed version 1, so the sync
    // fetches quiet alone.
    serve("/repo.json", R"({"plugins": [)" + entry("radio", "1", radio) + "," +
                            entry("quiet", "2", quiet) + "]}");
    await(PluginBootstrapService::syncRepositoriesAndAutoUpdate(
        *service, PluginRepositoryService(settings()), settings()));
  }
  // The hook refers to locals such as `seen` and must not outlive them.
  onRequest = {};

  // One request for radio during the bootstrap and one for quiet during the sync.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& folders : seen) {
    ASSERT_EQ(folders.size(), 1u);
    QFile::Permissions permissions = folders[0].second;
    // Qt reports the current user's rights in separate User bits beside the Owner bits. Without
    // them the comparison demands exactly mode 0700, with nothing for group or others.
    permissions &= ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(permissions, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Nothing of the packages is left behind.
  for (const QFileInfo& left : QDir(temp).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    EXPECT_FALSE(left.fileName().startsWith("corvane-package-")) << left.filePath().toStdString();
    // Also catches a package dropped directly into the temporary folder, outside a package folder.
    EXPECT_NE(left.suffix(), "cvx") << left.filePath().toStdString();
  }
}

}  // namespace
}  // namespace corvane::app::plugins
