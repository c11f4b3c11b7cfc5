/*
 * Checks what DiscordService asks of its client for given playback updates and settings. The
 * fixture installs client functions that append to calls and sent, plus a clock read from now; a
 * test starts the service, feeds it updatePresence and looks at the newest record. The service's
 * state is static and shared by all tests, so it is reset before and after each one, and client
 * and clock go in before initialize. The last test covers the text helpers, which need no running
 * service.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <memory>

#include "app/bridge/generated/api.h"
#include "app/bridge/native_lib.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/discord/discord_service.h"
#include "tests/app/db/dao_fixture.h"

namespace corvane::app::discord {
namespace {

using db::testing::await;
using Activity = std::optional<bridge::DiscordActivity>;

// Runs once before the first test of the whole binary, not once per test. The application object
// is set up before the native library is started.
class NativeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    db::testing::app();
    app::testing::startNativeLibrary();
  }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// are started. GoogleTest owns the environment and deletes it, so nothing here may.
const auto* environment =
    ::testing::AddGlobalTestEnvironment(new NativeEnvironment);  // NOLINT

bridge::Artwork art(QString url, std::optional<QString> low = {}, std::optional<QString> high = {}) {
  return bridge::Artwork(std::move(url), std::move(low), std::move(high),
                         bridge::ImageLayout::square);
}

// By default a track has all that can be shown: an artist with a link, an album and an https
// cover. The album's link is deliberately not a web address, so that a test can see it left out.
bridge::Track track(QString id, QString title = QStringLiteral("Song"),
                    bridge::Artwork thumbnail = art(QStringLiteral("https://img/cover.jpg"))) {
  const QList<bridge::ArtistSummary> artists{
      bridge::ArtistSummary(QStringLiteral("a1"), QStringLiteral("Echo"), std::nullopt,
                            std::nullopt, QStringLiteral("https://artist"))};
  return bridge::Track(std::move(id), std::move(title),
                       bridge::SharedList<bridge::ArtistSummary>(artists),
                       bridge::AlbumSummary(QStringLiteral("al"), QStringLiteral("Album"),
                                            bridge::SharedList<bridge::ArtistSummary>(artists), std::nullopt, std::nullopt, std::nullopt,
                                            QStringLiteral("ftp://album")),
                       180000, std::move(thumbnail), QStringLiteral("https://track"), false,
                       std::nullopt);
}

// The service over a client that records what it is asked, a clock moved by hand and a real
// settings table.
class PresenceServiceTest : public db::testing::DaoTest {
 protected:
  // The reset comes before client and clock are installed, so that whatever it restores cannot
  // replace them.
  void SetUp() override {
    DaoTest::SetUp();
    db::DBProvider::db = db;
    DiscordService::resetForTesting();
    DiscordService::setClientForTesting(PresenceClient{
        [this](const QString& id) {
          // Recorded before the throw, so a failed start is in the list as well.
          calls.push_back("start " + id.toStdString());
          if (failStart) throw std::runtime_error("no client");
        },
        [this] { calls.push_back("stop"); },
        [this](const Activity& a) {
          // An empty activity is the request to clear. It goes into sent too, so sent.size()
          // counts clears along with activities.
          calls.push_back(a ? "activity" : "clear");
          sent.push_back(a);
        },
        [this] { calls.push_back("reconnect"); },
        // No status stream: the status changes only by what the service itself does.
        nullptr,
    });
    DiscordService::setClockForTesting([this] { return now; });
  }
  // The client functions and the clock capture this fixture, so the service has to be reset before
  // the fixture is destroyed.
  void TearDown() override {
    DiscordService::resetForTesting();
    DaoTest::TearDown();
  }
  // Writes the settings only if they differ from the defaults, so a plain start also covers a
  // database with no stored entry. The records are emptied at the end, and tests count from zero.
  void start(DiscordPresenceSettings settings = {}) {
    if (!(settings == DiscordPresenceSettings{})) {
      await(db::SettingsDAO(db).putSettingStr(DiscordPresenceSettings::settingKey,
                                              settings.toJson()));
    }
    await(DiscordService::initialize());
    // Starting with no track clears whatever an earlier run left shown.
    if (DiscordService::isRunningForTesting()) EXPECT_EQ(calls.back(), "clear");
    calls.clear();
    sent.clear();
  }
  // Valid only if the newest record is an activity: after a clear, or with nothing sent, there is
  // nothing to dereference.
  const bridge::DiscordActivity& last() const { return *sent.back(); }

  std::vector<std::string> calls;
  std::vector<Activity> sent;
  // In milliseconds. The service reads it through the clock function, so adding to it is all it
  // takes to let time pass.
  qint64 now = 1'700'000'000'000;
  bool failStart = false;
};

TEST_F(PresenceServiceTest, SteadyPlaybackSendsOnceAndASeekResends) {
  // This test does not use start(), which would empty the list. The exact comparison shows that
  // start-up makes one start and one clear, in that order, after the marker.
  calls.push_back("before");
  await(DiscordService::initialize());
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "before", "start " + presenceApplicationId.toStdString(), "clear"}));
  sent.clear();
  const auto t = track("p::1");
  DiscordService::updatePresence(t, true, 10'000, 180'000);
  ASSERT_EQ(sent.size(), 1u);
  const auto& a = last();
  EXPECT_EQ(a.kind(), bridge::DiscordActivityKind::listening);
  EXPECT_EQ(a.details(), "Song");
  EXPECT_EQ(a.detailsUrl(), "https://track");
  EXPECT_EQ(a.state(), "Echo");
  EXPECT_EQ(a.stateUrl(), "https://artist");
  EXPECT_EQ(a.largeImage(), "https://img/cover.jpg");
  EXPECT_EQ(a.largeText(), "Album");
  EXPECT_FALSE(a.largeUrl());  // not a web address
  EXPECT_EQ(a.smallImage(), "play");
  EXPECT_EQ(a.smallText(), "Playing");
  ASSERT_TRUE(a.progress());
  EXPECT_EQ(a.progress()->positionMs(), 10'000u);
  EXPECT_EQ(a.progress()->durationMs(), 180'000u);
  ASSERT_EQ(a.buttons()->size(), 1);
  EXPECT_EQ((*a.buttons())[0].label(), QStringLiteral("Get Corvane 🌸"));
  EXPECT_EQ((*a.buttons())[0].url(), presenceButtonUrl);

  // One second after a send at 10'000 the expected position is 11'000, which is what is reported,
  // so nothing is sent.
  now += 1000;
  DiscordService::updatePresence(t, true, 11'000, 180'000);
  EXPECT_EQ(sent.size(), 1u);
  // The expected position is now 12'000 and 13'000 is reported. A difference of 1000 ms is
  // tolerated.
  now += 1000;
  DiscordService::updatePresence(t, true, 13'000, 180'000);  // a jump of one second
  EXPECT_EQ(sent.size(), 1u);
  // From the previous update 14'000 is expected, from the last send 13'000. Either way 24'000 is
  // at least ten seconds off, and the activity is sent again with the new position.
  now += 1000;
  DiscordService::updatePresence(t, true, 24'000, 180'000);  // a seek of ten seconds
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(PresenceServiceTest, PausingShowsThePausedActivityOrHidesIt) {
  start();
  const auto t = track("p::1");
  DiscordService::updatePresence(t, true, 0, 180'000);
  // The clock has not moved, but a change between playing and paused is sent whatever the
  // position.
  DiscordService::updatePresence(t, false, 5'000, 180'000);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(last().smallImage(), "pause");
  EXPECT_EQ(last().smallText(), "Paused");
  EXPECT_FALSE(last().progress());

  // The track is still paused here, so the new setting has to act at once, without another
  // playback update.
  await(DiscordService::updateSettings(
      DiscordService::settings().value().copyWith({.whenPaused = DiscordPausedBehavior::hide})));
  EXPECT_EQ(calls.back(), "clear");
  DiscordService::updatePresence(t, true, 5'000, 180'000);
  EXPECT_EQ(calls.back(), "activity");
  DiscordService::updatePresence(t, false, 6'000, 180'000);
  EXPECT_EQ(calls.back(), "clear");
}

TEST_F(PresenceServiceTest, HideAfterDelayClearsFiveMinutesIntoAPauseAndResumingShowsAgain) {
  start();
  const auto t = track("p::1");
  DiscordService::updatePresence(t, true, 0, 180'000);
  DiscordService::updatePresence(t, false, 1'000, 180'000);
  // The default settings hide after a delay. The clock has not moved since the pause, so the whole
  // delay is left.
  EXPECT_EQ(DiscordService::pauseTimerRemainingForTesting(), DiscordService::pauseHideDelayMs);
  // The clock is moved along with the hand-fired timer, so that the pause is exactly as old as the
  // delay when the timer fires.
  now += DiscordService::pauseHideDelayMs;
  DiscordService::firePauseTimerForTesting();
  EXPECT_EQ(calls.back(), "clear");
  // A repeated paused update must not bring the activity back; the next one that is playing does.
  const auto count = sent.size();
  DiscordService::updatePresence(t, false, 1'000, 180'000);
  EXPECT_EQ(sent.size(), count);  // stays cleared
  DiscordService::updatePresence(t, true, 1'000, 180'000);
  EXPECT_EQ(calls.back(), "activity");
  EXPECT_EQ(last().smallImage(), "play");
}

TEST_F(PresenceServiceTest, WhatATrackShowsFollowsTheSettings) {
  DiscordPresenceSettings quiet;
  quiet.shareLocalFiles = false;
  quiet.showProgress = false;
  quiet.showLinks = false;
  start(quiet);
  // An activity is shown first, so that the local track after it has something to clear.
  DiscordService::updatePresence(track("p::2"), true, 0, 1000);
  ASSERT_EQ(calls.back(), "activity");
  // The "local::" prefix marks a local file, and sharing those is off, so the earlier activity is
  // removed and not left standing.
  DiscordService::updatePresence(track("local::abc"), true, 0, 1000);
  EXPECT_EQ(calls.back(), "clear");
  DiscordService::updatePresence(track("p::2"), true, 0, 1000);
  EXPECT_FALSE(last().progress());
  EXPECT_FALSE(last().detailsUrl());
  EXPECT_FALSE(last().stateUrl());

  // Only an https cover of at most 256 characters counts, the high variant first.
  await(DiscordService::updateSettings(DiscordPresenceSettings{}));
  // Without a usable cover the small image goes as well, while its text stays. A duration of 0
  // counts as unknown: progress is still sent, but with no duration.
  DiscordService::updatePresence(track("p::3", "Song", art("http://plain")), true, 0, 0);
  EXPECT_FALSE(last().largeImage());
  EXPECT_FALSE(last().smallImage());
  EXPECT_EQ(last().smallText(), "Playing");
  ASSERT_TRUE(last().progress());
  EXPECT_FALSE(last().progress()->durationMs());
  // 8 characters of scheme and 250 more make 258, two over the limit.
  const QString tooLong = "https://" + QString(250, 'x');
  DiscordService::updatePresence(
      track("p::4", "Song", art(tooLong, "https://low", "https://high")), true, 0, 0);
  EXPECT_EQ(last().largeImage(), "https://high");
  // An unusable high variant falls through to the low one; the main address is too long here, so
  // it cannot be the one chosen.
  DiscordService::updatePresence(track("p::5", "Song", art(tooLong, "https://low", "ftp://high")),
                                 true, 0, 0);
  EXPECT_EQ(last().largeImage(), "https://low");
}

TEST_F(PresenceServiceTest, SwitchingOffStopsAndForgetsAndSwitchingOnSendsAgain) {
  start();
  const auto t = track("p::1");
  DiscordService::updatePresence(t, true, 0, 180'000);
  const auto enabled = DiscordService::settings().value();
  await(DiscordService::updateSettings(enabled.copyWith({.enabled = false})));
  EXPECT_EQ(calls.back(), "stop");
  EXPECT_FALSE(DiscordService::status().value());
  EXPECT_FALSE(DiscordService::isRunningForTesting());
  // Nothing is sent while the service is off. It still has a track to show, though: switching on
  // below ends in an activity without a further update.
  DiscordService::updatePresence(t, true, 1'000, 180'000);
  EXPECT_EQ(calls.back(), "stop");

  await(DiscordService::updateSettings(enabled));
  // Guards the index below, where size() - 2 would wrap around on a shorter list.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "start " + presenceApplicationId.toStdString());
  EXPECT_EQ(calls.back(), "activity");
  // The new settings are also written to the database, in the same JSON form that toJson gives.
  EXPECT_EQ(await(db::SettingsDAO(db).getSettingStr(DiscordPresenceSettings::settingKey)),
            enabled.toJson());

  // Equal settings change nothing; a second initialize does nothing either.
  const auto before = calls.size();
  await(DiscordService::updateSettings(enabled));
  await(DiscordService::initialize());
  EXPECT_EQ(calls.size(), before);

  DiscordService::clearPresence();
  EXPECT_EQ(calls.back(), "clear");
  DiscordService::reconnect();
  EXPECT_EQ(calls.back(), "reconnect");
}

TEST_F(PresenceServiceTest, StoredSettingsAreReadAtStart) {
  DiscordPresenceSettings off;
  off.enabled = false;
  // The service stays stopped, so the check for a clear inside start() is skipped, and the empty
  // list below holds only because start() empties it; the stored value is what the last line
  // proves.
  start(off);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(DiscordService::settings().value(), off);
}

TEST_F(PresenceServiceTest, AFailedStartLeavesTheServiceStopped) {
  // Has to be set before start(), which makes the call that throws. The exception does not come
  // out of initialize; the service just ends up not running.
  failStart = true;
  start();
  EXPECT_FALSE(DiscordService::isRunningForTesting());
  DiscordService::updatePresence(track("p::1"), true, 0, 1000);
  EXPECT_TRUE(sent.empty());
}

// Arguments are the artist names, the album and the title for artistLine, and the album, the
// artist line and the title for albumLine.
TEST(PresenceTextTest, ArtistAndAlbumLinesDropRepeatsOfTheTitle) {
  // The all-digit name is dropped, and "echo " repeats "Echo" once case and outer spaces are
  // ignored.
  EXPECT_EQ(DiscordService::artistLine({"1999", "Echo", "echo "}, std::nullopt, "Song"), "Echo");
  // Punctuation and case do not count in the comparison, so "Song!" is a repeat of "song".
  EXPECT_EQ(DiscordService::artistLine({"Song!", "B"}, std::nullopt, "song"), "B");
  EXPECT_EQ(DiscordService::artistLine({"The Album", "C"}, QString("the album"), "x"), "C");
  // When no name is left the result is empty as an optional, not an empty string.
  EXPECT_EQ(DiscordService::artistLine({" ", "Song"}, std::nullopt, "Song"), std::nullopt);
  EXPECT_EQ(DiscordService::artistLine({"A", "B"}, std::nullopt, "T"), "A, B");

  // The endings "- Single" and "(EP)" are ignored when the album is compared with the title, but
  // "(Deluxe)" is not, so that album is still shown.
  EXPECT_EQ(DiscordService::albumLine(QString("Song - Single"), QString("Echo"), "Song"),
            std::nullopt);
  EXPECT_EQ(DiscordService::albumLine(QString("Song (EP)"), std::nullopt, "Song"), std::nullopt);
  EXPECT_EQ(DiscordService::albumLine(QString("Song (Deluxe)"), QString("Echo"), "Song"),
            "Song (Deluxe)");
  EXPECT_EQ(DiscordService::albumLine(QString(" Echo "), QString("Echo"), "Song"), std::nullopt);
  // An album made of punctuation alone has nothing to show.
  EXPECT_EQ(DiscordService::albumLine(QString("!!"), std::nullopt, "Song"), std::nullopt);
  EXPECT_EQ(DiscordService::albumLine(std::nullopt, std::nullopt, "Song"), std::nullopt);
  EXPECT_EQ(DiscordService::albumLine(QString(" Nice Album "), std::nullopt, "Song"),
            "Nice Album");
}

}  // namespace
}  // namespace corvane::app::discord
