#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "native/api/plugin/adapters/chart_provider/records.h"
#include "native/api/plugin/adapters/content_importer/records.h"
#include "native/api/plugin/adapters/content_resolver/records.h"
#include "native/api/plugin/adapters/lyrics_provider/records.h"
#include "native/api/plugin/adapters/search_suggestions/records.h"

// A plug-in's answer to one request. Same union layout as PluginRequest: nested case structs,
// alternative index = wire tag; a case with one payload holds it in `value` (LyricsById carries
// two, `lyrics` and `metadata`).
namespace corvane::native::plugin {

enum class SegmentType {
  Intro,
  Outro,
  Sponsor,
  SelfPromo,
  Interaction,
  MusicOfftopic,
  Chapter,
  Filler,
  Unknown
};

struct TrackSegment {
  SegmentType segment_type = SegmentType::Unknown;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<std::string> title;
  bool flag = false;
  bool operator==(const TrackSegment&) const = default;
};

using LyricsWithMetadata = std::pair<PluginLyrics, LyricsMetadata>;

struct PluginResponseCases {
  struct TrackDetails {
    Track value;
    bool operator==(const TrackDetails&) const = default;
  };
  struct AlbumDetails {
    plugin::AlbumDetails value;
    bool operator==(const AlbumDetails&) const = default;
  };
  struct ArtistDetails {
    plugin::ArtistDetails value;
    bool operator==(const ArtistDetails&) const = default;
  };
  struct PlaylistDetails {
    plugin::PlaylistDetails value;
    bool operator==(const PlaylistDetails&) const = default;
  };
  struct Streams {
    std::vector<StreamSource> value;
    bool operator==(const Streams&) const = default;
  };
  struct Search {
    PagedMediaItems value;
    bool operator==(const Search&) const = default;
  };
  struct MoreTracks {
    PagedTracks value;
    bool operator==(const MoreTracks&) const = default;
  };
  struct MoreAlbums {
    PagedAlbums value;
    bool operator==(const MoreAlbums&) const = default;
  };
  struct HomeSections {
    std::vector<Section> value;
    bool operator==(const HomeSections&) const = default;
  };
  struct LoadMoreItems {
    std::vector<MediaItem> value;
    bool operator==(const LoadMoreItems&) const = default;
  };
  struct Charts {
    std::vector<ChartSummary> value;
    bool operator==(const Charts&) const = default;
  };
  struct ChartDetails {
    std::vector<ChartItem> value;
    bool operator==(const ChartDetails&) const = default;
  };
  struct Segments {
    std::vector<TrackSegment> value;
    bool operator==(const Segments&) const = default;
  };
  struct LyricsResult {
    std::optional<LyricsWithMetadata> value;
    bool operator==(const LyricsResult&) const = default;
  };
  struct LyricsSearchResults {
    std::vector<LyricsMatch> value;
    bool operator==(const LyricsSearchResults&) const = default;
  };
  struct LyricsById {
    PluginLyrics lyrics;
    LyricsMetadata metadata;
    bool operator==(const LyricsById&) const = default;
  };
  struct Suggestions {
    std::vector<Suggestion> value;
    bool operator==(const Suggestions&) const = default;
  };
  struct CanHandle {
    bool value = false;
    bool operator==(const CanHandle&) const = default;
  };
  struct CollectionInfo {
    ImportCollectionSummary value;
    bool operator==(const CollectionInfo&) const = default;
  };
  struct ImportTracks {
    std::vector<ImportTrackItem> value;
    bool operator==(const ImportTracks&) const = default;
  };
  struct Ack {
    bool operator==(const Ack&) const = default;
  };
};

struct PluginResponse
    : PluginResponseCases,
      std::variant<PluginResponseCases::TrackDetails, PluginResponseCases::AlbumDetails,
                   PluginResponseCases::ArtistDetails, PluginResponseCases::PlaylistDetails,
                   PluginResponseCases::Streams, PluginResponseCases::Search,
                   PluginResponseCases::MoreTracks, PluginResponseCases::MoreAlbums,
                   PluginResponseCases::HomeSections, PluginResponseCases::LoadMoreItems,
                   PluginResponseCases::Charts, PluginResponseCases::ChartDetails,
                   PluginResponseCases::Segments, PluginResponseCases::LyricsResult,
                   PluginResponseCases::LyricsSearchResults, PluginResponseCases::LyricsById,
                   PluginResponseCases::Suggestions, PluginResponseCases::CanHandle,
                   PluginResponseCases::CollectionInfo, PluginResponseCases::ImportTracks,
                   PluginResponseCases::Ack> {
  using Base = variant;
  using Base::Base;
  bool operator==(const PluginResponse& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

}  // namespace corvane::native::plugin
