/*
 * Describes the content-resolver shapes from two sides: as component types, and as functions that
 * lift values of those types into native records. Small shapes are nested in larger ones on both
 * sides, so artwork sits in artists, artists in albums and albums in tracks. exported_calls joins
 * the types into the signatures used for calling the plug-in, and the lift functions then read the
 * payloads of those calls. A field changed on one side must be changed on the other, in name, kind
 * and optionality.
 */
#include "native/api/plugin/adapters/content_resolver/codec.h"

namespace corvane::native::plugin::content_resolver {

using namespace bindings;
using wasm::Field;

namespace {

Type opt(Type t) { return Type::option(std::move(t)); }
Type list(Type t) { return Type::list(std::move(t)); }

// The case order counts: lift_artwork turns a value into an index and looks it up in kLayouts, so
// both lists must change together. "landscape" is case 2 and gives kLayouts[2],
// ImageLayout::Landscape.
Type image_layout_type() {
  return Type::enum_({"square", "portrait", "landscape", "banner", "circular"});
}

// WIT case order -> native member.
constexpr ImageLayout kLayouts[] = {ImageLayout::Square, ImageLayout::Portrait,
                                    ImageLayout::Landscape, ImageLayout::Banner,
                                    ImageLayout::Circular};
// Parallel to the quality cases in stream_source_type: "high" is case 2 and gives Quality::High.
constexpr Quality kQualities[] = {Quality::Low, Quality::Medium, Quality::High, Quality::Lossless};
// Parallel to the card-type cases in section_type: "grid" is case 1 and gives CardType::Grid.
constexpr CardType kCardTypes[] = {CardType::Carousel, CardType::Grid, CardType::Vlist};

}  // namespace

Type artwork_type() {
  return Type::record({{"url", Type::string()},
                       {"url-low", opt(Type::string())},
                       {"url-high", opt(Type::string())},
                       {"layout", image_layout_type()}});
}

Type artist_summary_type() {
  return Type::record({{"id", Type::string()},
                       {"name", Type::string()},
                       {"thumbnail", opt(artwork_type())},
                       {"subtitle", opt(Type::string())},
                       {"url", opt(Type::string())}});
}

// Holds whole artist summaries but no tracks. track_type nests this type in turn, so adding tracks
// here would make the two functions call each other without end.
Type album_summary_type() {
  return Type::record({{"id", Type::string()},
                       {"title", Type::string()},
                       {"artists", list(artist_summary_type())},
                       {"thumbnail", opt(artwork_type())},
                       {"subtitle", opt(Type::string())},
                       {"year", opt(Type::u32())},
                       {"url", opt(Type::string())}});
}

// Unlike in the artist and album summaries, the thumbnail is required. The owner is an optional
// string, not an artist summary.
Type playlist_summary_type() {
  return Type::record({{"id", Type::string()},
                       {"title", Type::string()},
                       {"owner", opt(Type::string())},
                       {"thumbnail", artwork_type()},
                       {"url", opt(Type::string())}});
}

// The lyrics record is used only inside a track, so it is built here. Both levels are optional: a
// track may have no lyrics record, or one whose three texts are all absent.
Type track_type() {
  const Type lyrics = Type::record({{"plain", opt(Type::string())},
                                    {"synced", opt(Type::string())},
                                    {"copyright", opt(Type::string())}});
  return Type::record({{"id", Type::string()},
                       {"title", Type::string()},
                       {"artists", list(artist_summary_type())},
                       {"album", opt(album_summary_type())},
                       {"duration-ms", opt(Type::u64())},
                       {"thumbnail", artwork_type()},
                       {"url", opt(Type::string())},
                       {"is-explicit", Type::bool_()},
                       {"lyrics", opt(lyrics)}});
}

// lift_media_item matches these case names as text, so a renamed or added case needs the same
// change there.
Type media_item_type() {
  return Type::variant({{"track", track_type()},
                        {"album", album_summary_type()},
                        {"artist", artist_summary_type()},
                        {"playlist", playlist_summary_type()}});
}

// The three paged shapes share one layout, items plus an optional token. A caller passes the token
// of a track page back through "more-album-tracks" or "more-playlist-tracks".
Type paged_tracks_type() {
  return Type::record({{"items", list(track_type())}, {"next-page-token", opt(Type::string())}});
}

Type paged_albums_type() {
  return Type::record(
      {{"items", list(album_summary_type())}, {"next-page-token", opt(Type::string())}});
}

Type paged_media_items_type() {
  return Type::record(
      {{"items", list(media_item_type())}, {"next-page-token", opt(Type::string())}});
}

// The tracks are a page and not a plain list, so an album can arrive in part and go on through
// "more-album-tracks".
Type album_details_type() {
  return Type::record({{"summary", album_summary_type()},
                       {"tracks", paged_tracks_type()},
                       {"description", opt(Type::string())}});
}

// top-tracks and related-artists are plain lists without a token, so there is no call to continue
// them; only albums is paged and goes on through "more-artist-albums".
Type artist_details_type() {
  return Type::record({{"summary", artist_summary_type()},
                       {"top-tracks", list(track_type())},
                       {"albums", paged_albums_type()},
                       {"related-artists", list(artist_summary_type())},
                       {"description", opt(Type::string())}});
}

Type playlist_details_type() {
  return Type::record({{"summary", playlist_summary_type()},
                       {"tracks", paged_tracks_type()},
                       {"description", opt(Type::string())}});
}

// format is a free string, so a value unknown to the native side does not fail the lift, while
// quality is limited to the four cases.
Type stream_source_type() {
  return Type::record({{"url", Type::string()},
                       {"quality", Type::enum_({"low", "medium", "high", "lossless"})},
                       {"format", Type::string()},
                       {"headers", opt(headers_type())},
                       {"expires-at", opt(Type::u64())}});
}

// Goes the other way from the enums above: lower_search_filter sends the native filter's number as
// the case index. The order here must equal that of ContentSearchFilter, or a search would run
// with the wrong filter.
Type search_filter_type() { return Type::enum_({"all", "track", "album", "artist", "playlist"}); }

// more-link is optional here, while "load-more" takes it as a required string, so a section
// without one gives nothing to continue with.
Type section_type() {
  return Type::record({{"id", Type::string()},
                       {"title", Type::string()},
                       {"subtitle", opt(Type::string())},
                       {"card-type", Type::enum_({"carousel", "grid", "vlist"})},
                       {"items", list(media_item_type())},
                       {"more-link", opt(Type::string())}});
}

// Shows the pattern of the record lifts below. The fields come back in the order of the names
// passed, so f[1] is "url-low", and they are lifted one by one until one fails. The native record
// is filled by position: url_low and url_high have the same type, so swapping them would still
// compile.
Lifted<Artwork> lift_artwork(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"url", "url-low", "url-high", "layout"}));
  CORVANE_LIFT(url, lift_string(*f[0]));
  CORVANE_LIFT(url_low, lift_option_string(*f[1]));
  CORVANE_LIFT(url_high, lift_option_string(*f[2]));
  // The table size is the limit for the index, which must stay within 0 to 4 for the lookup in
  // kLayouts below.
  CORVANE_LIFT(layout, lift_enum_index(*f[3], std::size(kLayouts)));
  return Artwork{std::move(url), std::move(url_low), std::move(url_high), kLayouts[layout]};
}

