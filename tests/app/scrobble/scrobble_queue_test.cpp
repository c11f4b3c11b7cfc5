#include <gtest/gtest.h>

#include <QJsonArray>
#include <QThread>

#include "app/services/scrobble/scrobble_queue.h"
#include "tests/app/scrobble/scrobble_test_support.h"
#include "tests/support/gate.h"

namespace corvane::app::scrobble::testing {
namespace {

ScrobbleTrack numberedPlay(int n) {
  return ScrobbleTrack::create(QStringLiteral("Artist"), QStringLiteral("Song %1").arg(n),
                               1700000000 + n);
}

class ScrobbleQueueTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    cache = db::CacheDAO(db);
    queue_ = std::make_unique<ScrobbleQueue>(cache, LastFmProvider{});
    signIn(server);
    server.set_handler(
        [this](const RecordedRequest&) { return CannedResponse::text(answer, status); });
  }
  void TearDown() override {
    if (queue_) queue().dispose();
    queue_.reset();
    LastFmAPI::clearAll();
    DaoTest::TearDown();
  }

  // Runs the event loop until the queue has stopped sending for a while.
  void settle() {
    int quiet = 0;
    for (int i = 0; i < 1000 && quiet < 30; ++i) {
      const auto before = server.requests().size();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(5);
      const bool busy =
          queue().status().phase == ScrobblePhase::sending || server.requests().size() != before;
      quiet = busy ? 0 : quiet + 1;
    }
  }
  std::vector<int> batchSizes() const {
    std::vector<int> sizes;
    for (const auto& r : server.requests()) {
      int n = 0;
      for (const auto& [k, v] : paramsOf(r)) n += k.startsWith(QStringLiteral("track["));
      sizes.push_back(n);
    }
    return sizes;
  }
  QStringList keys() {
    QStringList out;
    for (const auto& e : await(cache.getCacheByPrefix(ScrobbleQueue::keyPrefix))) out << e.key;
    return out;
  }

  LoopbackHttpServer server;
  std::string answer = "{}";
  int status = 200;
  db::CacheDAO cache{db::DbFuture()};
  std::unique_ptr<ScrobbleQueue> queue_;
  ScrobbleQueue& queue() { return *queue_; }
};

TEST_F(ScrobbleQueueTest, PlaysAreKeptUnderTimeAndEnqueueOrder) {
  LastFmAPI::isAuthenticated = false;  // only collect
  await(
      queue().enqueue(ScrobbleTrack::create(QStringLiteral("A"), QStringLiteral("T"), 1700000000)));
  await(
      queue().enqueue(ScrobbleTrack::create(QStringLiteral("A"), QStringLiteral("T"), 1700000000)));
  EXPECT_EQ(keys(), (QStringList{QStringLiteral("scrobbleq:lastfm:001700000000-000000"),
                                 QStringLiteral("scrobbleq:lastfm:001700000000-000001")}));
  EXPECT_EQ(queue().status().pending, 2);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ScrobbleQueueTest, SendsOldestFirstInBatchesOfFifty) {
  LastFmAPI::isAuthenticated = false;
  for (int i = 119; i >= 0; --i) await(queue().enqueue(numberedPlay(i)));
  LastFmAPI::isAuthenticated = true;
  queue().kick();
  settle();
  EXPECT_EQ(batchSizes(), (std::vector<int>{50, 50, 20}));
  EXPECT_EQ(paramsOf(server.requests()[0]).at(QStringLiteral("track[0]")),
            QStringLiteral("Song 0"));
  EXPECT_EQ(queue().status().phase, ScrobblePhase::idle);
  EXPECT_EQ(queue().status().pending, 0);
  EXPECT_EQ(queue().status().lastTrack, QStringLiteral("Song 119 · Artist"));
  EXPECT_TRUE(queue().status().lastSuccessAt.has_value());
}

TEST(ScrobbleRetry, DelaysDoubleFromFifteenSecondsToHalfAnHour) {
  const std::vector<int> expected = {15, 30, 60, 120, 240, 480, 960, 1800, 1800, 1800};
  for (int n = 0; n < static_cast<int>(expected.size()); ++n) {
    EXPECT_EQ(ScrobbleQueue::retryDelay(n).count(), expected[n]) << n;
  }
}

TEST_F(ScrobbleQueueTest, NetworkTroubleKeepsTheBatchAndArmsARetry) {
  status = 503;
  await(queue().enqueue(numberedPlay(1)));
  settle();
  EXPECT_EQ(queue().status().phase, ScrobblePhase::retrying);
  EXPECT_EQ(queue().status().issue, ScrobbleIssue::network);
  ASSERT_TRUE(queue().status().nextRetryAt.has_value());
  const qint64 firstDelay = QDateTime::currentDateTime().secsTo(*queue().status().nextRetryAt);
  EXPECT_GE(firstDelay, 14);
  EXPECT_LE(firstDelay, 15);
  EXPECT_EQ(keys().size(), 1);

  status = 200;
  queue().kick();
  settle();
  EXPECT_EQ(queue().status().phase, ScrobblePhase::idle);
  EXPECT_FALSE(queue().status().nextRetryAt.has_value());
  EXPECT_FALSE(queue().status().issue.has_value());
  EXPECT_TRUE(keys().isEmpty());
}

