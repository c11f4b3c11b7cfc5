#pragma once

// The lyrics and equaliser pages' tests: the real player on generated tones played in real time
// on the null audio output, the real native library with the test lyrics plug-in, and the state
// holders the pages read.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/bridge/native_lib.h"
#include "app/core/models/playlist.h"
#include "app/core/services/snackbar_service.h"
#include "app/routes/app_router.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/lyrics_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/db/global_db.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app_support/app_test_support.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::testing {

using player::testing::await;
using player::testing::Tones;

using app::testing::waitUntil;

class LyricsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    app::testing::app();
    app::testing::startNativeLibrary();
  }
};

class LyricsScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Real time, so a track is still playing while a test looks at it.
    player::MpvPlayer::setDefaultOptions({{"ao", "null"}});
    const QString folder = QString::fromStdString(dir.path().string());
    database = db::Database::open(folder, "dbv3", db::globalDbSchemas());
    db = db::DbFuture::ready(database);
    db::DBProvider::db = db;
    db::DBProvider::appSuppDir = folder;
    plugins = std::make_unique<plugins::PluginService>();
    await(plugins->initialize());
    host = std::make_unique<QWidget>();
    stage = std::make_unique<QWidget>();
    messenger = std::make_unique<ScaffoldMessenger>(stage.get());
    SnackbarService::messengerKey().attach(messenger.get());
    session.grantFocus = true;
    music = std::make_unique<player::CorvaneMusicPlayer>(
        player::CorvaneMusicPlayer::Options{db, plugins.get(), &session});
    await(music->sessionRestored());
    cubit = std::make_unique<blocs::CorvanePlayerCubit>(*music);
    mini = std::make_unique<blocs::MiniPlayerCubit>(*cubit);
    lyrics = std::make_unique<blocs::LyricsCubit>(cubit.get(), db, plugins.get());
  }
  void TearDown() override {
    host.reset();
    lyrics->close();
    mini->close();
    await(music->stop());
    cubit->close();
    lyrics.reset();
    mini.reset();
    cubit.reset();
    music.reset();
    SnackbarService::messengerKey().attach(nullptr);
    // Plug-in answers still on their way arrive before their service goes.
    app::testing::runEventsFor(50);
    plugins.reset();
    app::testing::runEventsFor(20);
    database->close();
    db::DBProvider::db = db::DbFuture();
    db::DBProvider::appSuppDir.clear();
  }

  // Installs and loads the test lyrics plug-in under `id`.
  void installLyricsPlugin(const std::string& id) {
    const auto package = dir / (id + ".cvx");
    app::testing::packTestPlugin(
        package,
        R"({"manifest_version": 1, "id": ")" + id + R"(", "name": "Lyrics )" + id +
            R"(", "version": "1", "type": "lyrics-provider", "description": "For tests", )"
            R"("publisher": {"name": "Corvane tests"}})",
        "plugin-lyrics-provider");
    const auto result =
        await(plugins->installPlugin(QString::fromStdString(package.string()), true, "US"));
    ASSERT_EQ(result.status(), bridge::PluginInstallStatus::installed) << id;
  }

  // A downloaded track whose audio is a tone of that many seconds.
  bridge::Track tone(const QString& id, int seconds, QString title = {}) {
    const bridge::Track track = db::testing::makeTrack(
        id, title.isEmpty() ? "Song " + id : title,
        {bridge::ArtistSummary(id + "-artist", "Singer", std::nullopt, std::nullopt, std::nullopt)});
    db::TrackDAO tracks(db);
    db::DownloadDAO downloads(db, tracks, db::PlaylistDAO(db, tracks));
    const QFileInfo info(Tones::instance().tone(seconds, 300 + seconds));
    await(downloads.putDownloadRecord(info.fileName(), info.absolutePath(), std::nullopt, track));
    return track;
  }
  // Lyrics stored for the track before it plays.
  void storeLyrics(const QString& mediaId, const QString& synced, const QString& plain = {},
                   std::optional<qint64> offset = std::nullopt) {
    app::LyricsParams params;
    params.mediaID = mediaId;
    if (!synced.isEmpty()) params.lyricsSynced = synced;
    params.offset = offset;
    await(db::LyricsDAO(db).putLyrics(
        app::Lyrics("Singer", "stored-" + mediaId, plain, app::LyricsProvider::plugin, "Song",
                    params),
        offset));
  }
  void play(const QList<bridge::Track>& tracks) {
    await(music->loadPlaylist(app::Playlist(tracks, "Tones", PlaylistType::album), true));
    ASSERT_TRUE(waitUntil([&] {
      return music->engine().playing() && cubit->progressStreams().value().duration.count() > 0;
    }));
  }
  void pauseAt(double seconds) {
    await(music->pause());
    ASSERT_TRUE(waitUntil([&] { return !music->engine().playing(); }));
    const std::chrono::milliseconds target(qint64(seconds * 1000));
    player::testing::SeekLandings landings{music->engine().playerA(), music->engine().playerB()};
    await(music->seek(target));
    // Waits for the seek to land: a position near the target alone can still be the one from
    // before the seek, where playback had come close to it.
    ASSERT_TRUE(waitUntil([&] {
      return landings.lastNear(target, std::chrono::milliseconds(200)) &&
             std::abs(positionSeconds() - seconds) < 0.2;
    }));
  }
  double positionSeconds() const {
    return std::chrono::duration<double>(music->engine().position()).count();
  }
  // A window with a navigator whose first page stands for the app below the pushed pages.
  Navigator& navigator(QSize size = QSize(1100, 760)) {
    host->resize(size);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    nav = new Navigator(host.get());
    layout->addWidget(nav);
    nav->push(new QWidget(nav), RouteMatch{});
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    return *nav;
  }

  corvane::testing::TempDir dir;
  db::DatabasePtr database;
  db::DbFuture db;
  std::unique_ptr<plugins::PluginService> plugins;
  player::AudioSession session;
  std::unique_ptr<QWidget> host;
  // Where snackbars go.
  std::unique_ptr<QWidget> stage;
  std::unique_ptr<ScaffoldMessenger> messenger;
  std::unique_ptr<player::CorvaneMusicPlayer> music;
  std::unique_ptr<blocs::CorvanePlayerCubit> cubit;
  std::unique_ptr<blocs::MiniPlayerCubit> mini;
  std::unique_ptr<blocs::LyricsCubit> lyrics;
  Navigator* nav = nullptr;
};

}  // namespace corvane::app::testing
