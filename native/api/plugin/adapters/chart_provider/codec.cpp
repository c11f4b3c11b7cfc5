/*
 * Describes the chart world's component types and lifts values of those types into native records.
 * The type builders feed exported_calls, whose signatures are compared with the plug-in's own
 * before a call runs; the lift functions then take the returned payload apart. The two halves must
 * change together: a field added to a type also needs its place in the matching lift function.
 * Chart items nest deepest, going from the item through its entry variant to a track, album or
 * artist.
 */
#include "native/api/plugin/adapters/chart_provider/codec.h"

#include "native/utils/text.h"

namespace corvane::native::plugin::chart_provider {

using namespace bindings;

namespace {

Type opt(Type t) { return Type::option(std::move(t)); }

Type chart_artwork_type() {
  return Type::record({{"url", Type::string()},
                       {"url-low", opt(Type::string())},
                       {"url-high", opt(Type::string())}});
}

// A track carries its artists as one string, while an album carries a list of strings, so the two
// are lifted differently below.
Type chart_entry_type() {
  const Type track = Type::record({{"id", Type::string()},
                                   {"title", Type::string()},
                                   {"artists", Type::string()},
                                   {"album", opt(Type::string())},
                                   {"thumbnail", opt(chart_artwork_type())},
                                   {"duration-ms", opt(Type::u64())},
                                   {"is-explicit", Type::bool_()}});
  const Type album = Type::record({{"id", Type::string()},
                                   {"title", Type::string()},
                                   {"artists", Type::list(Type::string())},
                                   {"thumbnail", opt(chart_artwork_type())},
                                   {"year", opt(Type::u32())}});
  const Type artist = Type::record(
      {{"id", Type::string()}, {"name", Type::string()}, {"thumbnail", opt(chart_artwork_type())}});
  return Type::variant({{"track", track}, {"album", album}, {"artist", artist}});
}

// Indexed by the position of the case in chart_item_type's enum, so both lists must keep the same
// order: "new-entry" is case 3 and kTrends[3] is Trend::NewEntry. Reordering only one of them
// would still compile but report wrong trends.
constexpr Trend kTrends[] = {Trend::Up,       Trend::Down,    Trend::Same,
                             Trend::NewEntry, Trend::ReEntry, Trend::Unknown};

// Only the name is known here, so the other fields keep their defaults.
ArtistSummary named_artist(std::string name) {
  ArtistSummary artist;
  artist.name = std::move(name);
  return artist;
}

Lifted<MediaItem> lift_chart_track(const Value& value) {
  // The f[n] indexes below follow the order of this name list, so inserting a name in the middle
  // shifts all those after it.
  CORVANE_LIFT(f, record_fields(value, {"id", "title", "artists", "album", "thumbnail",
                                        "duration-ms", "is-explicit"}));
  Track track;
  CORVANE_LIFT(id, lift_string(*f[0]));
  track.id = std::move(id);
  CORVANE_LIFT(title, lift_string(*f[1]));
  track.title = std::move(title);
  CORVANE_LIFT(artists, lift_string(*f[2]));
  track.artists = artists_from_text(artists);
  CORVANE_LIFT(album, lift_option_string(*f[3]));
  // Without an album name track.album stays unset, rather than becoming an album with a blank
  // title.
  if (album) {
    track.album.emplace();
    track.album->title = std::move(*album);
  }
  CORVANE_LIFT(thumbnail, lift_option(*f[4], lift_chart_artwork));
  // Unlike the album and artist thumbnails, which may stay empty, a track always holds an artwork.
  // When the plug-in sends none, the default one is marked square to agree with what
  // lift_chart_artwork produces.
  if (thumbnail)
    track.thumbnail = std::move(*thumbnail);
  else
    track.thumbnail.layout = ImageLayout::Square;
  CORVANE_LIFT(duration_ms, lift_option_u64(*f[5]));
  track.duration_ms = duration_ms;
  CORVANE_LIFT(is_explicit, lift_bool(*f[6]));
  track.is_explicit = is_explicit;
  return MediaItem::Track{std::move(track)};
}

Lifted<MediaItem> lift_chart_album(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"id", "title", "artists", "thumbnail", "year"}));
  AlbumSummary album;
  CORVANE_LIFT(id, lift_string(*f[0]));
  album.id = std::move(id);
  CORVANE_LIFT(title, lift_string(*f[1]));
  album.title = std::move(title);
  CORVANE_LIFT(artists, lift_string_list(*f[2]));
  // Each listed name becomes an artist as it stands: no splitting at commas, no trimming, and
  // blank names are kept, unlike in artists_from_text.
  for (auto& name : artists) album.artists.push_back(named_artist(std::move(name)));
  CORVANE_LIFT(thumbnail, lift_option(*f[3], lift_chart_artwork));
  album.thumbnail = std::move(thumbnail);
  CORVANE_LIFT(year, lift_option_u32(*f[4]));
  album.year = year;
  return MediaItem::Album{std::move(album)};
}

