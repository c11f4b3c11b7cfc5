#pragma once

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/content_resolver/records.h"
#include "native/api/plugin/adapters/lifting.h"
#include "native/api/plugin/plugin_request.h"

// The content-resolver world's shapes as component types, and the lifting of its values into
// the native records (field for field; only the image layout maps by name).
namespace corvane::native::plugin::content_resolver {

using bindings::Lifted;
using wasm::Type;
using wasm::Value;

inline constexpr std::string_view kDataSource = "component:content-resolver/data-source";
inline constexpr std::string_view kDiscovery = "component:content-resolver/discovery";

// Every function the world exports, as the adapter calls it.
const bindings::WorldCalls& exported_calls();

Type artwork_type();
Type artist_summary_type();
Type album_summary_type();
Type playlist_summary_type();
Type track_type();
Type media_item_type();
Type paged_tracks_type();
Type paged_albums_type();
Type paged_media_items_type();
Type album_details_type();
Type artist_details_type();
Type playlist_details_type();
Type stream_source_type();
Type search_filter_type();
Type section_type();

Lifted<Artwork> lift_artwork(const Value& value);
Lifted<ArtistSummary> lift_artist_summary(const Value& value);
Lifted<AlbumSummary> lift_album_summary(const Value& value);
Lifted<PlaylistSummary> lift_playlist_summary(const Value& value);
Lifted<Lyrics> lift_track_lyrics(const Value& value);
Lifted<Track> lift_track(const Value& value);
Lifted<MediaItem> lift_media_item(const Value& value);
Lifted<PagedTracks> lift_paged_tracks(const Value& value);
Lifted<PagedAlbums> lift_paged_albums(const Value& value);
Lifted<PagedMediaItems> lift_paged_media_items(const Value& value);
Lifted<AlbumDetails> lift_album_details(const Value& value);
Lifted<ArtistDetails> lift_artist_details(const Value& value);
Lifted<PlaylistDetails> lift_playlist_details(const Value& value);
Lifted<StreamSource> lift_stream_source(const Value& value);
Lifted<Section> lift_section(const Value& value);

// The search-filter case of the same index.
Value lower_search_filter(ContentSearchFilter filter);

}  // namespace corvane::native::plugin::content_resolver
