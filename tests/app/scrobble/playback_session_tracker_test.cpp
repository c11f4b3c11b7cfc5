#include <gtest/gtest.h>

#include <QDateTime>
#include <vector>

#include "app/services/scrobble/playback_session_tracker.h"
#include "tests/app/db/db_test_support.h"

namespace corvane::app::scrobble {
namespace {

struct Song {
  QString id;
  qint64 seconds;
};

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { db::testing::app(); }

  void advance(int seconds) { now = now.addSecs(seconds); }

  QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  std::vector<QString> announced;
  std::vector<std::pair<QString, qint64>> scrobbled;
  PlaybackSessionTracker<Song> tracker{
      [](const Song& s) { return s.id; }, [](const Song& s) { return s.seconds; },
      [this](const Song& s) { announced.push_back(s.id); },
      [this](const Song& s, qint64 at) { scrobbled.emplace_back(s.id, at); },
      [this] { return now; }};
};

TEST(TrackerThreshold, HalfTheLengthRoundedUpAtMostFourMinutes) {
  const std::vector<std::pair<qint64, std::optional<qint64>>> cases = {
      {0, 30},    {-5, 30},   {1, std::nullopt}, {30, std::nullopt}, {31, 16},
      {200, 100}, {479, 240}, {481, 240},        {601, 240}};
  for (const auto& [duration, threshold] : cases) {
    EXPECT_EQ(PlaybackSessionTracker<Song>::thresholdSec(duration), threshold) << duration;
  }
}

TEST_F(TrackerTest, PlayedTimeCountsAcrossPausesAndReportsOnce) {
  const Song song{QStringLiteral("a"), 200};
  tracker.update(false, song);
  advance(5);
  tracker.update(true, song);  // the session starts here
  const qint64 started = now.toSecsSinceEpoch();
  advance(60);
  tracker.update(false, song);
  advance(500);  // paused time does not count
  tracker.update(true, song);
  advance(39);
  tracker.update(false, song);
  tracker.update(true, song);
  EXPECT_TRUE(scrobbled.empty());
  advance(1);
  tracker.onCompleted();
  ASSERT_EQ(scrobbled.size(), 1u);
  EXPECT_EQ(scrobbled[0], (std::pair<QString, qint64>{QStringLiteral("a"), started}));
  EXPECT_EQ(announced, std::vector<QString>{QStringLiteral("a")});
}

TEST_F(TrackerTest, TheThresholdTimerReportsWhilePlaying) {
  const Song song{QStringLiteral("short"), 31};
  tracker.update(true, song);
  advance(16);  // the timer, armed for 16 s of the fake clock, finds them played at once
  tracker.update(false, song);
  tracker.update(true, song);
  db::testing::drainEvents();
  EXPECT_EQ(scrobbled.size(), 1u);
  advance(100);
  tracker.update(false, song);
  tracker.update(true, song);
  db::testing::drainEvents();
  EXPECT_EQ(scrobbled.size(), 1u);  // once per session
}

TEST_F(TrackerTest, ASwitchReportsAFinishedTrackAndAnnouncesTheNextOnce) {
  tracker.update(true, Song{QStringLiteral("a"), 100});
  advance(50);
  tracker.update(true, Song{QStringLiteral("b"), 25});
  tracker.update(true, Song{QStringLiteral("b"), 25});
  advance(25);
  tracker.update(true, std::nullopt);
  EXPECT_EQ(scrobbled.size(), 1u);  // a reached its 50 s; b is too short to ever count
  EXPECT_EQ(announced, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(TrackerTest, ARepeatAfterCompletionCountsAgainWithoutANewNotice) {
  const Song song{QStringLiteral("a"), 0};  // unknown length: 30 s
  tracker.update(true, song);
  advance(30);
  tracker.onCompleted();
  tracker.update(true, song);
  advance(29);
  tracker.onCompleted();
  EXPECT_EQ(scrobbled.size(), 1u);
  tracker.update(true, song);
  advance(30);
  tracker.onCompleted();
  EXPECT_EQ(scrobbled.size(), 2u);
  EXPECT_EQ(announced.size(), 1u);
}

}  // namespace
}  // namespace corvane::app::scrobble
