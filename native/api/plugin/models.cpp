/*
 * Converts the plug-in records to JSON and back. Each record writer replaces the value it is given
 * with a new object and passes nested members on by reference, so one tree is built in place. The
 * readers work from field tables whose entries fill a local record, and an error in a nested value
 * becomes the error of the record around it. Image layouts and qualities are written as names and
 * read back through the same two name tables, so a change to either table affects both directions.
 */
#include "native/api/plugin/models.h"

#include <array>

namespace corvane::native::plugin {

using utils::JsonField;
using utils::read_json_bool;
using utils::read_json_list;
using utils::read_json_optional_string;
using utils::read_json_record;
using utils::read_json_string;
using utils::store_into;

namespace {

// A name's position is its enumerator's number, in both directions: Square is 2, so writing picks
// entry 2 and reading "Square" gives index 2. Moving a name without the same change to the enum
// would silently swap layouts.
constexpr std::array<std::string_view, 5> kImageLayoutNames = {"Portrait", "Landscape", "Square",
                                                               "Banner", "Circular"};
// Follows Quality in the same way. A new level needs a name at its own number, or quality_name has
// none to give.
constexpr std::array<std::string_view, 4> kQualityNames = {"Low", "Medium", "High", "Lossless"};

// Both arms are Json, so a missing text becomes an explicit null and the member is still written.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <typename T>
Json optional_number(const std::optional<T>& value) {
  // Keeps zero apart from none: a year of 0 is written as 0, and only an empty optional becomes
  // null.
  return value ? Json(*value) : Json(nullptr);
}

// Overwrites whatever out held, so it can be given a slot that was just added to an array.
void write_artist(const ArtistSummary& artist, Json& out) {
  out = Json::object();
  out["id"] = artist.id;
  out["name"] = artist.name;
  serialize_thumbnail_field(out, artist.thumbnail);
  serialize_optional_string_field(out, "subtitle", artist.subtitle);
  serialize_optional_string_field(out, "url", artist.url);
}

void write_album(const AlbumSummary& album, Json& out) {
  // Has to come first, because the calls below add their members to out and need it to be an
  // object.
  out = Json::object();
  out["id"] = album.id;
  out["title"] = album.title;
  serialize_artist_list(out, album.artists);
  serialize_thumbnail_field(out, album.thumbnail);
  serialize_optional_string_field(out, "subtitle", album.subtitle);
  out["year"] = optional_number(album.year);
  serialize_optional_string_field(out, "url", album.url);
}

// Lyrics without any text still give an object, with three nulls, and read back as present but
// empty. That is different from a track whose lyrics member is null.
void write_lyrics(const Lyrics& lyrics, Json& out) {
  out = Json::object();
  serialize_optional_string_field(out, "plain", lyrics.plain);
  serialize_optional_string_field(out, "synced", lyrics.synced);
  serialize_optional_string_field(out, "copyright", lyrics.copyright);
}

// --- readers of the nested records and field types

template <typename E>
std::expected<E, JsonReadError> enum_at(std::expected<std::size_t, JsonReadError> index) {
  // An error passes through unchanged. The cast below is right only if the names given to the
  // reader stand in the enum's order, starting at 0.
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

// A field whose value may be null for none.
template <typename T, typename Read>
auto optional_of(Read read) {
  // read is copied into the lambda, so the lambda can still be used after this function has
  // returned.
  return [read](const Json& value) -> std::expected<std::optional<T>, JsonReadError> {
    // This is a success that holds an empty optional, so null ends up the same as an absent field,
    // which leaves the member at its initial none.
    if (value.is_null()) return std::optional<T>();
    auto read_value = read(value);
    // A value that is present but wrong is an error and is never taken for none.
    if (!read_value) return std::unexpected(std::move(read_value.error()));
    return std::optional<T>(std::move(*read_value));
  };
}

std::expected<ImageLayout, JsonReadError> read_layout(const Json& value) {
  return enum_at<ImageLayout>(
      utils::read_json_unit_enum(value, "enum ImageLayout", kImageLayoutNames));
}

std::expected<Quality, JsonReadError> read_quality(const Json& value) {
  return enum_at<Quality>(utils::read_json_unit_enum(value, "enum Quality", kQualityNames));
}

// layout is marked as required. Without that, artwork lacking it would quietly become Portrait,
// the enumerator with the value 0.
std::expected<Artwork, JsonReadError> read_artwork(const Json& value) {
  Artwork out;
  const JsonField fields[] = {
      {"url", true, store_into(out.url, read_json_string)},
      {"url_low", false, store_into(out.url_low, read_json_optional_string)},
      {"url_high", false, store_into(out.url_high, read_json_optional_string)},
      {"layout", true, store_into(out.layout, read_layout)},
  };
  if (auto error = read_json_record(value, "struct Artwork", fields, true)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// A missing thumbnail and a null one both give none, but a thumbnail object without its url or
// layout fails the whole artist.
std::expected<ArtistSummary, JsonReadError> read_artist(const Json& value) {
  ArtistSummary out;
  const JsonField fields[] = {
      {"id", true, store_into(out.id, read_json_string)},
      {"name", true, store_into(out.name, read_json_string)},
      {"thumbnail", false, store_into(out.thumbnail, optional_of<Artwork>(read_artwork))},
      {"subtitle", false, store_into(out.subtitle, read_json_optional_string)},
      {"url", false, store_into(out.url, read_json_optional_string)},
  };
  if (auto error = read_json_record(value, "struct ArtistSummary", fields, true)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// Gives the list reader the one-argument form that the album and track tables need.
std::expected<std::vector<ArtistSummary>, JsonReadError> read_artists(const Json& value) {
  return read_json_list<ArtistSummary>(value, read_artist);
}

// The year goes through the 32-bit reader to match its member, so nothing is narrowed on the way
// in.
std::expected<AlbumSummary, JsonReadError> read_album(const Json& value) {
  AlbumSummary out;
  const JsonField fields[] = {
      {"id", true, store_into(out.id, read_json_string)},
      {"title", true, store_into(out.title, read_json_string)},
      {"artists", true, store_into(out.artists, read_artists)},
      {"thumbnail", false, store_into(out.thumbnail, optional_of<Artwork>(read_artwork))},
      {"subtitle", false, store_into(out.subtitle, read_json_optional_string)},
      {"year", false, store_into(out.year, optional_of<std::uint32_t>(utils::read_json_u32))},
      {"url", false, store_into(out.url, read_json_optional_string)},
  };
  if (auto error = read_json_record(value, "struct AlbumSummary", fields, true)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// No field is required, so an empty object is accepted and gives three empty optionals.
std::expected<Lyrics, JsonReadError> read_lyrics(const Json& value) {
  Lyrics out;
  const JsonField fields[] = {
      {"plain", false, store_into(out.plain, read_json_optional_string)},
      {"synced", false, store_into(out.synced, read_json_optional_string)},
      {"copyright", false, store_into(out.copyright, read_json_optional_string)},
  };
  if (auto error = read_json_record(value, "struct Lyrics", fields, true)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

std::expected<HeaderPair, JsonReadError> read_header_pair(const Json& value) {
  if (!value.is_array()) return std::unexpected(utils::invalid_type(value, "a tuple of size 2"));
  // Checked before either element is read, so value[0] and value[1] are in range. An array of
  // three gives "invalid length 3, expected a tuple of size 2".
  if (value.size() != 2) {
    return std::unexpected(JsonReadError{
        "invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2", {}});
  }
  HeaderPair out;
  auto name = read_json_string(value[0]);
  // The element's index goes into the error, in the way a map key does, to show which half of the
  // pair was wrong.
  if (!name) return std::unexpected(std::move(name.error()).within("0"));
  auto text = read_json_string(value[1]);
  if (!text) return std::unexpected(std::move(text.error()).within("1"));
  return HeaderPair{std::move(*name), std::move(*text)};
}

std::expected<std::vector<HeaderPair>, JsonReadError> read_headers(const Json& value) {
  return read_json_list<HeaderPair>(value, read_header_pair);
}

}  // namespace

std::string_view image_layout_name(ImageLayout layout) {
  const auto index = static_cast<std::size_t>(layout);
  // A number cast to the enum can lie outside the table, and indexing with it would read past the
  // end. With five names, 5 and above give the fixed text.
  return index < kImageLayoutNames.size() ? kImageLayoutNames[index] : "Unknown";
}

std::string_view quality_name(Quality quality) {
  const auto index = static_cast<std::size_t>(quality);
  return index < kQualityNames.size() ? kQualityNames[index] : "Unknown";
}

// Adds the member, or replaces it if the key is already there. None is written as null and not
// left out.
void serialize_optional_string_field(Json& object, std::string_view key,
                                     const std::optional<std::string>& value) {
  object[std::string(key)] = optional_text(value);
}

void serialize_thumbnail_field(Json& object, const std::optional<Artwork>& thumbnail) {
  // The lookup creates the member. The reference stays valid because nothing else is added to
  // object before it has been filled.
  Json& member = object["thumbnail"];
  if (thumbnail) {
    serialize_artwork(*thumbnail, member);
  } else {
    member = nullptr;
  }
}

void serialize_artist_list(Json& object, const std::vector<ArtistSummary>& artists) {
  Json list = Json::array();
  // emplace_back returns the new element, and write_artist fills it at once. The reference must
  // not be kept, since adding the next element can move the array's storage.
  for (const auto& artist : artists) write_artist(artist, list.emplace_back());
  // An empty vector is written as an empty array, not as null.
  object["artists"] = std::move(list);
}

void serialize_artwork(const Artwork& artwork, Json& out) {
  out = Json::object();
  out["url"] = artwork.url;
  serialize_optional_string_field(out, "url_low", artwork.url_low);
  serialize_optional_string_field(out, "url_high", artwork.url_high);
  out["layout"] = std::string(image_layout_name(artwork.layout));
}

void serialize_track(const Track& track, Json& out) {
  out = Json::object();
  out["id"] = track.id;
  out["title"] = track.title;
  serialize_artist_list(out, track.artists);
  if (track.album) {
    // The lookup adds the member before the call, so the album is built in its final place and not
    // copied there.
    write_album(*track.album, out["album"]);
  } else {
    out["album"] = nullptr;
  }
  out["duration_ms"] = optional_number(track.duration_ms);
  // A track's thumbnail is not optional, so it goes straight to the artwork writer and has no null
  // case.
  serialize_artwork(track.thumbnail, out["thumbnail"]);
  serialize_optional_string_field(out, "url", track.url);
  out["is_explicit"] = track.is_explicit;
  if (track.lyrics) {
    write_lyrics(*track.lyrics, out["lyrics"]);
  } else {
    out["lyrics"] = nullptr;
  }
}

void serialize_stream_source(const StreamSource& source, Json& out) {
  out = Json::object();
  out["url"] = source.url;
  out["quality"] = std::string(quality_name(source.quality));
  out["format"] = source.format;
  // Three cases stay apart: no headers give null, an empty list gives an empty array, and anything
  // else gives an array of pairs.
  if (source.headers) {
    Json list = Json::array();
    // Two-element arrays keep repeated names and their order, which an object keyed by name would
    // lose: two Accept headers give [["Accept","a"],["Accept","b"]]. Json::array is spelled out
    // because braces around two strings could otherwise be taken for a key and its value.
    for (const auto& [name, value] : *source.headers) list.push_back(Json::array({name, value}));
    out["headers"] = std::move(list);
  } else {
    out["headers"] = nullptr;
  }
  out["expires_at"] = optional_number(source.expires_at);
}

// The result is a whole track or an error; a bad album or bad lyrics are not dropped to save the
// rest. thumbnail is read without optional_of, so null is not turned into none there as it is for
// an artist or album.
std::expected<Track, JsonReadError> deserialize_track(const Json& value) {
  Track out;
  const JsonField fields[] = {
      {"id", true, store_into(out.id, read_json_string)},
      {"title", true, store_into(out.title, read_json_string)},
      {"artists", true, store_into(out.artists, read_artists)},
      {"album", false, store_into(out.album, optional_of<AlbumSummary>(read_album))},
      {"duration_ms", false,
       store_into(out.duration_ms, optional_of<std::uint64_t>(utils::read_json_u64))},
      {"thumbnail", true, store_into(out.thumbnail, read_artwork)},
      {"url", false, store_into(out.url, read_json_optional_string)},
      {"is_explicit", true, store_into(out.is_explicit, read_json_bool)},
      {"lyrics", false, store_into(out.lyrics, optional_of<Lyrics>(read_lyrics))},
  };
  if (auto error = read_json_record(value, "struct Track", fields, true)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// headers and expires_at may be absent or null, while url, quality and format are required. One
// malformed header pair fails the whole source.
std::expected<StreamSource, JsonReadError> deserialize_stream_source(const Json& value) {
  StreamSource out;
  const JsonField fields[] = {
      {"url", true, store_into(out.url, read_json_string)},
      {"quality", true, store_into(out.quality, read_quality)},
      {"format", true, store_into(out.format, read_json_string)},
      {"headers", false,
       store_into(out.headers, optional_of<std::vector<HeaderPair>>(read_headers))},
      {"expires_at", false,
       store_into(out.expires_at, optional_of<std::uint64_t>(utils::read_json_u64))},
  };
  if (auto error = read_json_record(value, "struct StreamSource", fields, true)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// The names come from the downloader's own list, and the index found there is cast to the state.
// That list must therefore keep the order of DownloadTaskState.
std::expected<downloader::DownloadTaskState, JsonReadError> deserialize_download_status(
    const Json& value) {
  return enum_at<downloader::DownloadTaskState>(utils::read_json_unit_enum(
      value, "enum DownloadTaskState", downloader::kDownloadTaskStateNames));
}

}  // namespace corvane::native::plugin
