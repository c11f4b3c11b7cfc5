#pragma once

#include "app/bridge/generated/types.h"
#include "app/services/db/global_db.h"

// Bridged content records to stored records and back.
namespace corvane::app::db {

namespace bridge = corvane::app::bridge;

// An empty address, layout square: what stands in for missing artwork.
bridge::Artwork defaultArtwork();

// A new row (the id is left to the database); genre, language, url and lyrics are not stored.
TrackDB trackToTrackDB(const bridge::Track& track);
bridge::Track trackDBToTrack(const TrackDB& row);
// Layouts map by member name.
ArtworkDB artworkToArtworkDB(const bridge::Artwork& artwork);
bridge::Artwork artworkDBToArtwork(const ArtworkDB& row);
AlbumSummaryDB albumSummaryToAlbumSummaryDB(const bridge::AlbumSummary& album);
bridge::AlbumSummary albumSummaryDBToAlbumSummary(const AlbumSummaryDB& row);
ArtistSummaryDB artistSummaryToArtistSummaryDB(const bridge::ArtistSummary& artist);
bridge::ArtistSummary artistSummaryDBToArtistSummary(const ArtistSummaryDB& row);
bridge::PlaylistSummary playlistSummaryDBToPlaylistSummary(const RemotePlaylistSummaryDB& row);

}  // namespace corvane::app::db
