#include "app/screens/screen/library_views/playlist_playback.h"

namespace corvane::app {

PlaylistPlayback& PlaylistPlayback::hooks() {
  static PlaylistPlayback playback;
  return playback;
}

}  // namespace corvane::app
