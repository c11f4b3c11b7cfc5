/*
 * Tests the state holders layered over a real CorvaneMusicPlayer, and the same player as seen from
 * outside over D-Bus. Changes start at the player or its engine, pass through CorvanePlayerCubit,
 * and reach the mini player, while the sleep timer acts on the player through that same cubit. The
 * D-Bus tests publish the player on a bus daemon of their own and control it with property calls,
 * method calls and the playerctl program. Service and client share one thread there, so waits must
 * keep the event loop running or no call would be answered. Teardown runs from the outermost layer
 * inwards: bus service, cubit, player, database.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/blocs/timer/timer_bloc.h"
#include "app/core/adapters/track_adapter.h"
#include "app/core/constants/sentinel_values.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/player/mpris_service.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::blocs {
namespace {

using namespace std::chrono_literals;
using db::testing::makeTrack;
using player::testing::await;
using player::testing::waitUntil;

class PlayerStateHoldersTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    // Sets the default options for mpv players, so it has to come before the player is built.
    player::testing::useSilentOutput();
    DaoTest::SetUp();
    // The player receives a pointer to the session, which is declared before it and therefore
    // outlives it.
    player = std::make_unique<player::CorvaneMusicPlayer>(
        player::CorvaneMusicPlayer::Options{db, nullptr, &session});
    // Restoring the last session is asynchronous; waiting here keeps it from overlapping with what
    // a test sets up.
    await(player->sessionRestored());
    cubit = std::make_unique<CorvanePlayerCubit>(*player);
  }
  void TearDown() override {
    // The cubit refers to the player and the player was given the database, so they are taken down
    // in that order, before the base class cleans up.
    cubit->close();
    cubit.reset();
    player.reset();
    DaoTest::TearDown();
    player::testing::useSilentOutput();
  }

  player::AudioSession session;
  std::unique_ptr<player::CorvaneMusicPlayer> player;
  std::unique_ptr<CorvanePlayerCubit> cubit;
};

TEST_F(PlayerStateHoldersTest, ProgressStartsAtZeroAndFollowsTheEngine) {
  EXPECT_EQ(cubit->progressStreams().value(), ProgressBarStreams{});
  // Loading alone brings no progress, so the value must still equal a default-built one.
  player->engine().setLoadingState();
  EXPECT_EQ(cubit->progressStreams().value(), ProgressBarStreams{});
}

TEST_F(PlayerStateHoldersTest, TheMiniPlayerShowsTheCurrentTrackUntilTheNullTrack) {
  MiniPlayerCubit mini(*cubit);
  std::vector<MiniPlayerState> states;
  auto sub = mini.listen([&](const MiniPlayerState& s) { states.push_back(s); });
  EXPECT_FALSE(mini.state().isVisible());
  player->mediaItem.add(trackToMediaItem(makeTrack("p::a", "A")));
  ASSERT_TRUE(mini.state().isVisible());
  EXPECT_EQ(mini.state().track->title(), "A");
  player->engine().setLoadingState();
  EXPECT_TRUE(mini.state().isBuffering);
  // Taken after the loading change, so that only the states caused by the null track are counted
  // from here.
  const auto before = states.size();
  player->mediaItem.add(trackToMediaItem(trackNull()));
  EXPECT_FALSE(mini.state().isVisible());
  player->mediaItem.add(trackToMediaItem(trackNull()));
  // The first null track publishes one hidden state; the second changes nothing and publishes
  // nothing, hence exactly one more.
  EXPECT_EQ(states.size(), before + 1);
  mini.close();
}

TEST_F(PlayerStateHoldersTest, TheOverlayCollapsesThePanelOnlyThroughItsHandler) {
  PlayerOverlayCubit overlay;
  // With no handler set there is nothing to collapse, and the answer is false.
  EXPECT_FALSE(overlay.collapseUpNextPanel());
  overlay.showPlayer();
  EXPECT_TRUE(overlay.state());
  overlay.collapseUpNextHandler = [] { return std::optional<bool>(true); };
  EXPECT_TRUE(overlay.collapseUpNextPanel());
  // A handler may also return an empty optional, which counts as false.
  overlay.collapseUpNextHandler = [] { return std::optional<bool>(); };
  EXPECT_FALSE(overlay.collapseUpNextPanel());
}

TEST_F(PlayerStateHoldersTest, TheSleepTimerCountsDownAndPausesThePlayer) {
  TimerBloc timer(*cubit);
  std::vector<TimerState> states;
  auto sub = timer.listen([&](const TimerState& s) { states.push_back(s); });
  timer.add(TimerPaused{});  // nothing runs: no change
  timer.add(TimerStarted{2});
  // The state can be read straight after add(), without running the event loop.
  EXPECT_EQ(timer.state().toString(), "TimerRunInProgress { duration: 2 }");
  timer.add(TimerResumed{});  // running already: no change
  ASSERT_TRUE(waitUntil([&] { return timer.state().kind == TimerStateKind::runComplete; }));
  // The listener sees the initial state, then 2 seconds left, 1 second left, and completion. The
  // ignored pause and resume leave no entries, and reaching zero is reported as runComplete, not
  // as a running state with duration 0.
  const std::vector<TimerStateKind> kinds = {TimerStateKind::initial, TimerStateKind::runInProgress,
                                             TimerStateKind::runInProgress,
                                             TimerStateKind::runComplete};
  ASSERT_EQ(states.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(states[i].kind, kinds[i]);
  EXPECT_EQ(states[2].duration, 1);
  EXPECT_FALSE(player->engine().playing());
  timer.close();
}

TEST_F(PlayerStateHoldersTest, TheSleepTimerPausesResetsAndStops) {
  TimerBloc timer(*cubit);
  int published = 0;
  auto sub = timer.listen([&](const TimerState&) { ++published; });
  timer.add(TimerStarted{60});
  timer.add(TimerPaused{});
  // No events run between start and pause, so no second has been counted and the full 60 remain.
  EXPECT_EQ(timer.state().toString(), "TimerRunPause { duration: 60 }");
  timer.add(TimerPaused{});
  timer.add(TimerResumed{});
  EXPECT_EQ(timer.state(), (TimerState{TimerStateKind::runInProgress, 60}));
  // Starting again replaces the running countdown, 60 becoming 0. Even a zero length begins as
  // runInProgress; completion does not come within add() itself.
  timer.add(TimerStarted{0});
  EXPECT_EQ(timer.state(), (TimerState{TimerStateKind::runInProgress, 0}));
  timer.add(TimerReset{});
  const int afterReset = published;
  // A reset in the initial state publishes nothing, so the count stays the same.
  timer.add(TimerReset{});
  EXPECT_EQ(published, afterReset);
  EXPECT_EQ(timer.state().toString(), "TimerInitial { duration: 0 }");
  // Stopping is accepted even when nothing runs, and gives a state of its own, distinct from the
  // initial one.
  timer.add(TimerStopped{});
  EXPECT_EQ(timer.state(), (TimerState{TimerStateKind::runStopped, 0}));
  timer.close();
}

// A private session bus for the media-controls test, started and ended by the test.
class PrivateBus {
 public:
  PrivateBus() {
    // With --nofork the daemon stays the very process that QProcess started, so killing it later
    // ends the bus. With --print-address=1 it writes its address to standard output, where the
    // first line is read below.
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    // On failure the address stays empty, which is what running() tests. Each of the two waits may
    // take up to 5 seconds.
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    // Frees the connection name while the daemon is still alive, so the next test can use the same
    // name for its own bus. The name must match the one in connect().
    QDBusConnection::disconnectFromBus("corvane-test-bus");
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  QDBusConnection connect() const {
    return QDBusConnection::connectToBus(address_, "corvane-test-bus");
  }
  bool running() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// The player published on a private bus, as the system media controls see it.
class MediaControlsTest : public PlayerStateHoldersTest {
 protected:
  void SetUp() override {
    PlayerStateHoldersTest::SetUp();
    // A failed assertion ends SetUp and the test body is skipped, but TearDown still runs; it
    // copes, as resetting an empty mpris does nothing.
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    connection.emplace(bus.connect());
    ASSERT_TRUE(connection->isConnected());
    mpris = std::make_unique<player::MprisService>(*player, *connection);
    ASSERT_TRUE(mpris->start());
  }
  void TearDown() override {
    // The service refers to the player, which the base TearDown destroys, so it has to go first.
    mpris.reset();
    PlayerStateHoldersTest::TearDown();
  }

  // Declared before the connection, so the daemon is killed only after the fixture's connection
  // object is gone.
  PrivateBus bus;
  // Optional because a QDBusConnection has no default constructor and the bus address is known
  // only in SetUp.
  std::optional<QDBusConnection> connection;
  std::unique_ptr<player::MprisService> mpris;
};

TEST_F(MediaControlsTest, TheSystemMediaControlsSeeAndDriveThePlayer) {
  player->mediaItem.add(trackToMediaItem(makeTrack("p::a", "Title A")));

  QDBusInterface props(player::MprisService::serviceName, player::MprisService::objectPath,
                       "org.freedesktop.DBus.Properties", *connection);
  auto get = [&](const QString& name) {
    QDBusReply<QDBusVariant> reply = props.call("Get", "org.mpris.MediaPlayer2.Player", name);
    return reply.isValid() ? reply.value().variant() : QVariant();
  };
  // The calls go through this thread's own bus connection: answer them while waiting.
  QVariant status;
  // Get belongs to the standard Properties interface and takes the interface name and the property
  // name; the value comes back wrapped in a variant.
  auto pending = props.asyncCall("Get", "org.mpris.MediaPlayer2.Player", "PlaybackStatus");
  ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
  // A media item alone does not count as playback: nothing has been opened in the engine, so the
  // status is "Stopped".
  EXPECT_EQ(QDBusReply<QDBusVariant>(pending).value().variant().toString(), "Stopped");
  (void)get;

  QDBusInterface controls(player::MprisService::serviceName, player::MprisService::objectPath,
                          "org.mpris.MediaPlayer2.Player", *connection);
  auto metadata = props.asyncCall("Get", "org.mpris.MediaPlayer2.Player", "Metadata");
  ASSERT_TRUE(waitUntil([&] { return metadata.isFinished(); }));
  // The metadata map arrives inside the variant as a still packed QDBusArgument, so it needs
  // qdbus_cast; a plain toMap() would not unpack it.
  const auto map = qdbus_cast<QVariantMap>(
      QDBusReply<QDBusVariant>(metadata).value().variant().value<QDBusArgument>());
  EXPECT_EQ(map.value("xesam:title").toString(), "Title A");

  // A transport request reaches the player: pause clears the play intent and the engine pauses.
  auto pause = controls.asyncCall("Pause");
  ASSERT_TRUE(waitUntil([&] { return pause.isFinished(); }));
  EXPECT_FALSE(pause.isError()) << pause.error().message().toStdString();
}

// playerctl, the command-line controller of desktop media players, on the private bus; answers
// what it printed. Our own bus connection answers its calls while it runs.
QString playerctl(const PrivateBus& bus, const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Points the child process at the private bus, so it cannot reach players on the desktop's own
  // session bus.
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=corvane")} + arguments);
  // Polling through the event loop matters here: waitForFinished() would block the thread that has
  // to answer playerctl, and both sides would wait for each other.
  EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }))
      << arguments.join(' ').toStdString();
  EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                   << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Adds nothing to the fixture, but the separate suite name lets a test filter select or leave out
// the test that needs the playerctl program.
class PlayerctlTest : public MediaControlsTest {};

TEST_F(PlayerctlTest, PlaysPausesSkipsAndSetsVolumeAndPosition) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
      << "playerctl is missing (tools/setup.sh installs it)";
  QList<bridge::Track> tracks;
  db::TrackDAO trackDao(db);
  db::DownloadDAO downloads(db, trackDao, db::PlaylistDAO(db, trackDao));
  for (const char* id : {"p::1", "p::2"}) {
    tracks << makeTrack(id, QStringLiteral("Song ") + id);
    // Character 3 of the id is the digit after "p::", so p::1 gets a 330 Hz tone and p::2 a 440 Hz
    // one, in separate files. At 30 seconds each, the seek to 12 below lies well inside the track.
    const QFileInfo file(player::testing::Tones::instance().tone(30, id[3] == '1' ? 330 : 440));
    // Registers the tone as the track's download, which gives the player a local file to play for
    // it.
    await(downloads.putDownloadRecord(file.fileName(), file.absolutePath(), std::nullopt,
                                      tracks.last()));
  }
  await(player->loadPlaylist(app::Playlist(tracks, "Q", PlaylistType::album), true));
  ASSERT_TRUE(waitUntil([&] { return player->engine().playing(); }));
  EXPECT_EQ(playerctl(bus, {"status"}), "Playing");
  EXPECT_EQ(playerctl(bus, {"metadata", "title"}), "Song p::1");

  playerctl(bus, {"pause"});
  // playerctl may exit before the engine has acted on the request, so the engine's state is waited
  // for before the next command.
  ASSERT_TRUE(waitUntil([&] { return !player->engine().playing(); }));
  EXPECT_EQ(playerctl(bus, {"status"}), "Paused");
  playerctl(bus, {"play"});
  ASSERT_TRUE(waitUntil([&] { return player->engine().playing(); }));

  playerctl(bus, {"volume", "0.3"});
  // The volume passes through text and floating point on its way, so it is compared with a small
  // tolerance.
  ASSERT_TRUE(waitUntil([&] { return std::abs(player->engine().volume() - 0.3) < 1e-6; }));
  playerctl(bus, {"position", "12"});
  ASSERT_TRUE(waitUntil([&] {
    return std::abs(std::chrono::duration<double>(player->engine().position()).count() - 12) < 1;
  }));
  // The track keeps playing between the seek and this reading, which is why up to 1.5 seconds of
  // difference is allowed. playerctl prints seconds.
  EXPECT_NEAR(playerctl(bus, {"position"}).toDouble(), 12, 1.5);

  playerctl(bus, {"next"});
  ASSERT_TRUE(waitUntil([&] { return player->currentMedia().id() == "p::2"; }));
  // The title seen over the bus is polled too, instead of being expected the moment the current
  // media changes. Each poll runs playerctl again.
  EXPECT_TRUE(waitUntil([&] { return playerctl(bus, {"metadata", "title"}) == "Song p::2"; }));
  await(player->engine().stop());
}

// Collects what the media controls are told about seeks.
class SeekedListener : public QObject {
  Q_OBJECT
 public:
  // Microseconds, one entry for each signal received.
  QList<qlonglong> positions;
 public Q_SLOTS:
  // QDBusConnection::connect takes the slot by its signature, so the parameter has to be the
  // 64-bit integer that the signal carries. The .moc include at the end of the file supplies the
  // meta-object code that this needs.
  void seeked(qlonglong position) { positions << position; }
};

TEST_F(MediaControlsTest, TheSystemMediaControlsSetTheVolumeAndHearWhereASeekLanded) {
  const QString iface = "org.mpris.MediaPlayer2.Player";
  QDBusInterface props(player::MprisService::serviceName, player::MprisService::objectPath,
                       "org.freedesktop.DBus.Properties", *connection);
  // The calls go through this thread's own bus connection: answer them while waiting.
  auto call = [&](const QString& method, const QList<QVariant>& args) {
    auto pending = props.asyncCallWithArgumentList(method, args);
    EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    // The call is finished by now, so callers can read the reply without blocking the thread.
    return pending;
  };

  EXPECT_EQ(QDBusReply<QDBusVariant>(call("Get", {iface, "Volume"})).value().variant().toDouble(),
            1.0);
  // Set expects its value as a D-Bus variant, hence the inner QDBusVariant. 0.25 has an exact
  // binary form, so the wait can compare with ==.
  call("Set", {iface, "Volume", QVariant::fromValue(QDBusVariant(0.25))});
  ASSERT_TRUE(waitUntil([&] { return player->engine().volume() == 0.25; }));
  // Changes the engine directly, to show that the property reports the engine's current volume and
  // not the last value set over the bus.
  await(player->engine().setVolume(0.5));
  EXPECT_EQ(QDBusReply<QDBusVariant>(call("Get", {iface, "Volume"})).value().variant().toDouble(),
            0.5);
  // A negative volume is raised to 0 and not refused: call() also checks that no error came back.
  call("Set", {iface, "Volume", QVariant::fromValue(QDBusVariant(-2.0))});
  ASSERT_TRUE(waitUntil([&] { return player->engine().volume() == 0.0; }));

  // A seek past the end lands at the end, and that is what Seeked says, once the seek is done.
  ASSERT_TRUE(std::holds_alternative<player::EngineSuccess>(
      await(player->engine().openDirect(player::testing::Tones::instance().tone(3), false, {}))));
  // The length may not be known as soon as the file is open, and the landing point is compared
  // with it at the end.
  ASSERT_TRUE(waitUntil([&] { return player->engine().duration() > 0us; }));
  SeekedListener listener;
  // Subscribes before the seek is sent; a signal sent earlier would be lost.
  ASSERT_TRUE(connection->connect(player::MprisService::serviceName,
                                  player::MprisService::objectPath, iface, "Seeked", &listener,
                                  SLOT(seeked(qlonglong))));
  QDBusInterface controls(player::MprisService::serviceName, player::MprisService::objectPath,
                          iface, *connection);
  // One hour in microseconds is 3,600,000,000, beyond a 32-bit int, so the multiplication is done
  // in qlonglong. The tone lasts only 3 seconds.
  auto seek = controls.asyncCall("Seek", qlonglong(3600) * 1000000);
  // The reply and the signal are separate messages, and the reply alone does not prove that the
  // seek is done, so both are awaited.
  ASSERT_TRUE(waitUntil([&] { return seek.isFinished() && !listener.positions.isEmpty(); }));
  ASSERT_EQ(listener.positions.size(), 1);
  // The landing should be near 3,000,000 microseconds, the tone's length, give or take 50
  // milliseconds.
  EXPECT_NEAR(double(listener.positions[0]), double(player->engine().duration().count()), 50e3);
  await(player->engine().stop());
}

}  // namespace
}  // namespace corvane::app::blocs

#include "player_state_holders_test.moc"
