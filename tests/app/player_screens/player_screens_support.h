#pragma once

#include <QFileInfo>
#include <QTest>
#include <memory>

#include "app/app_seams.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/services/audio_session.h"
#include "app/services/bootstrap.h"
#include "app/core/models/playlist.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::testing {

using player::testing::await;
using player::testing::Tones;
using player::testing::waitUntil;

// The real player over a temporary library, playing generated tones in real time on the null
// audio output, with the state holders the player screens follow.
class PlayerScreensTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    player::testing::app();
    // Real time, so a track is still playing while a test looks at it.
    player::MpvPlayer::setDefaultOptions({{"ao", "null"}});
    DaoTest::SetUp();
    host = std::make_unique<QWidget>();
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    SnackbarService::messengerKey().attach(messenger.get());
    session.grantFocus = true;
    music = std::make_unique<player::CorvaneMusicPlayer>(
        player::CorvaneMusicPlayer::Options{db, nullptr, &session});
    // Wired as the start-up wires the app: the player's notices to the snackbar, the keyboard's
    // player keys to the footer on screen.
    showPlayerMessages(music->messages());
    installAppSeams();
    await(music->sessionRestored());
    cubit = std::make_unique<blocs::CorvanePlayerCubit>(*music);
    mini = std::make_unique<blocs::MiniPlayerCubit>(*cubit);
  }
  void TearDown() override {
    widgets.clear();
    mini->close();
    await(music->stop());
    cubit->close();
    mini.reset();
    cubit.reset();
    music.reset();
    SnackbarService::messengerKey().attach(nullptr);
    DaoTest::TearDown();
  }

  // A downloaded track whose audio is a tone of that many seconds.
  bridge::Track tone(const QString& id, int seconds) {
    const bridge::Track track = db::testing::makeTrack(id, "Song " + id);
    db::TrackDAO tracks(db);
    db::DownloadDAO downloads(db, tracks, db::PlaylistDAO(db, tracks));
    const QFileInfo info(Tones::instance().tone(seconds, 300 + seconds));
    await(downloads.putDownloadRecord(info.fileName(), info.absolutePath(), std::nullopt, track));
    return track;
  }
  // Plays the tracks from the first and waits until it plays with a known duration.
  void play(const QList<bridge::Track>& tracks) {
    await(music->loadPlaylist(app::Playlist(tracks, "Tones", PlaylistType::album), true));
    ASSERT_TRUE(waitUntil([&] {
      return music->engine().playing() && cubit->progressStreams().value().duration.count() > 0;
    }));
  }
  void pauseAndSettle() {
    await(music->pause());
    ASSERT_TRUE(waitUntil([&] { return !music->engine().playing(); }));
  }
  double positionSeconds() const {
    return std::chrono::duration<double>(music->engine().position()).count();
  }
  // Widgets made by a test, destroyed before the player.
  template <class W>
  W* keep(W* widget) {
    widgets.emplace_back(widget);
    return widget;
  }

  player::AudioSession session;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
  std::unique_ptr<player::CorvaneMusicPlayer> music;
  std::unique_ptr<blocs::CorvanePlayerCubit> cubit;
  std::unique_ptr<blocs::MiniPlayerCubit> mini;
  blocs::PlayerOverlayCubit overlay;
  std::vector<std::unique_ptr<QWidget>> widgets;
};

}  // namespace corvane::app::testing
