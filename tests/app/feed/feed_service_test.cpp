/*
 * Runs the feed service against a loopback server and a temporary folder, then the connectivity
 * holder against a fake source and the system's own. A refresh yields items when it succeeds and
 * nothing when it is skipped or fails, so the tests also compare request counts, the cache file
 * and the log to tell these apart. Time comes from the fixture's clock, which a test moves by
 * hand.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInformation>
#include <QTest>

#include "app/blocs/internet_connectivity/connectivity_cubit.h"
#include "app/services/feed/feed_service.h"
#include "tests/app/db/db_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::feed {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;

constexpr char kFeed[] = R"({"items":[{"id":"a","title":"Hello"}]})";

class FeedServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { db::testing::app(); }

  // Each call builds a separate service over the same folder, which stands for a restart of the
  // app. The clock reads the fixture's `now` at the time of use, so moving it also affects
  // services already built.
  FeedService service() {
    return FeedService(QString::fromStdString(server.url("/CorvaneAudio/feed.json")),
                       db::testing::folderOf(dir), [this] { return now; });
  }
  // A missing or unreadable file gives an empty object, so the caller's comparison fails instead
  // of the helper.
  QJsonObject cacheFile() const {
    QFile f(db::testing::folderOf(dir) + QStringLiteral("/feed_cache.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

  corvane::testing::TempDir dir;
  LoopbackHttpServer server;
  QDateTime now = QDateTime::fromString(QStringLiteral("2025-06-01T12:00:00Z"), Qt::ISODate);
};

TEST_F(FeedServiceTest, FetchesCachesAndRevalidates) {
  // The handler answers 304 only when the request carries the tag it gave out, so a 304 proves
  // that the stored tag was sent back.
  server.set_handler([](const RecordedRequest& r) {
    if (r.header("If-None-Match") == std::optional<std::string>("\"v1\"")) {
      return CannedResponse{304, "Not Modified", {}, "", {}};
    }
    return CannedResponse{200, "OK", {{"ETag", "\"v1\""}}, kFeed, {}};
  });
  {
    // The scope ends the first service, so what the next one knows can only come from the file.
    FeedService feed = service();
    EXPECT_TRUE(await(feed.cached()).isEmpty());
    const auto fetched = await(feed.refresh());
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->first().id, QStringLiteral("a"));
  }
  EXPECT_EQ(cacheFile().value(QStringLiteral("etag")).toString(), QStringLiteral("\"v1\""));
  // isNull() is false for a missing key, so the file must hold an explicit null when the server
  // sent no such header.
  EXPECT_TRUE(cacheFile().value(QStringLiteral("lastModified")).isNull());

  // A new service reads the cache file; within six hours nothing is asked.
  FeedService feed = service();
  EXPECT_EQ(await(feed.cached()).size(), 1);
  // 5 h 59 min is one minute short of the limit, so the refresh yields nothing and the request
  // count stays at one.
  now = now.addSecs(5 * 3600 + 59 * 60);
  EXPECT_FALSE(await(feed.refresh()).has_value());
  EXPECT_EQ(server.requests().size(), 1u);

  // Forced: a conditional request; the 304 moves the time of the fetch.
  const auto revalidated = await(feed.refresh(true));
  ASSERT_TRUE(revalidated.has_value());
  // The 304 has no body; the one item returned comes from the cache.
  EXPECT_EQ(revalidated->size(), 1);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(cacheFile().value(QStringLiteral("fetchedAt")).toString(),
            now.toString(Qt::ISODateWithMs));

  // A clock moved far back makes the cache stale.
  now = now.addSecs(-7 * 3600);
  EXPECT_TRUE(await(feed.refresh()).has_value());
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(FeedServiceTest, FailuresLeaveTheCacheAsItWas) {
  server.set_handler([](const RecordedRequest&) { return CannedResponse::text(kFeed); });
  FeedService feed = service();
  ASSERT_TRUE(await(feed.refresh()).has_value());
  const QJsonObject before = cacheFile();

  // Capturing starts after the good fetch, so the count below covers just the three failures.
  db::testing::LogCapture log;
  // Three kinds of failure follow: valid JSON of the wrong shape, bytes that are not JSON, and an
  // error status. Each refresh is forced, since the fresh cache would otherwise keep the request
  // from being made.
  server.set_handler([](const RecordedRequest&) { return CannedResponse::text(R"({"items":3})"); });
  EXPECT_FALSE(await(feed.refresh(true)).has_value());
  server.set_handler([](const RecordedRequest&) { return CannedResponse::text("\xff\xfe", 200); });
  EXPECT_FALSE(await(feed.refresh(true)).has_value());
  server.set_handler([](const RecordedRequest&) { return CannedResponse::text("", 500); });
  EXPECT_FALSE(await(feed.refresh(true)).has_value());
  // The whole object is compared, so even the time of the fetch must not have moved.
  EXPECT_EQ(cacheFile(), before);
  EXPECT_EQ(await(feed.cached()).size(), 1);
  EXPECT_EQ(log.lines().filter(QStringLiteral("FeedService: Feed refresh failed: ")).size(), 3);
  EXPECT_TRUE(log.contains(QStringLiteral("FeedService: Feed refresh failed: Feed returned 500")));
}

TEST_F(FeedServiceTest, NotModifiedWithoutACacheIsAFailure) {
  // A 304 only makes sense with items to fall back on; with none it is reported like any other
  // unexpected status.
  server.set_handler([](const RecordedRequest&) {
    return CannedResponse{304, "Not Modified", {}, "", {}};
  });
  db::testing::LogCapture log;
  FeedService feed = service();
  EXPECT_FALSE(await(feed.refresh()).has_value());
  EXPECT_TRUE(log.contains(QStringLiteral("FeedService: Feed refresh failed: Feed returned 304")));
}

TEST_F(FeedServiceTest, OverlappingRefreshesShareOneRequest) {
  server.set_handler([](const RecordedRequest&) {
    auto slow = CannedResponse::text(kFeed);
    // The delay keeps the first request under way while the second refresh starts.
    slow.delay = std::chrono::milliseconds(200);
    return slow;
  });
  FeedService feed = service();
  auto first = feed.refresh();
  // Both refreshes start before either is awaited. Even a forced one joins the request in
  // progress, and both callers get the items.
  auto second = feed.refresh(true);
  EXPECT_TRUE(await(std::move(first)).has_value());
  EXPECT_TRUE(await(std::move(second)).has_value());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FeedServiceTest, AFileSourceIsReadEveryTimeAndNeverCached) {
  const QString path = db::testing::folderOf(dir) + QStringLiteral("/local_feed.json");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(kFeed);
  // Closing flushes the text to disk before the service reads it.
  f.close();
  FeedService feed(path, db::testing::folderOf(dir));
  EXPECT_TRUE(feed._isFile());
  // For a file source cached() already delivers the items, with no refresh before it.
  EXPECT_EQ(await(feed.cached()).size(), 1);
  EXPECT_EQ(await(feed.refresh()).value().size(), 1);
  EXPECT_FALSE(QFile::exists(db::testing::folderOf(dir) + QStringLiteral("/feed_cache.json")));
}

// Emits the service's signal on demand, so a test decides what the system reports.
class FakeConnectivity : public platform::ConnectivityService {
 public:
  void report(QStringList kinds) { Q_EMIT reported(kinds); }
};

TEST(ConnectivityCubitTest, LinksThatCountAndRepeatedReports) {
  db::testing::app();
  FakeConnectivity system;
  ConnectivityCubit cubit(&system);
  EXPECT_EQ(cubit.state(), ConnectivityState::disconnected);
  db::testing::LogCapture log;
  // One link that counts is enough, so vpn beside none is connected, while "other" alone or an
  // empty list is not. The second vpn report repeats the first to show that it is not logged
  // again.
  const std::vector<std::pair<QStringList, ConnectivityState>> reports = {
      {{QStringLiteral("other")}, ConnectivityState::disconnected},
      {{QStringLiteral("vpn"), QStringLiteral("none")}, ConnectivityState::connected},
      {{QStringLiteral("vpn"), QStringLiteral("none")}, ConnectivityState::connected},
      {{}, ConnectivityState::disconnected},
      {{QStringLiteral("wifi")}, ConnectivityState::connected}};
  for (const auto& [kinds, state] : reports) {
    system.report(kinds);
    EXPECT_EQ(cubit.state(), state) << kinds.join(u',').toStdString();
  }
  // Five reports leave four lines. The first is logged although the state was already
  // disconnected, since nothing had been reported before it.
  EXPECT_EQ(log.lines(),
            (QStringList{QStringLiteral("ConnectivityCubit: Disconnected from network: [other]"),
                         QStringLiteral("ConnectivityCubit: Connected to network: [vpn, none]"),
                         QStringLiteral("ConnectivityCubit: Disconnected from network: []"),
                         QStringLiteral("ConnectivityCubit: Connected to network: [wifi]")}));
  // After close() reports no longer change the state.
  cubit.close();
  system.report({QStringLiteral("none")});
  EXPECT_EQ(cubit.state(), ConnectivityState::connected);
}

// The system's own reports reach the holder whatever network monitor the machine has, and a
// machine without one, or one that cannot tell yet, is not taken for offline.
TEST(ConnectivityCubitTest, TheSystemReportsAStateEvenWithoutANetworkMonitor) {
  db::testing::app();
  ConnectivityCubit cubit(platform::ConnectivityService::system());
  bool reported = false;
  // The holder is the connection's context object, so the lambda, which refers to a local
  // variable, is disconnected when the holder goes.
  QObject::connect(platform::ConnectivityService::system(),
                   &platform::ConnectivityService::reported, &cubit,
                   [&reported](const QStringList&) { reported = true; });
  ASSERT_TRUE(app::testing::waitUntil([&] { return reported; }));
  // instance() is null when no network backend is loaded; that case and unknown reachability must
  // both count as connected.
  const QNetworkInformation* info = QNetworkInformation::instance();
  if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown) {
    EXPECT_EQ(cubit.state(), ConnectivityState::connected);
  }
  cubit.close();
}

}  // namespace
}  // namespace corvane::app::feed
