// The player against the real native library and the test content-resolver plug-in: streams
// come from the plug-in and are served over HTTP by the test itself.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/bridge/native_lib.h"
#include "app/core/models/playlist.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/player/related_songs_manager.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::player {
namespace {

using bridge::Track;
using db::testing::makeTrack;
using testing::await;
using testing::LogCapture;
using testing::Tones;
using testing::runEventsFor;
using testing::waitUntil;

class NativeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    testing::useSilentOutput();
    app::testing::startNativeLibrary();
  }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new NativeEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

class PlayerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString folder = QString::fromStdString(dir.path().string());
    database = db::Database::open(folder, "dbv3", db::globalDbSchemas());
    db = db::DbFuture::ready(database);
    db::DBProvider::db = db;
    db::DBProvider::appSuppDir = folder;
    plugins = std::make_unique<plugins::PluginService>();
    const auto package = dir / "radio.cvx";
    app::testing::packTestPlugin(
        package,
        R"({"manifest_version": 1, "id": "radio", "name": "Radio", "version": "1", )"
        R"("type": "content-resolver", "description": "For tests", )"
        R"("publisher": {"name": "Corvane tests"}})",
        "plugin-content-resolver");
    await(plugins->initialize());
    // Copies from other plug-ins are not part of this test.
    await(db::SettingsDAO(db).putSettingBool("autoResolveUnavailableTracks", false));
    await(plugins->installPlugin(QString::fromStdString(package.string()), true, "US"));
    tone = corvane::testing::read_file(Tones::instance().tone(2).toStdString());
    server.set_handler([this](const corvane::testing::RecordedRequest&) {
      corvane::testing::CannedResponse response;
      response.headers = {{"Content-Type", "audio/wav"}};
      response.body = tone;
      return response;
    });
  }
  void TearDown() override {
    if (player) await(player->stop());
    player.reset();
    // Answers of plug-in calls still under way arrive before their service goes.
    runEventsFor(500);
    plugins.reset();
    runEventsFor(50);
    database->close();
    db::DBProvider::db = db::DbFuture();
    db::DBProvider::appSuppDir.clear();
  }

  corvane::testing::TempDir dir;
  db::DatabasePtr database;
  db::DbFuture db;
  std::unique_ptr<plugins::PluginService> plugins;
  corvane::testing::LoopbackHttpServer server;
  std::string tone;
  AudioSession session;
  std::unique_ptr<CorvaneMusicPlayer> player;
};

TEST_F(PlayerPluginTest, APluginTrackPlaysFromItsStreamAndTheRadioExtendsTheQueue) {
  player = std::make_unique<CorvaneMusicPlayer>(
      CorvaneMusicPlayer::Options{db, plugins.get(), &session});
  await(player->sessionRestored());
  const QString id = "radio::" + QString::fromStdString(server.url("/tone.wav"));
  LogCapture log;
  int completions = 0;
  auto sub = player->engine().completionStream().listen([&](auto&) { ++completions; });
  await(player->loadPlaylist(
      app::Playlist({makeTrack(id, "Streamed")}, "Radio", PlaylistType::album), true));
  ASSERT_TRUE(waitUntil([&] { return completions > 0; })) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(log.contains("MediaResolverService: Resolved stream: " +
                           QString::fromStdString(server.url("/tone.wav"))));
  EXPECT_FALSE(server.requests().empty());
  // The only queued track opened, so the plug-in's radio was asked and appended.
  ASSERT_TRUE(waitUntil([&] { return player->queueTracks().size() > 1; }))
      << log.lines().join("\n").toStdString();
  EXPECT_EQ(player->queueTracks().first().id(), id);
  EXPECT_FALSE(log.lines().filter("RelatedSongsManager: Buffered ").isEmpty());
}

TEST_F(PlayerPluginTest,
       ARadioReferenceResetWhileAPageIsAskedForAsksForTheNewOneAtOnceAndDropsTheStalePage) {
  const Track seed = makeTrack("radio::seed", "Seed");
  struct Case {
    const char* name;
    bool clear;
    Track next;
  };
  const Case cases[] = {
      {"cleared, then the same track again", true, seed},
      {"another track", false, makeTrack("radio::other", "Other")},
  };
  const auto lastInQueue = [] { return 0; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelatedSongsManager related(plugins.get(), db);
    QList<QList<Track>> appended;
    related.onAppend = [&](const QList<Track>& tracks, bool) { appended << tracks; };
    auto first = related.checkForRelatedSongs(seed, LoopMode::off, lastInQueue);
    if (c.clear) related.clearRelatedSongs();
    // The first request is still running; the new reference's first page does not wait for it.
    auto second = related.checkForRelatedSongs(c.next, LoopMode::off, lastInQueue);
    await(std::move(second));
    ASSERT_EQ(appended.size(), 1);
    EXPECT_FALSE(appended[0].isEmpty());
    // The page the old request brings belongs to a reference that is gone.
    await(std::move(first));
    EXPECT_EQ(appended.size(), 1);
    EXPECT_TRUE(related.buffered().value().isEmpty());
  }
}

TEST_F(PlayerPluginTest, AManagerDroppedWhileItsRadioRequestRunsIsNotTouchedWhenTheAnswerComes) {
  auto related = std::make_unique<RelatedSongsManager>(plugins.get(), db);
  int appended = 0;
  related->onAppend = [&](const QList<Track>&, bool) { ++appended; };
  auto check = related->checkForRelatedSongs(makeTrack("radio::seed", "Seed"), LoopMode::off,
                                             [] { return 0; });
  // The player replaces its modules (a revival) or goes while the plug-in still answers.
  related.reset();
  await(std::move(check));
  EXPECT_EQ(appended, 0);
}

}  // namespace
}  // namespace corvane::app::player
