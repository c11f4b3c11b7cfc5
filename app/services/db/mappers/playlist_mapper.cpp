/*
 * Builds a playlist from its stored row and maps playlist types in both directions. Nested
 * artwork, artists, album and remote playlist go through the media item mapper, and the name comes
 * from the collection mapper, so it depends on the row's type.
 */
#include "app/services/db/mappers/playlist_mapper.h"

#include "app/services/db/mappers/collection_mapper.h"
#include "app/services/db/mappers/media_item_mapper.h"

namespace corvane::app::db {

// This switch and the one below are inverses and must be extended together; a type missing from
// either turns into userPlaylist.
PlaylistType playlistTypeDBToPlaylistType(PlaylistTypeDB type) {
  switch (type) {
    case PlaylistTypeDB::album:
      return PlaylistType::album;
    case PlaylistTypeDB::artist:
      return PlaylistType::artist;
    case PlaylistTypeDB::remotePlaylist:
      return PlaylistType::remotePlaylist;
    case PlaylistTypeDB::userPlaylist:
      break;
  }
  return PlaylistType::userPlaylist;
}

PlaylistTypeDB playlistTypeToPlaylistTypeDB(PlaylistType type) {
  switch (type) {
    case PlaylistType::album:
      return PlaylistTypeDB::album;
    case PlaylistType::artist:
      return PlaylistTypeDB::artist;
    case PlaylistType::remotePlaylist:
      return PlaylistTypeDB::remotePlaylist;
    case PlaylistType::userPlaylist:
      break;
  }
  return PlaylistTypeDB::userPlaylist;
}

Playlist playlistDBToPlaylist(const PlaylistDB& row) {
  PlaylistParams header;
  // An absent thumbnail is left unset here, with no default artwork put in its place.
  if (row.thumbnail) header.thumbnail = artworkDBToArtwork(*row.thumbnail);
  header.subtitle = row.subtitle;
  header.description = row.description;
  if (row.artists) {
    QList<bridge::ArtistSummary> artists;
    artists.reserve(row.artists->size());
    for (const auto& artist : *row.artists) artists.append(artistSummaryDBToArtistSummary(artist));
    header.artists = std::move(artists);
  }
  if (row.album) header.album = albumSummaryDBToAlbumSummary(*row.album);
  if (row.remotePlaylist) {
    header.remotePlaylist = playlistSummaryDBToPlaylistSummary(*row.remotePlaylist);
  }
  // Conversion keeps the instant and changes only its representation: 12:00 UTC becomes 14:00 in a
  // UTC+2 zone.
  header.createdAt = row.createdAt.toLocalTime();
  header.updatedAt = row.updatedAt.toLocalTime();
  // The name passed on can differ from row.name, so it does not reliably identify the stored row.
  return Playlist({}, playlistDBDisplayName(row), playlistTypeDBToPlaylistType(row.type),
                  std::move(header));
}

}  // namespace corvane::app::db