TEST_F(ScrobbleQueueTest, RefusedCredentialsPauseUntilKicked) {
  status = 403;
  answer = R"({"error":9,"message":"Invalid session key"})";
  await(queue().enqueue(numberedPlay(1)));
  settle();
  EXPECT_EQ(queue().status().phase, ScrobblePhase::authPaused);
  EXPECT_EQ(queue().status().issue, ScrobbleIssue::auth);
  const auto sent = server.requests().size();

  status = 200;
  answer = "{}";
  await(queue().enqueue(numberedPlay(2)));
  settle();
  EXPECT_EQ(server.requests().size(), sent);
  EXPECT_EQ(queue().status().pending, 2);

  await(queue().clear());  // clearing while paused stays paused
  EXPECT_EQ(queue().status().phase, ScrobblePhase::authPaused);
  EXPECT_EQ(queue().status().issue, ScrobbleIssue::auth);

  await(queue().enqueue(numberedPlay(3)));
  queue().kick();
  settle();
  EXPECT_EQ(server.requests().size(), sent + 1);
  EXPECT_EQ(queue().status().phase, ScrobblePhase::idle);
}

TEST_F(ScrobbleQueueTest, AQueueDroppedWhileItsBatchIsSentIsNotTouchedWhenTheAnswerComes) {
  corvane::testing::Gate gate;
  server.set_handler([&gate](const RecordedRequest&) {
    gate.pass();
    return CannedResponse::text("{}", 200);
  });
  plugins::startDetached(queue().enqueue(numberedPlay(1)));
  ASSERT_TRUE(app::testing::waitUntil([&] { return server.requests().size() == 1; }));
  queue_.reset();  // the owner goes, as the Last.fm holder does at quit
  gate.open();
  // The answer and the queue's next steps land on nothing; the sanitizer build tells if they
  // touch the queue.
  app::testing::runEventsFor(300);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ScrobbleQueueTest, RejectedBatchesAndUnreadableEntriesAreDropped) {
  LastFmAPI::isAuthenticated = false;
  await(cache.putCache(ScrobbleQueue::keyPrefix + QStringLiteral("000000000001-000000"),
                       QStringLiteral("not json")));
  await(queue().enqueue(numberedPlay(1)));
  await(queue().enqueue(numberedPlay(2)));
  LastFmAPI::isAuthenticated = true;
  answer = R"({"error":6,"message":"Invalid parameters"})";
  queue().kick();
  settle();
  EXPECT_EQ(batchSizes(), std::vector<int>{2});
  EXPECT_TRUE(keys().isEmpty());
  EXPECT_EQ(queue().status().issue, ScrobbleIssue::rejected);
  EXPECT_EQ(queue().status().rejectedCount, 2);
}

TEST_F(ScrobbleQueueTest, AFlushKeepsOnlyTheNewestFiveThousand) {
  LastFmAPI::isAuthenticated = false;
  db::CacheBatch batch;
  for (int i = 0; i < 5003; ++i) {
    batch.append(
        {ScrobbleQueue::keyPrefix + QStringLiteral("%1-000000").arg(i, 12, 10, QLatin1Char('0')),
         {numberedPlay(i).toJson(), std::nullopt}});
  }
  await(cache.putCacheBatch(batch));
  await(queue().flush());
  const QStringList left = keys();
  ASSERT_EQ(left.size(), 5000);
  EXPECT_TRUE(left.first().endsWith(QStringLiteral("000000000003-000000")));
}

TEST_F(ScrobbleQueueTest, TheOlderStorageIsMovedOnce) {
  LastFmAPI::isAuthenticated = false;
  for (const QString& untouched : {QStringLiteral("null"), QString()}) {
    await(cache.putCache(ScrobbleQueue::legacyKey, untouched));
    await(queue().migrateLegacy());
    EXPECT_EQ(await(cache.getCacheValue(ScrobbleQueue::legacyKey)), untouched);
  }
  QJsonArray old{numberedPlay(1).toMap(), numberedPlay(2).toMap(),
                 QJsonValue(QStringLiteral("broken")), numberedPlay(3).toMap()};
  await(cache.putCache(ScrobbleQueue::legacyKey,
                       QString::fromUtf8(QJsonDocument(old).toJson(QJsonDocument::Compact))));
  db::testing::LogCapture log;
  await(queue().migrateLegacy());
  EXPECT_EQ(keys(), (QStringList{QStringLiteral("scrobbleq:lastfm:001700000001-m00000"),
                                 QStringLiteral("scrobbleq:lastfm:001700000002-m00001")}));
  EXPECT_EQ(await(cache.getCacheValue(ScrobbleQueue::legacyKey)), QStringLiteral("null"));
  EXPECT_EQ(log.lines().filter(QStringLiteral("Legacy scrobble cache unreadable: ")).size(), 1);
}

}  // namespace
}  // namespace corvane::app::scrobble::testing