Lifted<ArtistSummary> lift_artist_summary(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"id", "name", "thumbnail", "subtitle", "url"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(name, lift_string(*f[1]));
  // An absent thumbnail is valid; a present one goes through lift_artwork.
  CORVANE_LIFT(thumbnail, lift_option(*f[2], lift_artwork));
  CORVANE_LIFT(subtitle, lift_option_string(*f[3]));
  CORVANE_LIFT(url, lift_option_string(*f[4]));
  return ArtistSummary{std::move(id), std::move(name), std::move(thumbnail), std::move(subtitle),
                       std::move(url)};
}

// The indexes follow the name list, so a name inserted in the middle shifts those after it. "year"
// is 5 and "url" is 6; a new name before "year" would make them 6 and 7.
Lifted<AlbumSummary> lift_album_summary(const Value& value) {
  CORVANE_LIFT(
      f, record_fields(value, {"id", "title", "artists", "thumbnail", "subtitle", "year", "url"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(title, lift_string(*f[1]));
  CORVANE_LIFT(artists, lift_list(*f[2], lift_artist_summary));
  CORVANE_LIFT(thumbnail, lift_option(*f[3], lift_artwork));
  CORVANE_LIFT(subtitle, lift_option_string(*f[4]));
  CORVANE_LIFT(year, lift_option_u32(*f[5]));
  CORVANE_LIFT(url, lift_option_string(*f[6]));
  return AlbumSummary{std::move(id),        std::move(title),    std::move(artists),
                      std::move(thumbnail), std::move(subtitle), year,
                      std::move(url)};
}

Lifted<PlaylistSummary> lift_playlist_summary(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"id", "title", "owner", "thumbnail", "url"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(title, lift_string(*f[1]));
  CORVANE_LIFT(owner, lift_option_string(*f[2]));
  // No lift_option here, because the playlist type requires a thumbnail.
  CORVANE_LIFT(thumbnail, lift_artwork(*f[3]));
  CORVANE_LIFT(url, lift_option_string(*f[4]));
  return PlaylistSummary{std::move(id), std::move(title), std::move(owner), std::move(thumbnail),
                         std::move(url)};
}

// lift_track calls this through lift_option, so an absent lyrics field is dealt with there. Three
// absent texts still give a Lyrics object, which is not the same as a track without lyrics.
Lifted<Lyrics> lift_track_lyrics(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"plain", "synced", "copyright"}));
  CORVANE_LIFT(plain, lift_option_string(*f[0]));
  CORVANE_LIFT(synced, lift_option_string(*f[1]));
  CORVANE_LIFT(copyright, lift_option_string(*f[2]));
  return Lyrics{std::move(plain), std::move(synced), std::move(copyright)};
}