Lifted<MediaItem> lift_chart_artist(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"id", "name", "thumbnail"}));
  ArtistSummary artist;
  CORVANE_LIFT(id, lift_string(*f[0]));
  artist.id = std::move(id);
  CORVANE_LIFT(name, lift_string(*f[1]));
  artist.name = std::move(name);
  CORVANE_LIFT(thumbnail, lift_option(*f[2], lift_chart_artwork));
  artist.thumbnail = std::move(thumbnail);
  return MediaItem::Artist{std::move(artist)};
}

Lifted<MediaItem> lift_chart_entry(const Value& value) {
  CORVANE_LIFT(variant, variant_value(value));
  const std::string& name = variant->case_name();
  // The name is tested before the payload is taken, so an unfamiliar case is reported by its name.
  // It also leaves "artist" as the only possibility at the last return, which therefore needs no
  // test; a new case has to be added both here and to the dispatch below.
  if (name != "track" && name != "album" && name != "artist")
    return std::unexpected(unknown_case(name));
  CORVANE_LIFT(payload, case_payload(*variant));
  if (name == "track") return lift_chart_track(*payload);
  if (name == "album") return lift_chart_album(*payload);
  return lift_chart_artist(*payload);
}

}  // namespace

Type chart_summary_type() {
  return Type::record({{"id", Type::string()},
                       {"title", Type::string()},
                       {"description", opt(Type::string())},
                       {"thumbnail", opt(chart_artwork_type())}});
}

Type chart_item_type() {
  return Type::record(
      {{"item", chart_entry_type()},
       {"rank", Type::u32()},
       {"trend", Type::enum_({"up", "down", "same", "new-entry", "re-entry", "unknown"})},
       {"change", opt(Type::u32())},
       {"peak-rank", opt(Type::u32())},
       {"weeks-on-chart", opt(Type::u32())}});
}

// The plug-in sends no layout, so each chart artwork is given the square one.
Lifted<Artwork> lift_chart_artwork(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"url", "url-low", "url-high"}));
  CORVANE_LIFT(url, lift_string(*f[0]));
  CORVANE_LIFT(url_low, lift_option_string(*f[1]));
  CORVANE_LIFT(url_high, lift_option_string(*f[2]));
  return Artwork{std::move(url), std::move(url_low), std::move(url_high), ImageLayout::Square};
}

Lifted<ChartSummary> lift_chart_summary(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"id", "title", "description", "thumbnail"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(title, lift_string(*f[1]));
  CORVANE_LIFT(description, lift_option_string(*f[2]));
  CORVANE_LIFT(thumbnail, lift_option(*f[3], lift_chart_artwork));
  return ChartSummary{std::move(id), std::move(title), std::move(description),
                      std::move(thumbnail)};
}

Lifted<ChartItem> lift_chart_item(const Value& value) {
  CORVANE_LIFT(
      f, record_fields(value, {"item", "rank", "trend", "change", "peak-rank", "weeks-on-chart"}));
  CORVANE_LIFT(item, lift_chart_entry(*f[0]));
  CORVANE_LIFT(rank, lift_u32(*f[1]));
  // Passing the table's size as the limit ties the accepted index to kTrends, which is subscripted
  // with it below.
  CORVANE_LIFT(trend, lift_enum_index(*f[2], std::size(kTrends)));
  CORVANE_LIFT(change, lift_option_u32(*f[3]));
  CORVANE_LIFT(peak_rank, lift_option_u32(*f[4]));
  CORVANE_LIFT(weeks, lift_option_u32(*f[5]));
  // Positional initialisation: the arguments must follow the member order of ChartItem. The last
  // three share one type, so swapping them would go unnoticed by the compiler.
  return ChartItem{std::move(item), rank, kTrends[trend], change, peak_rank, weeks};
}

std::vector<ArtistSummary> artists_from_text(std::string_view text) {
  std::vector<ArtistSummary> artists;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after the last comma is handled too, even when it is
  // empty. For "A, B" the first pass takes 0 to 1 and yields "A"; the second starts at 2, finds no
  // comma, uses the size 4 as the end and trims " B" to "B"; start is then 5 and the loop ends. An
  // empty text makes one pass and yields no artist.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view name = utils::trim_white_space(text.substr(start, comma - start));
    if (!name.empty()) artists.push_back(named_artist(std::string(name)));
    start = comma + 1;
  }
  return artists;
}

const bindings::WorldCalls& exported_calls() {
  // Built once, on first use, and kept until the program ends, so the pointers world_call returns
  // into this list stay valid between requests.
  static const bindings::WorldCalls calls = {
      {kChartApi, "get-charts", {}, bindings::result_type(Type::list(chart_summary_type()))},
      {kChartApi,
       "get-chart-details",
       {Type::string()},
       bindings::result_type(Type::list(chart_item_type()))},
  };
  return calls;
}

}  // namespace corvane::native::plugin::chart_provider
