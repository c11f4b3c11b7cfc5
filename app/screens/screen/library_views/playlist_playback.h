#pragma once

#include <QString>
#include <functional>

#include "app/core/models/playlist.h"

namespace corvane::app {

// What the library pages ask of the player: the app's one player while it exists; before it
// does, every action is ignored and nothing reads as playing. Tests put their own in.
struct PlaylistPlayback {
  // Loads the playlist as the queue starting at `idx`; plays when asked or when shuffling.
  std::function<void(const Playlist&, bool playNow, int idx, bool shuffling)> loadPlaylist;
  std::function<void(const Playlist&)> playOrResumePlaylist;
  std::function<void()> pause;
  // Whether the player is playing a queue of that title.
  std::function<bool(const QString& queueTitle)> isPlayingQueue;

  static PlaylistPlayback& hooks();
};

}  // namespace corvane::app