// The album is lifted as a summary with its own artists, separate from the track's artists in
// f[2].
Lifted<Track> lift_track(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"id", "title", "artists", "album", "duration-ms",
                                        "thumbnail", "url", "is-explicit", "lyrics"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(title, lift_string(*f[1]));
  CORVANE_LIFT(artists, lift_list(*f[2], lift_artist_summary));
  CORVANE_LIFT(album, lift_option(*f[3], lift_album_summary));
  CORVANE_LIFT(duration_ms, lift_option_u64(*f[4]));
  CORVANE_LIFT(thumbnail, lift_artwork(*f[5]));
  CORVANE_LIFT(url, lift_option_string(*f[6]));
  CORVANE_LIFT(is_explicit, lift_bool(*f[7]));
  CORVANE_LIFT(lyrics, lift_option(*f[8], lift_track_lyrics));
  return Track{std::move(id),    std::move(title), std::move(artists),
               std::move(album), duration_ms,      std::move(thumbnail),
               std::move(url),   is_explicit,      std::move(lyrics)};
}

Lifted<MediaItem> lift_media_item(const Value& value) {
  CORVANE_LIFT(variant, variant_value(value));
  const std::string& name = variant->case_name();
  // The name is checked before the payload is fetched, so an unknown case is reported by its name
  // and not as a payload problem.
  if (name != "track" && name != "album" && name != "artist" && name != "playlist")
    return std::unexpected(unknown_case(name));
  CORVANE_LIFT(payload, case_payload(*variant));
  if (name == "track") {
    CORVANE_LIFT(track, lift_track(*payload));
    return MediaItem::Track{std::move(track)};
  }
  if (name == "album") {
    CORVANE_LIFT(album, lift_album_summary(*payload));
    return MediaItem::Album{std::move(album)};
  }
  if (name == "artist") {
    CORVANE_LIFT(artist, lift_artist_summary(*payload));
    return MediaItem::Artist{std::move(artist)};
  }
  // Only "playlist" can reach this point, since the check at the top turned away other names. A
  // new case added to that check without its own branch would be lifted as a playlist.
  CORVANE_LIFT(playlist, lift_playlist_summary(*payload));
  return MediaItem::Playlist{std::move(playlist)};
}

Lifted<PagedTracks> lift_paged_tracks(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"items", "next-page-token"}));
  CORVANE_LIFT(items, lift_list(*f[0], lift_track));
  CORVANE_LIFT(token, lift_option_string(*f[1]));
  return PagedTracks{std::move(items), std::move(token)};
}

Lifted<PagedAlbums> lift_paged_albums(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"items", "next-page-token"}));
  CORVANE_LIFT(items, lift_list(*f[0], lift_album_summary));
  CORVANE_LIFT(token, lift_option_string(*f[1]));
  return PagedAlbums{std::move(items), std::move(token)};
}

// Each item picks its lift by its own case name, so one page may mix tracks, albums, artists and
// playlists.
Lifted<PagedMediaItems> lift_paged_media_items(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"items", "next-page-token"}));
  CORVANE_LIFT(items, lift_list(*f[0], lift_media_item));
  CORVANE_LIFT(token, lift_option_string(*f[1]));
  return PagedMediaItems{std::move(items), std::move(token)};
}

// lift_paged_tracks also serves playlist details and the later track pages, so a change to it
// reaches further than albums.
Lifted<AlbumDetails> lift_album_details(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"summary", "tracks", "description"}));
  CORVANE_LIFT(summary, lift_album_summary(*f[0]));
  CORVANE_LIFT(tracks, lift_paged_tracks(*f[1]));
  CORVANE_LIFT(description, lift_option_string(*f[2]));
  return AlbumDetails{std::move(summary), std::move(tracks), std::move(description)};
}

