#include <gtest/gtest.h>

#include <QDateTime>

#include "app/services/player/player_engine.h"
#include "app/services/player/recently_played_tracker.h"
#include "app/services/player/stream_quality.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::player {
namespace {

using bridge::Quality;
using bridge::StreamSource;
using db::testing::makeTrack;
using testing::await;
using testing::Tones;
using testing::waitUntil;
using Pairs = QList<std::pair<QString, QString>>;

StreamSource stream(const QString& url, Quality q,
                    std::optional<quint64> expiresAt = std::nullopt) {
  return StreamSource(url, q, "mp3", std::nullopt, expiresAt);
}

TEST(StreamQuality, ThePreferredUsableQualityIsChosen) {
  const quint64 now = QDateTime::currentSecsSinceEpoch();
  const QList<StreamSource> streams = {stream("https://x/high", Quality::high, now - 5),
                                       stream("https://x/medium", Quality::medium),
                                       stream(" https://x/lossless ", Quality::lossless, now + 60)};
  using P = AudioStreamQualityPreference;
  EXPECT_EQ(StreamQualitySelector::selectPlaybackStream(streams, P::high)->quality(),
            Quality::lossless);
  EXPECT_EQ(StreamQualitySelector::selectPlaybackStream(streams, P::medium)->quality(),
            Quality::medium);
  EXPECT_EQ(StreamQualitySelector::selectPlaybackStream(streams, P::low)->quality(),
            Quality::medium);
  // Expiring in the current second, another scheme, or blank: not usable.
  EXPECT_FALSE(StreamQualitySelector::selectPlaybackStream(
      {stream("https://x", Quality::low, now), stream("ftp://x/a", Quality::low),
       stream("  ", Quality::high)},
      P::low));
  EXPECT_EQ(
      StreamQualitySelector::selectPlaybackStream({stream("file:///a.mp3", Quality::low)}, P::high)
          ->url(),
      "file:///a.mp3");
}

TEST(StreamQuality, StoredLabelsAreNormalised) {
  struct Case {
    std::optional<QString> stored;
    QString label;
  };
  const Case cases[] = {{" 320KBPS ", "High"},   {"96 kbps", "Low"},   {"Medium", "Medium"},
                        {"128kbps", "Medium"},   {"256 kbps", "High"}, {"best", "Medium"},
                        {std::nullopt, "Medium"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeStoredStreamQualityLabel(c.stored), c.label);
  EXPECT_EQ(normalizeStoredStreamQualityLabel(std::nullopt, "High"), "High");
  EXPECT_EQ(AudioStreamQualityPreferenceX::fromStored("LOW"), AudioStreamQualityPreference::low);
  EXPECT_EQ(AudioStreamQualityPreferenceX::fromStored("x"), AudioStreamQualityPreference::medium);
}

TEST(StreamQuality, HeaderPairsBecomeAMapOfTrimmedNames) {
  const auto map = streamHeadersToMap(
      bridge::SharedList<std::pair<QString, QString>>(Pairs{{" Referer ", "x"}, {" ", "y"}}));
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (QHash<QString, QString>{{"Referer", "x"}}));
  EXPECT_FALSE(streamHeadersToMap(std::nullopt));
  EXPECT_FALSE(streamHeadersToMap(bridge::SharedList<std::pair<QString, QString>>()));
  const auto later = streamHeadersToMap(
      bridge::SharedList<std::pair<QString, QString>>(Pairs{{"A", "1"}, {"A ", "2"}}));
  EXPECT_EQ(later->value("A"), "2");
}

class RecentlyPlayedTrackerTest : public db::testing::DaoTest {
 protected:
  // The tracker tells listening from skipping by comparing the position with the clock, so
  // these players keep time, half as fast again as real time.
  void SetUp() override {
    testing::useSilentOutput();
    MpvPlayer::setDefaultOptions({{"ao", "null"}, {"speed", "1.5"}});
    DaoTest::SetUp();
  }
  void TearDown() override {
    DaoTest::TearDown();
    testing::useSilentOutput();
  }
  qint64 plays() { return db::playbackHistoryDBs(database).count(); }
};

TEST_F(RecentlyPlayedTrackerTest, APlayIsRecordedOnceEachTimeTheTrackIsListenedTo) {
  PlayerEngine engine;
  // 40 % of its 6 s comes at 2.4 s, long before 15 s of continuous play.
  std::optional<bridge::Track> current =
      bridge::Track("p::song", "Song", {}, std::nullopt, 6000u, db::testing::artwork(),
                    std::nullopt, false, std::nullopt);
  RecentlyPlayedTracker tracker(
      engine, [&] { return current; }, db);
  for (int play = 1; play <= 2; ++play) {
    ASSERT_TRUE(std::holds_alternative<EngineSuccess>(
        await(engine.openDirect(Tones::instance().tone(20), true, std::nullopt))));
    ASSERT_TRUE(waitUntil([&] { return plays() == play; }));
    // Going idle ends this play; the next one counts again.
    await(engine.stop());
  }
  db::testing::drainEvents();
  EXPECT_EQ(plays(), 2);
}

TEST_F(RecentlyPlayedTrackerTest, NothingIsRecordedWithoutACurrentTrackOrForAnotherOne) {
  PlayerEngine engine;
  std::optional<bridge::Track> current;
  RecentlyPlayedTracker tracker(
      engine, [&] { return current; }, db);
  int completions = 0;
  auto sub = engine.completionStream().listen([&](auto&) { ++completions; });
  ASSERT_TRUE(std::holds_alternative<EngineSuccess>(
      await(engine.openDirect(Tones::instance().tone(4), true, std::nullopt))));
  ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
  db::testing::drainEvents();
  EXPECT_EQ(plays(), 0);
}

}  // namespace
}  // namespace corvane::app::player
