#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "app/plugins/blocs/plugin_repository_cubit.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app/plugins/plugin_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;
using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

QString u(const LoopbackHttpServer& server, const char* path) {
  return QString::fromStdString(server.url(path));
}

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(RepositoryDocument, ReadsEntriesByTheirTextForms) {
  const auto repo = PluginRepositoryModel::fromJson(object(R"({
      "plugins": [{"id": "a", "version": 2, "manifest_version": 1,
                   "country_allowlist": ["in", " us ", "USA", "u-s", null],
                   "publisher": {"name": "Pub"}, "type": "x", "last_updated": 5},
                  {"name": "bare", "publisher": {}}],
      "generated_at": "2026-01-02T03:04:05Z", "schema_version": 3})"),
                                                    QStringLiteral("https://r"));
  EXPECT_EQ(repo.name, QStringLiteral("Unknown Repository"));
  EXPECT_EQ(repo.url, QStringLiteral("https://r"));
  ASSERT_EQ(repo.plugins.size(), 2);
  const auto& a = repo.plugins[0];
  EXPECT_EQ(a.version, QStringLiteral("2"));
  EXPECT_EQ(a.manifestVersion, QStringLiteral("1"));
  EXPECT_EQ(a.countryAllowlist, (QStringList{"IN", "US"}));
  EXPECT_EQ(a.publisherName, QStringLiteral("Pub"));
  EXPECT_FALSE(a.thumbnailUrl);
  EXPECT_EQ(repo.plugins[1].id, QString());
  EXPECT_FALSE(repo.plugins[1].publisherName);
  ASSERT_TRUE(repo.generatedAt);
  EXPECT_EQ(repo.generatedAt->toUTC().date().day(), 2);
  EXPECT_FALSE(
      PluginRepositoryModel::fromJson(object(R"({"generated_at": "soon"})"), {}).generatedAt);

  for (const char* bad :
       {R"({"plugins": {}})", R"({"plugins": [1]})",
        R"({"plugins": [{"country_allowlist": "US"}]})", R"({"plugins": [{"publisher": "me"}]})"}) {
    EXPECT_THROW(PluginRepositoryModel::fromJson(object(bad), {}), RepositoryFormatError) << bad;
  }
}

class PluginRepositoryTest : public PluginTest {
 protected:
  PluginRepositoryService repositories() const {
    return PluginRepositoryService(db::SettingsDAO(db));
  }
  std::optional<QString> stored() const {
    return await(db::SettingsDAO(db).getSettingStr(PluginRepositoryService::settingKey));
  }
};

TEST_F(PluginRepositoryTest, KeepsASortedListOfAbsoluteAddresses) {
  auto service = repositories();
  EXPECT_TRUE(await(service.getSavedRepositoryUrls()).isEmpty());
  EXPECT_EQ(
      await(service.ensureRepositoryUrls({"", "  ", "relative/path", "https://a.test/r.json#x"})),
      0);
  EXPECT_FALSE(stored());

  EXPECT_EQ(await(service.ensureRepositoryUrls(
                {" https://b.test/r.json ", "https://a.test/r.json", "https://b.test/r.json"})),
            2);
  EXPECT_EQ(stored(), QStringLiteral(R"(["https://a.test/r.json","https://b.test/r.json"])"));
  EXPECT_EQ(await(service.ensureRepositoryUrls({"https://a.test/r.json"})), 0);

  // Removal keeps the stored order and touches only the first equal address.
  await(db::SettingsDAO(db).putSettingStr(PluginRepositoryService::settingKey, R"(["z","y","z"])"));
  await(service.removeRepositoryUrl("z"));
  EXPECT_EQ(stored(), QStringLiteral(R"(["y","z"])"));
  await(service.removeRepositoryUrl("nowhere"));
  EXPECT_EQ(await(service.getSavedRepositoryUrls()), (QStringList{"y", "z"}));

  // A stored value that is no list reads as none, and the next addition starts afresh.
  await(db::SettingsDAO(db).putSettingStr(PluginRepositoryService::settingKey, "{}"));
  EXPECT_TRUE(await(service.getSavedRepositoryUrls()).isEmpty());
  EXPECT_EQ(await(service.ensureRepositoryUrls({"https://c.test"})), 1);
  EXPECT_EQ(stored(), QStringLiteral(R"(["https://c.test"])"));
}

TEST_F(PluginRepositoryTest, ConcurrentChangesFromSeveralInstancesAllLand) {
  auto one = repositories();
  auto two = repositories();
  auto a = SharedFuture<int>::start(one.ensureRepositoryUrls({"https://a.test"}));
  auto b = SharedFuture<int>::start(two.ensureRepositoryUrls({"https://b.test"}));
  auto c = SharedFuture<void>::start(one.removeRepositoryUrl("https://a.test"));
  await(a.get());
  await(b.get());
  await(c.get());
  EXPECT_EQ(await(one.getSavedRepositoryUrls()), QStringList{"https://b.test"});
}

TEST_F(PluginRepositoryTest, FetchesDocumentsAndNamesTheFailure) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/repo.json") {
      auto response = CannedResponse::text(R"({"name": "Main", "plugins": [{"id": "p"}]})");
      response.headers = {{"Content-Type", "application/json"}};
      return response;
    }
    if (r.target == "/list.json") return CannedResponse::text("[1, 2]");
    return CannedResponse::text("missing", 404);
  });
  auto service = repositories();
  const auto repo = await(service.fetchRepository(u(server, "/repo.json")));
  EXPECT_EQ(repo.name, QStringLiteral("Main"));
  EXPECT_EQ(repo.plugins.size(), 1);
  try {
    await(service.fetchRepository(u(server, "/nothing")));
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()),
              QStringLiteral("Failed to parse repository at ") + u(server, "/nothing") +
                  QStringLiteral(": Failed to fetch repository: HTTP 404"));
  }
  EXPECT_THROW(await(service.fetchRepository(u(server, "/list.json"))), std::runtime_error);
  EXPECT_THROW(await(service.fetchRepository(QStringLiteral("not an address"))),
               std::runtime_error);
  // Documents that name plug-in code are read only over TLS (or from this machine).
  try {
    await(service.fetchRepository(QStringLiteral("http://repo.example.test/r.json")));
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(
        QStringLiteral("Refusing an address without TLS: http://repo.example.test/r.json")))
        << e.what();
  }
}

