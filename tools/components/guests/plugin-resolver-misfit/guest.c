// A content resolver whose data-source differs from the world's: a track with one field more,
// album details with one field less, playlist details with their fields reordered, a numeric
// id, an optional page token, no get-streams and no discovery interface. The host refuses each
// function before calling it, so the bodies only trap.
#include "plugin_guest.h"

#define DS "component:content-resolver/data-source#"

EXPORT(DS "get-track-details") void* get_track_details(const char* p, uint32_t n) {
  __builtin_trap();
}
EXPORT(DS "get-album-details") void* get_album_details(const char* p, uint32_t n) {
  __builtin_trap();
}
EXPORT(DS "get-artist-details") void* get_artist_details(uint32_t id) { __builtin_trap(); }
EXPORT(DS "get-playlist-details") void* get_playlist_details(const char* p, uint32_t n) {
  __builtin_trap();
}
EXPORT(DS "more-album-tracks")
void* more_album_tracks(const char* p, uint32_t n, uint32_t some, const char* tp, uint32_t tn) {
  __builtin_trap();
}
