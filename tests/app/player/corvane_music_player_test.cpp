/*
 * Runs a complete CorvaneMusicPlayer on a test database, with an audio session the tests steer by
 * hand, and checks what a listener would notice: the current item, the engine's state, the
 * snackbar and the stored queue. Tracks that must really sound are recorded beforehand as
 * downloads of generated tones, while tests about queue handling alone use bare tracks without
 * audio. The player is built after that preparation, since it reads the database when it starts.
 * Futures are finished with await; effects that come from the engine or from a timer are polled
 * with waitUntil.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/core/models/playlist.h"
#include "app/core/services/snackbar_service.h"
#include "app/services/bootstrap.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::player {
namespace {

using namespace std::chrono_literals;
using bridge::Track;
using db::testing::makeTrack;
using testing::await;
using testing::LogCapture;
using testing::Tones;
using testing::waitUntil;

// The player holds a pointer to the session and its messages end up in the messenger, so it is
// declared last and destroyed first. TearDown resets it earlier still, because the database is
// closed down by the base class.
class CorvaneMusicPlayerTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    // Comes first, so that it is in force before a test builds its player.
    testing::useSilentOutput();
    DaoTest::SetUp();
    host = std::make_unique<QWidget>();
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    // The key is reached statically and not through the fixture, so TearDown has to put nullptr
    // back. Otherwise it would go on pointing at a messenger that is destroyed with the test.
    SnackbarService::messengerKey().attach(messenger.get());
    session.grantFocus = true;
  }
  void TearDown() override {
    // The pointer is null if a test failed before makePlayer. Otherwise playback is stopped and
    // awaited while the database is still there, and the player is gone before DaoTest::TearDown
    // runs.
    if (player) await(player->stop());
    player.reset();
    SnackbarService::messengerKey().attach(nullptr);
    DaoTest::TearDown();
  }

  // A track whose audio is a downloaded tone file of that many seconds.
  Track downloaded(const QString& id, int seconds = 2) {
    const Track track = makeTrack(id, "Song " + id);
    db::TrackDAO tracks(db);
    db::DownloadDAO downloads(db, tracks, db::PlaylistDAO(db, tracks));
    // The second argument grows with the length, so 2, 3 and 4 seconds ask for 302, 303 and 304.
    // Two tracks of equal length ask for the same tone and differ only in their records.
    const QFileInfo info(Tones::instance().tone(seconds, 300 + seconds));
    // Awaited, so the record is in the database before any player looks for the track.
    await(downloads.putDownloadRecord(info.fileName(), info.absolutePath(), std::nullopt, track));
    return track;
  }
  // Builds the player on the fixture's database and session and returns once the stored session
  // has been restored. Whatever a test stores beforehand is therefore what the player starts from,
  // and calling this again after a reset plays the part of a program restart.
  void makePlayer() {
    player =
        std::make_unique<CorvaneMusicPlayer>(CorvaneMusicPlayer::Options{db, nullptr, &session});
    app::showPlayerMessages(player->messages());
    await(player->sessionRestored());
  }
  // An empty string stands for no snackbar, so a comparison with an expected message fails
  // normally instead of following a null pointer.
  QString snackbar() const {
    auto* s = messenger->currentSnackbar();
    return s ? s->message() : QString();
  }
  QString currentId() const { return player->currentMedia().id(); }

  AudioSession session;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
  std::unique_ptr<CorvaneMusicPlayer> player;
};

TEST_F(CorvaneMusicPlayerTest, PlaysAPlaylistFromEndToEndHandingOverToPreloadedTracks) {
  const QList<Track> tracks = {downloaded("p::1", 2), downloaded("p::2", 3), downloaded("p::3", 4)};
  makePlayer();
  QStringList shown;
  // An item can be published again for the same track, so only a change of id is noted. The list
  // then gives the order in which the tracks came up.
  auto sub = player->mediaItem.listen([&](const auto& item) {
    if (item && (shown.isEmpty() || shown.last() != item->id)) shown << item->id;
  });
  LogCapture log;
  await(player->loadPlaylist(app::Playlist(tracks, "Album", PlaylistType::album), true));
  EXPECT_EQ(player->queueTitle().value(), "Album");
  // The last id alone would already match while the third track is still playing; together with
  // the idle engine it marks the end of the whole playlist.
  ASSERT_TRUE(waitUntil(
      [&] { return currentId() == "p::3" && player->engine().state() == EngineState::idle; }));
  EXPECT_EQ(shown, (QStringList{"p::1", "p::2", "p::3"}));
  // Three tracks have two successors, so p::2 and p::3 are preloaded once each, and nothing is
  // preloaded for the first track or after the last.
  EXPECT_EQ(log.lines().filter("PlayerEngine: Preloaded next track: ").size(), 2);
  EXPECT_TRUE(log.lines().filter("Engine error").isEmpty()) << log.lines().join("\n").toStdString();
  EXPECT_FALSE(player->trackLoading().value());
  EXPECT_EQ(player->playbackState.value().processingState, AudioProcessingState::idle);
}

TEST_F(CorvaneMusicPlayerTest, ANewerRequestCancelsTheOneStillLoading) {
  // Thirty seconds is long enough that no track ends by itself and moves the queue on during the
  // test.
  const QList<Track> tracks = {downloaded("p::1", 30), downloaded("p::2", 30),
                               downloaded("p::3", 30)};
  makePlayer();
  await(player->loadPlaylist(app::Playlist(tracks, "Q", PlaylistType::album), false));
  LogCapture log;
  // Both skips are issued before either is awaited. That way the second arrives while p::2 is
  // still loading; an await in between would let the first finish and leave nothing to cancel.
  auto first = player->skipToQueueItem(1);
  auto second = player->skipToQueueItem(2);
  await(std::move(first));
  await(std::move(second));
  EXPECT_TRUE(log.contains("CorvaneMusicPlayer: Track load cancelled: Song p::2"));
  ASSERT_TRUE(waitUntil([&] { return player->engine().playing(); }));
  EXPECT_EQ(currentId(), "p::3");
  // Being overtaken by a newer request does not count as a playback failure, so no error may be
  // left behind for the user or for a retry.
  EXPECT_EQ(player->errorHandler().currentError().value(), std::nullopt);
}

TEST_F(CorvaneMusicPlayerTest, GivingUpOnATrackStillLoadingClearsTheLoadingState) {
  const Track track = downloaded("p::1", 30);
  struct Case {
    const char* name;
    std::function<void(CorvaneMusicPlayer&)> giveUp;
  };
  // The circuit breaker's callback is invoked directly, which spares the test a series of real
  // failures. The skip runs past the end because the queue below holds a single track.
  const Case cases[] = {
      {"stop", [](CorvaneMusicPlayer& p) { await(p.stop()); }},
      {"circuit breaker", [](CorvaneMusicPlayer& p) { p.errorHandler().onCircuitBreak(); }},
      {"skip past the end", [](CorvaneMusicPlayer& p) { await(p.skipToNext()); }},
  };
  makePlayer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Deliberately not awaited: the loading flag is already set when the call returns, and the
    // load is still under way when giveUp interrupts it.
    auto loading = player->updateQueueTracks({track});
    ASSERT_TRUE(player->trackLoading().value());
    c.giveUp(*player);
    await(std::move(loading));
    EXPECT_FALSE(player->trackLoading().value());
    ASSERT_TRUE(waitUntil([&] { return player->engine().state() == EngineState::idle; }));
    // Asked a second time after the engine has settled, because a late step of the abandoned load
    // could switch the flag on again.
    EXPECT_FALSE(player->trackLoading().value());
  }
}

TEST_F(CorvaneMusicPlayerTest, WithACrossfadeTheLastTrackStillPlaysToItsEnd) {
  const Track track = downloaded("p::1", 2);
  makePlayer();
  // A 60-second window is longer than the 2-second track, so playback is inside it from the start.
  // An end signalled by the window alone would cut the track off at once.
  player->setCrossfadeDuration(60s);
  // Notes at each completion signal whether the backend had really reached the end. The single
  // true expected below shows that the signal came once and not early.
  std::vector<bool> atTheEnd;
  auto sub = player->engine().completionStream().listen(
      [&](auto&) { atTheEnd.push_back(player->engine().activePlayer()->state().completed); });
  await(player->updateQueueTracks({track}));
  ASSERT_TRUE(waitUntil([&] { return !atTheEnd.empty(); }));
  ASSERT_TRUE(waitUntil([&] { return player->engine().state() == EngineState::idle; }));
  EXPECT_EQ(atTheEnd, std::vector<bool>{true});
  EXPECT_EQ(currentId(), "p::1");
}

TEST_F(CorvaneMusicPlayerTest, AQueueChangeStillWaitingIsStoredWhenTheProgramQuits) {
  makePlayer();
  await(player->loadPlaylist(
      app::Playlist({makeTrack("p::a"), makeTrack("p::b")}, "Q", PlaylistType::album), false));
  EXPECT_TRUE(await(player->addQueueTrack(makeTrack("p::c"))));
  // The program's event loop ends right away, long before the one-second debounce.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  // exec returns as soon as the zero timer has fired, when the debounce cannot have run out. The
  // queue read next must therefore have been written in response to the end of the event loop.
  QApplication::exec();
  const auto stored = await(db::SettingsDAO(db).getSettingStr("lastQueueState"));
  ASSERT_TRUE(stored);
  // The index stays 0, since appending p::c behind the others does not move the current track
  // p::a.
  EXPECT_EQ(*stored,
            R"({"v":2,"trackIds":["p::a","p::b","p::c"],"currentIndex":0,"queueTitle":"Q"})");
}

TEST_F(CorvaneMusicPlayerTest, ARestoredQueueIsShownAndStartsFromItsBeginningOnPlay) {
  const QList<Track> tracks = {downloaded("p::1", 30), downloaded("p::2", 30)};
  auto seconds = [](Duration d) { return std::chrono::duration<double>(d).count(); };
  // The last run left the second track paused well into it.
  makePlayer();
  // The last argument is the start index, so p::2 becomes current. It is loaded without playing,
  // and play is called separately.
  await(player->loadPlaylist(app::Playlist(tracks, "Saved", PlaylistType::album), false, 1));
  await(player->play());
  // Seeking needs a known duration, which may arrive after playback has begun, so both are awaited
  // before the jump to 12 seconds.
  ASSERT_TRUE(waitUntil(
      [&] { return player->engine().playing() && player->engine().duration().count() > 0; }));
  await(player->seek(12s));
  await(player->pause());
  // The queue is stored with a delay. Polling until the text names index 1 makes sure that the
  // second run finds p::2 as the current track.
  ASSERT_TRUE(waitUntil([&] {
    const auto stored = await(db::SettingsDAO(db).getSettingStr(db::TrackDAO::queueStateKey));
    return stored && stored->contains(QStringLiteral("\"currentIndex\":1"));
  }));
  await(player->stop());
  player.reset();

  // A second player on the same database stands for the next program run. It shows the item and
  // the queue, but its engine stays idle until play is called.
  makePlayer();
  EXPECT_EQ(currentId(), "p::2");
  ASSERT_TRUE(player->mediaItem.value());
  EXPECT_EQ(player->mediaItem.value()->id, "p::2");
  EXPECT_EQ(player->queue.value().size(), 2);
  EXPECT_EQ(player->engine().state(), EngineState::idle);

  // Only a positive position seen during playback counts. A zero reported while the track opens
  // would satisfy the limit below without proving where playback began.
  std::optional<double> firstPosition;
  auto positions = player->engine().positionStream().listen([&](Duration p) {
    if (!firstPosition && p.count() > 0 && player->engine().playing()) firstPosition = seconds(p);
  });
  await(player->play());
  ASSERT_TRUE(waitUntil([&] { return firstPosition.has_value(); }));
  EXPECT_EQ(currentId(), "p::2");
  // From its beginning, not from where the last run paused it.
  EXPECT_LT(*firstPosition, 6);
}

TEST_F(CorvaneMusicPlayerTest, AnUnplayableTrackIsReportedForARetry) {
  makePlayer();
  // The track has no download record, so no file can be found for it. This first failure is
  // reported as attempt 1 of 3 and schedules a retry one second later.
  await(player->updateQueueTracks({makeTrack("local::gone", "Gone")}));
  EXPECT_EQ(snackbar(), "Song format unsupported or corrupted. (Retry 1/3)");
  ASSERT_TRUE(player->errorHandler().currentError().value());
  EXPECT_EQ(player->errorHandler().currentError().value()->type, PlayerErrorType::sourceError);
  EXPECT_EQ(player->errorHandler().pendingRetryDelay(), 1s);
  // Pausing has to withdraw the waiting retry, or playback could start a second after the user
  // asked for silence.
  await(player->pause());
  EXPECT_FALSE(player->errorHandler().pendingRetryDelay());
}

TEST_F(CorvaneMusicPlayerTest, RefusedAudioFocusStartsNothing) {
  const Track track = downloaded("p::1");
  makePlayer();
  // Refused only now, after the set-up, so the refusal first meets the request to start the track.
  session.grantFocus = false;
  await(player->updateQueueTracks({track}));
  EXPECT_EQ(snackbar(), "Audio focus denied. Cannot start playback.");
  EXPECT_EQ(player->engine().state(), EngineState::idle);
  // An explicit play on the track that is now queued must meet the same refusal and not slip past
  // it.
  await(player->play());
  EXPECT_EQ(player->engine().state(), EngineState::idle);
}

TEST_F(CorvaneMusicPlayerTest, PlaylistsWithoutPlayableTracksAreRefused) {
  makePlayer();
  // One track has a blank title and the other a blank id. Either is enough to make a track
  // unplayable, so nothing of this list remains and the queue stays empty.
  const QList<Track> tracks = {makeTrack("p::a", "  "), makeTrack(" ", "t")};
  await(player->loadPlaylist(app::Playlist(tracks, "Empty", PlaylistType::album), true));
  EXPECT_EQ(snackbar(), "This section has no playable tracks.");
  EXPECT_TRUE(player->queueTracks().isEmpty());
  // A blank-titled selection falls back to the first playable track.
  const QList<Track> mixed = {makeTrack("p::a", "A"), makeTrack("p::b", " "),
                              makeTrack("p::c", "C")};
  // Index 1 selects p::b, which is dropped for its blank title. The queue becomes p::a and p::c,
  // and the selection goes to p::a, not to the next neighbour p::c.
  await(player->loadPlaylist(app::Playlist(mixed, "Mixed", PlaylistType::album), false, 1));
  EXPECT_EQ(currentId(), "p::a");
  EXPECT_EQ(player->queueTracks().size(), 2);
}

TEST_F(CorvaneMusicPlayerTest, PlaylistPlayDecisions) {
  const app::Playlist playlist({makeTrack("p::a"), makeTrack("p::b")}, "Mix", PlaylistType::album);
  const app::Playlist empty({}, "Mix", PlaylistType::album);
  struct Case {
    std::optional<QString> current;
    const app::Playlist* list;
    QString title;
    QStringList queue;
    PlaylistPlayAction action;
  };
  // A plain resume needs the same title, a current track from the list and a queue equal to it. In
  // the second case p::b is missing from the queue, so it is brought in line before resuming.
  // Another title, no current track, a current track outside the list or an empty list each lead
  // to a fresh load.
  const Case cases[] = {
      {"p::a", &playlist, "Mix", {"p::a", "p::b"}, PlaylistPlayAction::resume},
      {"p::a", &playlist, "Mix", {"p::a"}, PlaylistPlayAction::resyncAndResume},
      {"p::a", &playlist, "Other", {"p::a", "p::b"}, PlaylistPlayAction::load},
      {std::nullopt, &playlist, "Mix", {"p::a", "p::b"}, PlaylistPlayAction::load},
      {"p::z", &playlist, "Mix", {"p::z"}, PlaylistPlayAction::load},
      {"p::a", &empty, "Mix", {"p::a"}, PlaylistPlayAction::load},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CorvaneMusicPlayer::decidePlaylistPlay(c.current, *c.list, c.title, c.queue),
              c.action);
  EXPECT_EQ(toString(PlaylistPlayAction::resyncAndResume), "PlaylistPlayAction.resyncAndResume");
}

TEST_F(CorvaneMusicPlayerTest, EngineSettingsAreReadFromTheStoredPreferences) {
  db::SettingsDAO settings(db);
  // Stored before the player exists, so that it meets these values at start-up.
  await(settings.putSettingStr("crossfadeDuration", "5"));
  await(settings.putSettingStr("eqBandGains", "[1,2,3,4,5,6,7,8,9,10]"));
  await(settings.putSettingBool("eqEnabled", true));
  makePlayer();
  // makePlayer waits for the session and not for the preferences, so the test polls until the
  // equaliser is on.
  ASSERT_TRUE(waitUntil([&] { return player->engine().equalizerEnabledStream().value(); }));
  EXPECT_EQ(player->engine().crossfadeDuration, 5s);
  EXPECT_EQ(player->engine().equalizerBandGainsStream().value().at(9), 10.0);

  // Each change tests a different fallback. "soon" is no number, so the crossfade drops to 0s. Two
  // gains instead of ten are ignored, so band 9 keeps its 10.0. The source "device" turns the
  // app's equaliser off although eqEnabled is still true.
  await(settings.putSettingStr("crossfadeDuration", "soon"));
  await(settings.putSettingStr("eqBandGains", "[0,0]"));
  await(settings.putSettingStr("eqSource", "device"));
  await(player->reloadPreferences());
  EXPECT_EQ(player->engine().crossfadeDuration, 0s);
  EXPECT_FALSE(player->engine().equalizerEnabledStream().value());
  EXPECT_EQ(player->engine().equalizerBandGainsStream().value().at(9), 10.0);
}

TEST_F(CorvaneMusicPlayerTest, InterruptionsDuckOrPauseWithoutChangingTheIntent) {
  makePlayer();
  session.interruptionEventStream.add({true, AudioInterruptionType::duck});
  ASSERT_TRUE(waitUntil([&] { return player->engine().volume() < 0.5; }));
  session.interruptionEventStream.add({true, AudioInterruptionType::duck});
  ASSERT_TRUE(waitUntil([&] { return player->engine().volume() < 0.2; }));
  // The two ducks multiply to 0.35 * 0.35 = 0.1225. That is below the 0.2 awaited above, which a
  // single factor of 0.35 would not reach.
  EXPECT_NEAR(player->engine().volume(), 0.35 * 0.35, 1e-9);

  // A pause from outside the app (an interruption, unplugged headphones) leaves the intent to
  // play: a new version of the current track, as a metadata refresh brings, opens playing.
  // After the user's own pause it opens paused.
  const Track tracks[2] = {downloaded("p::1", 30), downloaded("p::2", 30)};
  await(player->updateQueueTracks({tracks[0]}));
  ASSERT_TRUE(waitUntil([&] { return player->engine().playing(); }));
  struct Case {
    const char* pause;
    std::function<void()> run;
    bool intentStays;
  };
  const Case cases[] = {
      {"interruption",
       [&] {
         session.interruptionEventStream.add({true, AudioInterruptionType::pause});
       },
       true},
      {"headphones unplugged", [&] { session.becomingNoisyEventStream.add(); }, true},
      {"the user's", [&] { await(player->pause()); }, false},
  };
  // Index of the track now in the queue. 1 - shown picks the other one, so the rounds swap p::1
  // for p::2 and back, and the changed id proves that the replacement arrived.
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    // Lets each case begin from a playing engine, whatever the previous one left behind.
    if (!player->engine().playing()) await(player->play());
    ASSERT_TRUE(waitUntil([&] { return player->engine().playing(); }));
    c.run();
    ASSERT_TRUE(waitUntil([&] { return !player->engine().playing(); }));
    const Track& next = tracks[1 - shown];
    await(player->replaceTrackInQueue(next, tracks[shown]));
    shown = 1 - shown;
    // Where the intent stays, playback may begin a little after the engine is ready, so it is
    // awaited too. For the user's own pause no event says that nothing started; ready is the last
    // thing to wait for before checking.
    ASSERT_TRUE(waitUntil([&] {
      return currentId() == next.id() && player->engine().state() == EngineState::ready &&
             (!c.intentStays || player->engine().playing());
    }));
    EXPECT_EQ(player->engine().playing(), c.intentStays);
  }
}

TEST_F(CorvaneMusicPlayerTest, QueueEditsReachTheSystemControlsAndTheStoredQueue) {
  makePlayer();
  await(player->loadPlaylist(
      app::Playlist({makeTrack("p::a"), makeTrack("p::b")}, "Q", PlaylistType::album), false));
  EXPECT_TRUE(await(player->addQueueTrack(makeTrack("p::c"))));
  EXPECT_TRUE(await(player->addPlayNextTrack(makeTrack("p::d"))));
  // The queue goes from a, b to a, b, c, then to a, d, b, c, because d is placed right after the
  // current track. Moving index 3 to 0 gives c, a, d, b. The current track a shifts from index 0
  // to 1, which is the currentIndex stored below.
  await(player->moveQueueItem(3, 0));
  EXPECT_EQ(player->queue.value().size(), 4);
  EXPECT_EQ(player->queue.value().at(0).id, "p::c");
  // One write, a second after the last edit.
  ASSERT_TRUE(waitUntil(
      [&] { return await(db::SettingsDAO(db).getSettingStr("lastQueueState")).has_value(); }));
  EXPECT_EQ(
      *await(db::SettingsDAO(db).getSettingStr("lastQueueState")),
      R"({"v":2,"trackIds":["p::c","p::a","p::d","p::b"],"currentIndex":1,"queueTitle":"Q"})");

  // New details of the current track under the same id only republish the item.
  await(player->replaceTrackInQueue(makeTrack("p::a", "Renamed")));
  EXPECT_EQ(player->mediaItem.value()->title, "Renamed");
  EXPECT_EQ(player->engine().state(), EngineState::idle);
  // Clearing spares the current track, hence the one that remains.
  player->clearQueue();
  EXPECT_EQ(player->queueTracks().size(), 1);
}

}  // namespace
}  // namespace corvane::app::player