TEST_F(PluginRepositoryTest, TheCubitListsReadableRepositoriesAndRefusesBadOnes) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/good.json") return CannedResponse::text(R"({"name": "Good"})");
    return CannedResponse::text("no", 404);
  });
  await(db::SettingsDAO(db).putSettingStr(
      PluginRepositoryService::settingKey,
      QString::fromUtf8(QJsonDocument(QJsonArray{u(server, "/good.json"), u(server, "/gone.json")})
                            .toJson(QJsonDocument::Compact))));
  PluginRepositoryCubit cubit(repositories());
  QList<PluginRepositoryState> states;
  auto listening = cubit.listen([&](const PluginRepositoryState& s) { states << s; });

  await(cubit.loadRepositories());
  ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
  ASSERT_TRUE(std::holds_alternative<PluginRepositoryLoaded>(states[1]));
  const auto& loaded = std::get<PluginRepositoryLoaded>(states[1]).repositories;
  ASSERT_EQ(loaded.size(), 1);
  EXPECT_EQ(loaded[0].name, QStringLiteral("Good"));

  states.clear();
  await(cubit.addRepository(u(server, "/bad.json")));
  ASSERT_TRUE(waitUntil([&] { return states.size() == 4; }));
  EXPECT_TRUE(std::holds_alternative<PluginRepositoryLoading>(states[0]));
  ASSERT_TRUE(std::holds_alternative<PluginRepositoryError>(states[1]));
  EXPECT_EQ(std::get<PluginRepositoryError>(states[1]).message,
            QStringLiteral("Invalid repository: Failed to parse repository at ") +
                u(server, "/bad.json") + QStringLiteral(": Failed to fetch repository: HTTP 404"));
  EXPECT_TRUE(std::holds_alternative<PluginRepositoryLoaded>(states[3]));
  EXPECT_EQ(await(repositories().getSavedRepositoryUrls()).size(), 2);
}

TEST_F(PluginRepositoryTest, HostedCatalogueAddressesJoinTheStoredList) {
  std::string catalogue = R"({"repositories": [{"url": "https://b.test/r", "install": true},
                                               {"url": "", "install": false},
                                               {"url": "https://a.test/r"}]})";
  LoopbackHttpServer server(
      [&](const RecordedRequest&) { return CannedResponse::text(catalogue); });
  PluginBootstrapService::hostedCatalogueUrl = u(server, "/CorvaneAudio/repositories.json");
  const auto entries = await(PluginBootstrapService::fetchHostedEntries());
  ASSERT_EQ(entries.size(), 2);
  EXPECT_TRUE(entries[0].install);
  EXPECT_FALSE(entries[1].install);

  LogCapture log;
  await(PluginBootstrapService::ensureHostedRepositoriesPresent(repositories()));
  EXPECT_TRUE(log.contains(QStringLiteral("PluginBootstrap: Persisted 2 hosted repositories")));
  EXPECT_EQ(await(repositories().getSavedRepositoryUrls()),
            (QStringList{"https://a.test/r", "https://b.test/r"}));

  catalogue = R"({"other": []})";
  try {
    await(PluginBootstrapService::fetchHostedEntries());
    FAIL();
  } catch (const RepositoryFormatError& e) {
    EXPECT_STREQ(e.what(), "Missing \"repositories\" key");
  }
  catalogue = R"({"repositories": [{"url": "x", "install": "yes"}]})";
  EXPECT_THROW(await(PluginBootstrapService::fetchHostedEntries()), RepositoryFormatError);
  // Failures never escape the start-up step.
  await(PluginBootstrapService::ensureHostedRepositoriesPresent(repositories()));
}

}  // namespace
}  // namespace corvane::app::plugins
