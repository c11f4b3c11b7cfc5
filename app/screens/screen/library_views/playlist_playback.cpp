/*
 * Connects the library pages' playback requests to the player, looking it up at each call so that
 * a player created later is picked up.
 */
#include "app/screens/screen/library_views/playlist_playback.h"

#include "app/plugins/utils/async_utils.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player/player_engine.h"
#include "app/services/player_initializer.h"

namespace corvane::app {

namespace {

// The app's one player once it exists; the library pages never create it themselves.
player::CorvaneMusicPlayer* currentPlayer() { return player::PlayerInitializer::instance().player(); }

PlaylistPlayback fromPlayer() {
  PlaylistPlayback playback;
  playback.loadPlaylist = [](const Playlist& playlist, bool playNow, int idx, bool shuffling) {
    if (auto* p = currentPlayer()) plugins::startDetached(p->loadPlaylist(playlist, playNow, idx, shuffling));
  };
  playback.playOrResumePlaylist = [](const Playlist& playlist) {
    if (auto* p = currentPlayer()) plugins::startDetached(p->playOrResumePlaylist(playlist));
  };
  playback.pause = [] {
    if (auto* p = currentPlayer()) plugins::startDetached(p->pause());
  };
  // Compares titles only, so two queues with the same title count as the same one. Without a
  // player the answer is false.
  playback.isPlayingQueue = [](const QString& title) {
    auto* p = currentPlayer();
    return p && p->engine().playing() && p->queueTitle().value() == title;
  };
  return playback;
}

}  // namespace

// Built on first use and shared from then on. The reference is mutable, so replacing a member
// changes it for every page.
PlaylistPlayback& PlaylistPlayback::hooks() {
  static PlaylistPlayback playback = fromPlayer();
  return playback;
}

}  // namespace corvane::app
