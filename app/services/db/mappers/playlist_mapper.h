#pragma once

#include "app/core/models/playlist.h"
#include "app/services/db/global_db.h"

namespace corvane::app::db {

// Kinds map by member name.
PlaylistType playlistTypeDBToPlaylistType(PlaylistTypeDB type);
PlaylistTypeDB playlistTypeToPlaylistTypeDB(PlaylistType type);

// The header of a stored playlist, shown under its display name, without tracks; pin and
// order are not carried.
Playlist playlistDBToPlaylist(const PlaylistDB& row);

}  // namespace corvane::app::db
