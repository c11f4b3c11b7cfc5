#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/player_initializer.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::player {
namespace {

using bridge::Track;
using platform::SoundOutput;
using platform::SoundServerWatcher;
using testing::await;
using testing::Tones;
using testing::waitUntil;

// A PulseAudio server of the test's own, with one null output ("speakers"), in a runtime
// folder of its own and reached through its unix socket: the machine's sound server, if there
// is one, plays no part.
class PrivateSoundServer {
 public:
  ~PrivateSoundServer() { stop(); }

  // False, with the reason in `failure`, when the server did not come up.
  bool start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) return fail(QStringLiteral("pulseaudio is not installed"));
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "home");
    ::chmod((dir_ / "run").c_str(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
    env.insert(QStringLiteral("HOME"), path("home"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                             QStringLiteral("--use-pid-file=no"),
                             QStringLiteral("--load=module-null-sink sink_name=speakers"),
                             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 "
                                            "socket=") + socket()});
    if (!process_.waitForStarted()) return fail(process_.errorString());
    const bool answering = waitUntil([&] {
      return process_.state() != QProcess::Running ||
             (QFileInfo::exists(socket()) && run({QStringLiteral("info")}).has_value());
    });
    if (process_.state() != QProcess::Running || !answering)
      return fail(QStringLiteral("pulseaudio did not come up: ") +
                  QString::fromLocal8Bit(process_.readAll()));
    return true;
  }

  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished()) process_.kill();
    process_.waitForFinished();
  }

  QString socket() const { return path("run") + QStringLiteral("/native"); }
  QString address() const { return QStringLiteral("unix:") + socket(); }

  // pactl against this server: its output, or none when it failed.
  std::optional<QString> run(const QStringList& arguments) const {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + address()} + arguments);
    if (!pactl.waitForFinished() || pactl.exitStatus() != QProcess::NormalExit ||
        pactl.exitCode() != 0)
      return std::nullopt;
    return QString::fromLocal8Bit(pactl.readAllStandardOutput()).trimmed();
  }

  QString failure;

 private:
  bool fail(const QString& reason) {
    failure = reason;
    stop();
    return false;
  }
  QString path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

  corvane::testing::TempDir dir_;
  QProcess process_;
};

class AudioSessionTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    testing::useSilentOutput();
    DaoTest::SetUp();
    if (!server.start()) GTEST_SKIP() << "No private sound server: " << server.failure.toStdString();
  }
  void TearDown() override {
    if (player) await(player->stop());
    player.reset();
    DaoTest::TearDown();
  }

  Track downloaded(const QString& id, int seconds) {
    const Track track = db::testing::makeTrack(id, "Song " + id);
    db::TrackDAO tracks(db);
    db::DownloadDAO downloads(db, tracks, db::PlaylistDAO(db, tracks));
    const QFileInfo info(Tones::instance().tone(seconds, 300 + seconds));
    await(downloads.putDownloadRecord(info.fileName(), info.absolutePath(), std::nullopt, track));
    return track;
  }
  bool outputIs(const SoundServerWatcher& watcher, const QString& sink) {
    return watcher.isConnected() && watcher.output().sink == sink;
  }

  PrivateSoundServer server;
  std::unique_ptr<CorvaneMusicPlayer> player;
};

// Through the program's own set-up of the audio session: a switch to another output that is
// still there goes on playing; the output playback goes to going away pauses it.
TEST_F(AudioSessionTest, PlaybackPausesWhenItsOutputGoesAway) {
  AudioSession& session = AudioSession::instance();
  session.soundServer = server.address();
  await(setupAudioSession());
  ASSERT_TRUE(session.soundServerWatcher());
  const SoundServerWatcher& watcher = *session.soundServerWatcher();
  ASSERT_TRUE(waitUntil([&] { return outputIs(watcher, "speakers"); }));
  int noisy = 0;
  auto counting = session.becomingNoisyEventStream.listen([&](auto&) { ++noisy; });

  player = std::make_unique<CorvaneMusicPlayer>(CorvaneMusicPlayer::Options{db, nullptr, &session});
  await(player->sessionRestored());
  await(player->updateQueueTracks({downloaded("p::1", 30)}));
  ASSERT_TRUE(waitUntil([&] { return player->engine().playing(); }));

  const auto module =
      server.run({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=headphones")});
  ASSERT_TRUE(module);
  ASSERT_TRUE(server.run({QStringLiteral("set-default-sink"), QStringLiteral("headphones")}));
  ASSERT_TRUE(waitUntil([&] { return outputIs(watcher, "headphones"); }));
  EXPECT_EQ(noisy, 0);

  ASSERT_TRUE(server.run({QStringLiteral("unload-module"), *module}));
  ASSERT_TRUE(waitUntil([&] { return !player->engine().playing(); }));
  EXPECT_EQ(noisy, 1);
  // The server falls back to the output that is left; that is no second loss.
  ASSERT_TRUE(waitUntil([&] { return outputIs(watcher, "speakers"); }));
  EXPECT_EQ(noisy, 1);
}

TEST_F(AudioSessionTest, ASoundServerThatRestartsIsFollowedAgain) {
  SoundServerWatcher watcher(server.address());
  ASSERT_TRUE(waitUntil([&] { return outputIs(watcher, "speakers"); }));
  server.stop();
  ASSERT_TRUE(waitUntil([&] { return !watcher.isConnected(); }));
  EXPECT_EQ(watcher.output().sinkIndex, SoundOutput::noSink);
  ASSERT_TRUE(server.start()) << server.failure.toStdString();
  ASSERT_TRUE(waitUntil([&] { return outputIs(watcher, "speakers"); }));
}

// A sound server that starts after the program (a desktop session still coming up) is looked
// for until it answers, so an output that goes away later still pauses playback.
TEST_F(AudioSessionTest, ASoundServerThatStartsLaterIsFollowedOnceItAnswers) {
  server.stop();
  SoundServerWatcher watcher(server.address());
  ASSERT_TRUE(waitUntil([&] { return watcher.retryPending(); }));
  EXPECT_FALSE(watcher.isConnected());
  ASSERT_TRUE(server.start()) << server.failure.toStdString();
  ASSERT_TRUE(waitUntil([&] { return outputIs(watcher, "speakers"); }));
  EXPECT_FALSE(watcher.retryPending());
}

TEST(SoundOutput, OnlyTheUnpluggingOfThePortPlayingCountsAsItsLoss) {
  const SoundOutput speakers{1, "card", "speaker", {}};
  const SoundOutput headphones{1, "card", "headphones", {}};
  struct Case {
    const char* name;
    SoundOutput before, after;
    bool lost;
  };
  const Case cases[] = {
      {"headphones pulled, the server moved to the speaker",
       headphones, {1, "card", "speaker", {"headphones"}}, true},
      {"headphones pulled, the port not switched yet", headphones,
       {1, "card", "headphones", {"headphones"}}, true},
      {"headphones plugged in", {1, "card", "speaker", {"headphones"}}, headphones, false},
      {"the user picked another port", speakers, headphones, false},
      {"another sink", headphones, {2, "usb", "analog", {"headphones"}}, false},
      {"a sink without ports", {1, "null", "", {}}, {1, "null", "", {}}, false},
      {"already unplugged before", {1, "card", "headphones", {"headphones"}},
       {1, "card", "speaker", {"headphones"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::portUnplugged(c.before, c.after), c.lost) << c.name;
}

}  // namespace
}  // namespace corvane::app::player