Lifted<ArtistDetails> lift_artist_details(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"summary", "top-tracks", "albums", "related-artists",
                                        "description"}));
  CORVANE_LIFT(summary, lift_artist_summary(*f[0]));
  CORVANE_LIFT(top_tracks, lift_list(*f[1], lift_track));
  CORVANE_LIFT(albums, lift_paged_albums(*f[2]));
  CORVANE_LIFT(related, lift_list(*f[3], lift_artist_summary));
  CORVANE_LIFT(description, lift_option_string(*f[4]));
  return ArtistDetails{std::move(summary), std::move(top_tracks), std::move(albums),
                       std::move(related), std::move(description)};
}

Lifted<PlaylistDetails> lift_playlist_details(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"summary", "tracks", "description"}));
  CORVANE_LIFT(summary, lift_playlist_summary(*f[0]));
  CORVANE_LIFT(tracks, lift_paged_tracks(*f[1]));
  CORVANE_LIFT(description, lift_option_string(*f[2]));
  return PlaylistDetails{std::move(summary), std::move(tracks), std::move(description)};
}

Lifted<StreamSource> lift_stream_source(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"url", "quality", "format", "headers", "expires-at"}));
  CORVANE_LIFT(url, lift_string(*f[0]));
  // "lossless" gives index 3, the last entry of kQualities; a further case needs its own entry
  // there before it can be lifted.
  CORVANE_LIFT(quality, lift_enum_index(*f[1], std::size(kQualities)));
  CORVANE_LIFT(format, lift_string(*f[2]));
  CORVANE_LIFT(headers, lift_option_headers(*f[3]));
  CORVANE_LIFT(expires_at, lift_option_u64(*f[4]));
  return StreamSource{std::move(url), kQualities[quality], std::move(format), std::move(headers),
                      expires_at};
}

Lifted<Section> lift_section(const Value& value) {
  CORVANE_LIFT(
      f, record_fields(value, {"id", "title", "subtitle", "card-type", "items", "more-link"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(title, lift_string(*f[1]));
  CORVANE_LIFT(subtitle, lift_option_string(*f[2]));
  // Still an index at this point; kCardTypes gives the native member when the Section is built, so
  // "vlist" is 2 until then.
  CORVANE_LIFT(card_type, lift_enum_index(*f[3], std::size(kCardTypes)));
  CORVANE_LIFT(items, lift_list(*f[4], lift_media_item));
  CORVANE_LIFT(more_link, lift_option_string(*f[5]));
  return Section{std::move(id),         std::move(title), std::move(subtitle),
                 kCardTypes[card_type], std::move(items), std::move(more_link)};
}

// Makes no name lookup: the enum's number is the case index, so a filter with the value 2 is sent
// as "album".
Value lower_search_filter(ContentSearchFilter filter) {
  return Value::enum_index(static_cast<std::uint32_t>(filter));
}

// The list is built on the first call and shared by later ones; other threads wait while it is
// being built. Each entry gives interface, function name, parameter types and result type. Handler
// passes the same function names to call_for_ok, so the spellings must agree, and its arguments
// must fit the parameter types in number and order: "search" takes a string, a filter and an
// optional string. The "more-" calls need a token, while "search" and "get-radio-tracks" can be
// called without one.
const bindings::WorldCalls& exported_calls() {
  static const bindings::WorldCalls calls = {
      {kDataSource, "get-track-details", {Type::string()}, bindings::result_type(track_type())},
      {kDataSource,
       "get-album-details",
       {Type::string()},
       bindings::result_type(album_details_type())},
      {kDataSource,
       "get-artist-details",
       {Type::string()},
       bindings::result_type(artist_details_type())},
      {kDataSource,
       "get-playlist-details",
       {Type::string()},
       bindings::result_type(playlist_details_type())},
      {kDataSource,
       "get-streams",
       {Type::string()},
       bindings::result_type(Type::list(stream_source_type()))},
      {kDataSource,
       "search",
       {Type::string(), search_filter_type(), bindings::option_string_type()},
       bindings::result_type(paged_media_items_type())},
      {kDataSource,
       "more-album-tracks",
       {Type::string(), Type::string()},
       bindings::result_type(paged_tracks_type())},
      {kDataSource,
       "more-artist-albums",
       {Type::string(), Type::string()},
       bindings::result_type(paged_albums_type())},
      {kDataSource,
       "more-playlist-tracks",
       {Type::string(), Type::string()},
       bindings::result_type(paged_tracks_type())},
      {kDataSource,
       "get-radio-tracks",
       {Type::string(), bindings::option_string_type()},
       bindings::result_type(paged_tracks_type())},
      {kDiscovery, "get-home-sections", {}, bindings::result_type(Type::list(section_type()))},
      {kDiscovery,
       "load-more",
       {Type::string(), Type::string()},
       bindings::result_type(Type::list(media_item_type()))},
  };
  return calls;
}

}  // namespace corvane::native::plugin::content_resolver
