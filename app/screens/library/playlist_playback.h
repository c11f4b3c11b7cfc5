#pragma once

#include <QString>
#include <functional>

#include "app/core/models/playlist.h"
#include "app/core/streams/streams.h"

namespace corvane::app {

namespace player {
class CorvaneMusicPlayer;
}

// What the library pages ask of the player, handed to each page: by default the app's one
// player while it exists; before it does, every action is ignored and nothing reads as playing.
// Tests hand in their own.
struct PlaylistPlayback {
  // Loads the playlist as the queue starting at `idx`; plays when asked or when shuffling.
  std::function<void(const Playlist&, bool playNow, int idx, bool shuffling)> loadPlaylist;
  std::function<void(const Playlist&)> playOrResumePlaylist;
  std::function<void()> pause;
  // Follows the pair (queue title, playing flag), called with the current pair at once; the
  // subscription ends the following. Without a player nothing is called.
  std::function<Subscription(std::function<void(const QString& title, bool playing)>)>
      listenQueue;
  // Follows the id of the player's current item (empty when none), called at once.
  std::function<Subscription(std::function<void(const QString& id)>)> listenCurrentId;

  // The hooks over one player, or over the app's one player (looked up at each call) when null.
  static PlaylistPlayback of(player::CorvaneMusicPlayer* player);
};

}  // namespace corvane::app
