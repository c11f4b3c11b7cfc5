/*
 * Tests PlayerEngine with real mpv players and short generated tones. The engine keeps two
 * players: the active one is heard, while the standby one takes the preloaded next track, and a
 * hand-over or crossfade swaps their roles. Opening, preloading and fading return futures, but the
 * duration, the end of a track and playback errors arrive later as events, so the tests wait for
 * those separately. The fixture records the states, completions and errors that the engine
 * publishes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/services/player/player_engine.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::player {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::LogCapture;
using testing::Tones;
using testing::waitUntil;

// The subscriptions are declared last and so are destroyed first, before the containers their
// callbacks write to and before the engine.
class PlayerEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useSilentOutput(); }

  void SetUp() override {
    engine = std::make_unique<PlayerEngine>();
    // Subscribed before anything is opened. The stream hands over its current value at once, so
    // seen begins with idle.
    states = engine->stateStream().listen([this](EngineState s) { seen.push_back(s); });
    completions = engine->completionStream().listen([this](auto&) { ++completed; });
    errorSub = engine->errorStream().listen([this](const QString& e) { errors << e; });
  }
  void TearDown() override { await(engine->stop()); }

  // Reads the volume from mpv itself, on its scale of 0 to 100, where the engine uses 0 to 1. This
  // catches a value the engine remembers but never passed on.
  double backendVolume(MpvPlayer* p) { return await(p->getProperty("volume")).toDouble(); }
  bool isOk(const EngineResult& r) { return std::holds_alternative<EngineSuccess>(r); }
  // Ready can be reported before mpv knows the length, so tests that use the duration wait for
  // both.
  bool readyWithDuration() {
    return engine->state() == EngineState::ready && engine->duration() > 0us;
  }

  std::unique_ptr<PlayerEngine> engine;
  std::vector<EngineState> seen;
  int completed = 0;
  QStringList errors;
  Subscription states, completions, errorSub;
};

TEST_F(PlayerEngineTest, OpensATrackPausedThenPlaysItToItsEnd) {
  // The arguments are the address, whether to start playing, and the request headers, of which a
  // local file needs none.
  const auto result = await(engine->openDirect(Tones::instance().tone(2), false, std::nullopt));
  ASSERT_TRUE(isOk(result));
  EXPECT_EQ(seen.front(), EngineState::idle);
  EXPECT_EQ(seen.at(1), EngineState::loading);
  ASSERT_TRUE(waitUntil([&] { return readyWithDuration(); }));
  EXPECT_FALSE(engine->playing());
  // Durations count microseconds, hence the division. The tolerance leaves room for a file that is
  // not exactly two seconds long.
  EXPECT_NEAR(engine->duration().count() / 1e6, 2.0, 0.1);

  await(engine->play());
  ASSERT_TRUE(waitUntil([&] { return completed > 0; }));
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(engine->state(), EngineState::completed);
  // The pause at the end, as when mpv reports it after the end itself: still the end.
  Q_EMIT engine->activePlayer()->playingChanged(false);
  EXPECT_EQ(engine->state(), EngineState::completed);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(PlayerEngineTest, ANewerOpenCancelsTheOneStillWaiting) {
  // Both opens are issued before the first await, so the second finds the first still pending. The
  // 3-second duration below proves that the newer one won.
  auto first = engine->openDirect(Tones::instance().tone(2), false, std::nullopt);
  auto second = engine->openDirect(Tones::instance().tone(3), false, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<EngineCanceled>(await(std::move(first))));
  EXPECT_TRUE(isOk(await(std::move(second))));
  ASSERT_TRUE(waitUntil([&] { return readyWithDuration(); }));
  EXPECT_NEAR(engine->duration().count() / 1e6, 3.0, 0.1);
}

TEST_F(PlayerEngineTest, HandsOverToThePreloadedTrackWithoutStartingIt) {
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(2), false, std::nullopt))));
  // Kept to show afterwards that the hand-over swapped the players and did not reopen the track in
  // the same one.
  MpvPlayer* first = engine->activePlayer();
  LogCapture log;
  ASSERT_TRUE(await(engine->preloadNext(Tones::instance().tone(3), std::nullopt)));
  EXPECT_TRUE(engine->hasPreload());
  // A preloaded track must not be heard, so its player is held at zero until it takes over.
  EXPECT_EQ(backendVolume(engine->standbyPlayer()), 0.0);

  // The same address and the same header object is already there; a new header object is not.
  using Pairs = QList<std::pair<QString, QString>>;
  const HeaderMap headers = bridge::SharedList<std::pair<QString, QString>>(Pairs{{"X-Test", "1"}});
  // With the preload above these make four requests and three loads: without headers, with the
  // header object, the same object again, which is skipped, and a new object with equal contents,
  // which loads anew because objects are compared and not their contents.
  ASSERT_TRUE(await(engine->preloadNext(Tones::instance().tone(3), headers)));
  ASSERT_TRUE(await(engine->preloadNext(Tones::instance().tone(3), headers)));
  ASSERT_TRUE(await(engine->preloadNext(
      Tones::instance().tone(3),
      bridge::SharedList<std::pair<QString, QString>>(Pairs{{"X-Test", "1"}}))));
  EXPECT_EQ(log.lines().filter("Preloaded next track: ").size(), 3);

  ASSERT_TRUE(isOk(await(engine->activatePreloaded(false))));
  EXPECT_NE(engine->activePlayer(), first);
  EXPECT_FALSE(engine->hasPreload());
  ASSERT_TRUE(waitUntil([&] { return readyWithDuration(); }));
  EXPECT_FALSE(engine->playing());
  EXPECT_NEAR(engine->duration().count() / 1e6, 3.0, 0.1);
  // The standby volume of 0 must not survive the hand-over; the default user volume of 1.0 is 100
  // in mpv.
  EXPECT_EQ(backendVolume(engine->activePlayer()), 100.0);
}

TEST_F(PlayerEngineTest, AHandOverWithoutPreloadFailsWithoutTouchingTheState) {
  // The list already holds the idle state given to the listener, so the test compares its size
  // instead of expecting it to be empty.
  const auto before = seen.size();
  for (bool crossfade : {false, true}) {
    // Both ways of handing over must refuse alike, through the returned result alone, with no
    // state or error published.
    const auto result = crossfade ? await(engine->crossfadeToPreloaded(1s))
                                  : await(engine->activatePreloaded(true));
    ASSERT_TRUE(std::holds_alternative<EngineFailure>(result));
    EXPECT_EQ(std::get<EngineFailure>(result).message, "Not preloaded");
  }
  EXPECT_EQ(seen.size(), before);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PlayerEngineTest, CrossfadesToThePreloadedTrackAndCarriesOutAPreloadAskedMeanwhile) {
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(30), false, std::nullopt))));
  await(engine->setVolume(0.5));
  await(engine->play());
  ASSERT_TRUE(await(engine->preloadNext(Tones::instance().tone(20), std::nullopt)));
  // Remembered before the fade, because the roles are swapped as soon as it begins.
  MpvPlayer* outgoing = engine->activePlayer();
  MpvPlayer* incoming = engine->standbyPlayer();

  // The future completes when the fade has started and not when it is over, so isCrossfading still
  // holds on the next line.
  ASSERT_TRUE(isOk(await(engine->crossfadeToPreloaded(400ms))));
  EXPECT_TRUE(engine->isCrossfading());
  EXPECT_EQ(engine->activePlayer(), incoming);
  LogCapture log;
  // The standby player is still fading out and cannot take a new track. The request is accepted
  // and counts as a preload, but the log line appears only after the fade, when it is carried out.
  ASSERT_TRUE(await(engine->preloadNext(Tones::instance().tone(3), std::nullopt)));
  EXPECT_TRUE(log.lines().filter("Preloaded next track").isEmpty());
  EXPECT_TRUE(engine->hasPreload());

  ASSERT_TRUE(waitUntil([&] { return !engine->isCrossfading(); }));
  ASSERT_TRUE(waitUntil([&] { return !log.lines().filter("Preloaded next track: ").isEmpty(); }));
  // The new track ends up at the user volume: 0.5 in the engine is 50 in mpv.
  EXPECT_EQ(backendVolume(incoming), 50.0);
  EXPECT_EQ(engine->standbyPlayer(), outgoing);
  // The outgoing player now holds the next track, silent and paused.
  EXPECT_EQ(backendVolume(outgoing), 0.0);
  EXPECT_FALSE(outgoing->state().playing);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PlayerEngineTest, ALongCrossfadeWindowSignalsTheEndOnceAndEarly) {
  // The window is longer than the 2-second track, so playback is inside it from the beginning. As
  // a successor is preloaded, the end is signalled early to leave time for the fade.
  engine->crossfadeDuration = 60s;
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(2), false, std::nullopt))));
  ASSERT_TRUE(await(engine->preloadNext(Tones::instance().tone(3), std::nullopt)));
  await(engine->play());
  ASSERT_TRUE(waitUntil([&] { return completed > 0; }));
  // Nobody hands over here, so the track runs on to its real end. That end must not be signalled a
  // second time.
  ASSERT_TRUE(waitUntil([&] { return engine->activePlayer()->state().completed; }));
  // Delivers whatever is still queued, so that a second signal would be counted before the check.
  QCoreApplication::processEvents();
  EXPECT_EQ(completed, 1);
}

TEST_F(PlayerEngineTest, WithoutASuccessorTheCrossfadeWindowLetsTheTrackPlayToItsEnd) {
  // The same window as in the test before, but nothing is preloaded. Without a track to fade to,
  // the signal has to wait for the real end, which the recorded true confirms.
  engine->crossfadeDuration = 60s;
  std::vector<bool> atTheEnd;
  auto sub = engine->completionStream().listen(
      [&](auto&) { atTheEnd.push_back(engine->activePlayer()->state().completed); });
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(2), true, std::nullopt))));
  ASSERT_TRUE(waitUntil([&] { return completed > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(atTheEnd, std::vector<bool>{true});
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(PlayerEngineTest, PausingDuringACrossfadeSilencesBothPlayers) {
  // A separate engine, which TearDown does not know about, so the test stops it itself at the end.
  auto timed = std::make_unique<PlayerEngine>();
  ASSERT_TRUE(isOk(await(timed->openDirect(Tones::instance().tone(30), true, std::nullopt))));
  ASSERT_TRUE(await(timed->preloadNext(Tones::instance().tone(20), std::nullopt)));
  MpvPlayer* outgoing = timed->activePlayer();
  MpvPlayer* incoming = timed->standbyPlayer();
  // A fade of 60 seconds cannot run out by itself, so it is the pause that ends it.
  ASSERT_TRUE(isOk(await(timed->crossfadeToPreloaded(60s))));
  ASSERT_TRUE(timed->isCrossfading());
  // Both tracks have to be sounding first, or the pause would prove nothing about the second
  // player.
  ASSERT_TRUE(waitUntil([&] { return outgoing->state().playing && incoming->state().playing; }));

  await(timed->pause());
  ASSERT_TRUE(waitUntil([&] { return !outgoing->state().playing && !incoming->state().playing; }));
  EXPECT_FALSE(timed->isCrossfading());
  EXPECT_FALSE(timed->playing());
  // A resume plays the new track alone, at the user volume.
  await(timed->play());
  ASSERT_TRUE(waitUntil([&] { return incoming->state().playing; }));
  EXPECT_FALSE(outgoing->state().playing);
  EXPECT_EQ(backendVolume(incoming), 100.0);
  await(timed->stop());
}

TEST_F(PlayerEngineTest, APreloadOvertakenByAHandOverLeavesThePlayersAlone) {
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(2), false, std::nullopt))));
  ASSERT_TRUE(await(engine->preloadNext(Tones::instance().tone(3), std::nullopt)));
  MpvPlayer* next = engine->standbyPlayer();
  // The preload of the track after it is still under way when the hand-over swaps the players.
  auto late = engine->preloadNext(Tones::instance().tone(5), std::nullopt);
  // Started while the preload of the 5-second tone is pending. The swap makes that preload's
  // target the active player, so finishing it would overwrite the track just handed over; it has
  // to give up and return false.
  auto handOver = engine->activatePreloaded(false);
  ASSERT_TRUE(isOk(await(std::move(handOver))));
  EXPECT_FALSE(await(std::move(late)));
  EXPECT_EQ(engine->activePlayer(), next);
  EXPECT_FALSE(engine->hasPreload());
  ASSERT_TRUE(waitUntil([&] { return readyWithDuration(); }));
  // Three seconds belong to the track preloaded first; 5.0 would mean that the late preload had
  // replaced it.
  EXPECT_NEAR(engine->duration().count() / 1e6, 3.0, 0.1);
  EXPECT_EQ(backendVolume(next), 100.0);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(PlayerEngineTest, LoopOneRepeatsWithoutSignallingCompletion) {
  await(engine->setLoopMode(LoopMode::one));
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(1), true, std::nullopt))));
  Duration highest{0};
  int wraps = 0;
  auto sub = engine->positionStream().listen([&](Duration p) {
    // highest holds the previous position. A fall of more than 200 ms, such as from 0.95 s to 0.02
    // s, counts as a new round, while a small step back does not.
    if (p + 200ms < highest) ++wraps;
    highest = p;
  });
  // Two wraps show that the repetition goes on and does not stop after the first.
  ASSERT_TRUE(waitUntil([&] { return wraps >= 2; }));
  EXPECT_EQ(completed, 0);
}

TEST_F(PlayerEngineTest, PlaybackFailuresBecomeEngineErrors) {
  struct Case {
    const char* name;
    QString uri;
    QString error;
  };
  // An empty text means that the message is not compared, only that exactly one was sent.
  const Case cases[] = {
      {"missing file", Tones::instance().missing(), ""},
      {"stream cut short", Tones::instance().truncated(20),
       "Abnormal EOF: Connection dropped prematurely"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    // Opening succeeds even for the missing file, because the failure is discovered later and
    // arrives through the state and the error stream.
    ASSERT_TRUE(isOk(await(engine->openDirect(c.uri, true, std::nullopt))));
    ASSERT_TRUE(waitUntil([&] { return engine->state() == EngineState::error; }));
    EXPECT_FALSE(engine->playing());
    ASSERT_EQ(errors.size(), 1);
    if (!c.error.isEmpty()) {
      EXPECT_EQ(errors[0], c.error);
    }
    EXPECT_EQ(completed, 0);
    // Stopping also leaves the error state, so the next case begins from idle.
    await(engine->stop());
    EXPECT_EQ(engine->state(), EngineState::idle);
  }
}

TEST_F(PlayerEngineTest, SeekClampsToTheTrackAndWaitsForADuration) {
  await(engine->seek(5s));  // nothing open: no duration yet
  EXPECT_EQ(engine->lastPosition(), 0us);
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(3), false, std::nullopt))));
  ASSERT_TRUE(waitUntil([&] { return readyWithDuration(); }));
  // An hour is far past the 3-second track and is cut to its duration. Both sides are compared in
  // whole milliseconds, so a finer difference does not matter.
  await(engine->seek(1h));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(engine->lastPosition()),
            std::chrono::duration_cast<std::chrono::milliseconds>(engine->duration()));
  // A negative target becomes the start. The position is polled, as the report from mpv follows
  // later.
  await(engine->seek(-3s));
  EXPECT_TRUE(waitUntil([&] { return engine->position() < 100ms; }));
}

TEST_F(PlayerEngineTest, ASeekWhilePausedReportsItsTargetOnceItLandedAndPlaysOnFromThere) {
  // The paused output holds audio, which mpv counts off the position it reports after the seek,
  // though playback resumes at the target.
  PlayerEngine timed;
  ASSERT_TRUE(isOk(await(timed.openDirect(Tones::instance().tone(10), true, std::nullopt))));
  ASSERT_TRUE(waitUntil([&] { return timed.playing() && timed.duration() > 0us; }));
  await(timed.pause());
  ASSERT_TRUE(waitUntil([&] { return !timed.playing(); }));
  // Watches both players, so a landing is counted whichever of them is active.
  testing::SeekLandings landings{timed.playerA(), timed.playerB()};
  std::vector<Duration> reported;
  // The connection ends with this object. It is declared after reported and so is destroyed first,
  // before the list the slot writes to.
  QObject context;
  QObject::connect(timed.activePlayer(), &MpvPlayer::positionChanged, &context,
                   [&](Duration at) { reported.push_back(at); });
  int seeks = 0;
  // One jump forward and one back, so that a stale position would be wrong in either direction.
  // Playback continues from the second target.
  for (const Duration target : {Duration(6s), Duration(2s)}) {
    await(timed.seek(target));
    ++seeks;
    ASSERT_TRUE(waitUntil([&] { return landings.count() == seeks; }));
    EXPECT_TRUE(landings.lastNear(target, 1us));
    // Reported before the landing itself, so a reader of the position after it sees the target.
    EXPECT_EQ(timed.position(), target);
    testing::runEventsFor(100);  // later notices of the paused output do not move it
    EXPECT_EQ(timed.position(), target);
  }
  reported.clear();
  await(timed.play());
  ASSERT_TRUE(waitUntil([&] { return timed.position() > 2100ms; }));
  // The last target was 2 s, so after the resume no report may lie before it, apart from 1 ms for
  // rounding.
  for (const Duration at : reported) EXPECT_GE(at, 2s - 1ms) << "back before the landing";
  await(timed.stop());
}

TEST_F(PlayerEngineTest, VolumeIsClampedAndSetOnBothPlayers) {
  // 1.7 is cut to 1.0. Both players receive it, so the standby one does not come in later at an
  // old volume.
  await(engine->setVolume(1.7));
  EXPECT_EQ(engine->volume(), 1.0);
  EXPECT_EQ(backendVolume(engine->playerA()), 100.0);
  EXPECT_EQ(backendVolume(engine->playerB()), 100.0);
  await(engine->setVolume(0.25));
  EXPECT_EQ(engine->volume(), 0.25);
  EXPECT_EQ(backendVolume(engine->playerB()), 25.0);
}

TEST_F(PlayerEngineTest, StopKeepingTheLoadingStatePublishesNoState) {
  engine->setLoadingState();
  const auto before = seen.size();
  // With true the engine stops but stays in loading, so listeners see no idle state flash up
  // between two tracks. The plain stop afterwards does return to idle.
  await(engine->stop(true));
  EXPECT_EQ(seen.size(), before);
  EXPECT_EQ(engine->state(), EngineState::loading);
  await(engine->stop());
  EXPECT_EQ(engine->state(), EngineState::idle);
}

// ---- Equaliser

TEST_F(PlayerEngineTest, EqualiserFilterTextsFollowTheGains) {
  struct Case {
    QList<double> gains;
    QString filter;
  };
  // Bands below 0.05 in size are left out: 0.04 vanishes, while 0.05 and -0.05 stay. A gain of 20
  // is cut to 15, values after the tenth are ignored, and a NaN also comes out as 15. An empty
  // list leaves no filter at all.
  const Case cases[] = {
      {{}, ""},
      {{3, 0, 0, 0, 0, 0, 0, 0, -2.5, 0},
       "lavfi=[equalizer=f=32.0:t=o:w=1.8:g=3.00,equalizer=f=8000.0:t=o:w=1.6:g=-2.50]"},
      {{0.04, 0.05, -0.05, 0, 0, 0, 0, 0, 0, 20},
       "lavfi=[equalizer=f=64.0:t=o:w=1.8:g=0.05,equalizer=f=125.0:t=o:w=1.25:g=-0.05,"
       "equalizer=f=16000.0:t=o:w=1.6:g=15.00]"},
      {{0, 0, 0, 0, 0, 12.5, 0, 0, 0, 0, 9, 9}, "lavfi=[equalizer=f=1000.0:t=o:w=1.25:g=12.50]"},
      {{std::nan("")}, "lavfi=[equalizer=f=32.0:t=o:w=1.8:g=15.00]"},
  };
  for (const auto& c : cases) {
    // A list may name fewer than ten bands. Starting from zero keeps gains of the previous case
    // out of the expected text.
    await(engine->resetEqualizer());
    await(engine->setEqualizerBandGains(c.gains));
    EXPECT_EQ(engine->buildEqualizerFilter(), c.filter);
  }
}

TEST_F(PlayerEngineTest, EqualiserPublishesClampedGainsAndAppliesOnlyWhenEnabled) {
  QList<QList<double>> published;
  auto sub =
      engine->equalizerBandGainsStream().listen([&](const QList<double>& g) { published << g; });
  // Bands run from 0 to 9. An index on either side of that range is ignored and publishes nothing.
  await(engine->setEqualizerBandGain(10, 3));
  await(engine->setEqualizerBandGain(-1, 3));
  EXPECT_EQ(published.size(), 1);  // only the current value given to the new listener
  await(engine->setEqualizerBandGains({20.0}));
  EXPECT_EQ(published.last().at(0), 15.0);
  EXPECT_EQ(engine->equalizerBands().at(0).gain, 15.0);
  // Disabled: the players keep an empty filter.
  EXPECT_EQ(await(engine->playerA()->getProperty("af")), "");

  LogCapture log;
  await(engine->setEqualizerEnabled(true));
  EXPECT_TRUE(
      log.contains("PlayerEngine: Applying EQ filter: lavfi=[equalizer=f=32.0:t=o:w=1.8:g=15.00]"));
  for (MpvPlayer* p : {engine->playerA(), engine->playerB()})
    EXPECT_FALSE(await(p->getProperty("af")).isEmpty());

  // The equaliser is still enabled here. With every gain at zero there is nothing to filter, so
  // the filter is removed from both players.
  await(engine->resetEqualizer());
  EXPECT_TRUE(log.contains("PlayerEngine: Applying EQ filter: <off>"));
  EXPECT_EQ(published.last(), QList<double>(10, 0.0));
  for (MpvPlayer* p : {engine->playerA(), engine->playerB()})
    EXPECT_EQ(await(p->getProperty("af")), "");
}

TEST_F(PlayerEngineTest, AnEnabledEqualiserReachesAFreshlyOpenedTrack) {
  // Both settings are made before any track is open. Opening must carry the filter along, and the
  // error check at the end shows that mpv accepted it.
  await(engine->setEqualizerBandGain(5, 6));
  await(engine->setEqualizerEnabled(true));
  ASSERT_TRUE(isOk(await(engine->openDirect(Tones::instance().tone(2), false, std::nullopt))));
  EXPECT_FALSE(await(engine->activePlayer()->getProperty("af")).isEmpty());
  ASSERT_TRUE(waitUntil([&] { return readyWithDuration(); }));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

}  // namespace
}  // namespace corvane::app::player
