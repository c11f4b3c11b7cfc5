#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/api/downloader/download_task_state.h"
#include "native/utils/json_reader.h"

// The plain records in which plug-in content travels through the native library and across
// the bridge. Fields are in their wire order; the JSON writers emit them in the same order.
namespace corvane::native::plugin {

using utils::Json;
using utils::JsonReadError;

enum class ImageLayout : std::uint32_t {
  Portrait = 0,
  Landscape = 1,
  Square = 2,
  Banner = 3,
  Circular = 4,
};

// "Portrait" ... "Circular".
std::string_view image_layout_name(ImageLayout layout);

struct Artwork {
  std::string url;
  std::optional<std::string> url_low;
  std::optional<std::string> url_high;
  ImageLayout layout{};

  bool operator==(const Artwork&) const = default;
};

struct ArtistSummary {
  std::string id;
  std::string name;
  std::optional<Artwork> thumbnail;
  std::optional<std::string> subtitle;
  std::optional<std::string> url;

  bool operator==(const ArtistSummary&) const = default;
};

struct AlbumSummary {
  std::string id;
  std::string title;
  std::vector<ArtistSummary> artists;
  std::optional<Artwork> thumbnail;
  std::optional<std::string> subtitle;
  std::optional<std::uint32_t> year;
  std::optional<std::string> url;

  bool operator==(const AlbumSummary&) const = default;
};

// Has no JSON form.
struct PlaylistSummary {
  std::string id;
  std::string title;
  std::optional<std::string> owner;
  Artwork thumbnail;
  std::optional<std::string> url;

  bool operator==(const PlaylistSummary&) const = default;
};

struct Lyrics {
  std::optional<std::string> plain;
  std::optional<std::string> synced;
  std::optional<std::string> copyright;

  bool operator==(const Lyrics&) const = default;
};

struct Track {
  std::string id;
  std::string title;
  std::vector<ArtistSummary> artists;
  std::optional<AlbumSummary> album;
  std::optional<std::uint64_t> duration_ms;
  Artwork thumbnail;  // always present; its url may be empty
  std::optional<std::string> url;
  bool is_explicit = false;
  std::optional<Lyrics> lyrics;

  bool operator==(const Track&) const = default;
};

enum class Quality : std::uint32_t {
  Low = 0,
  Medium = 1,
  High = 2,
  Lossless = 3,
};

// "Low" ... "Lossless".
std::string_view quality_name(Quality quality);

// An HTTP header as (name, value); a name may repeat.
using HeaderPair = std::pair<std::string, std::string>;

struct StreamSource {
  std::string url;
  Quality quality{};
  std::string format;
  std::optional<std::vector<HeaderPair>> headers;
  std::optional<std::uint64_t> expires_at;  // Unix time in seconds

  bool operator==(const StreamSource&) const = default;
};

// --- JSON writers: each replaces `out` with the record's object, every field present (none as
// null), in declaration order. Dump with dump(2) for the task file's indented layout.
void serialize_track(const Track& track, Json& out);
void serialize_stream_source(const StreamSource& source, Json& out);
void serialize_artwork(const Artwork& artwork, Json& out);

// Member writers: add one member to the object `object`.
void serialize_optional_string_field(Json& object, std::string_view key,
                                     const std::optional<std::string>& value);
void serialize_thumbnail_field(Json& object, const std::optional<Artwork>& thumbnail);
void serialize_artist_list(Json& object, const std::vector<ArtistSummary>& artists);

// --- JSON readers: read one value of a strictly parsed document (utils::parse_json_strict,
// which already refuses repeated keys). Records come as objects or as arrays of their field
// values; an error's describe(text) names where in the text reading stopped.
std::expected<Track, JsonReadError> deserialize_track(const Json& value);
std::expected<StreamSource, JsonReadError> deserialize_stream_source(const Json& value);
std::expected<downloader::DownloadTaskState, JsonReadError> deserialize_download_status(
    const Json& value);

}  // namespace corvane::native::plugin
