/*
 * Defines the requests the app can send to a plug-in as nested tagged unions, together with their
 * comparison and debug text functions. A request is built from the inside out: a case struct goes
 * into the command union of its kind, and that union goes into the PluginRequest alternative for
 * the kind. Reading goes the other way, with the outer index giving the kind and the inner index
 * the command. Both indexes depend on the order of the variant lists, so reordering a list changes
 * what is sent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "native/api/plugin/plugin_type.h"

// What the app asks of a plug-in: one PluginRequest naming the plug-in kind and carrying one
// command of that kind.
//
// Every tagged union here is a struct derived from std::variant whose alternatives are its
// nested case structs, declared in a small "cases" base so they can be named as
// `Union::Case`. The alternative index is the wire tag and the fields are in wire order;
// std::visit, std::get and index() work on the union directly, and `Union::Base` names the
// plain variant type for traits such as std::variant_size.
namespace corvane::native::plugin {

// All is the first enumerator and also the default filter of a Search command.
enum class ContentSearchFilter { All, Track, Album, Artist, Playlist };

// The case structs live in a base of their own because a variant used as a base class needs its
// alternatives complete, and structs nested in the union itself would not be declared yet at that
// point.
struct ContentResolverCommandCases {
  struct GetTrackDetails {
    std::string id;
    bool operator==(const GetTrackDetails&) const = default;
  };
  struct GetAlbumDetails {
    std::string id;
    bool operator==(const GetAlbumDetails&) const = default;
  };
  struct GetArtistDetails {
    std::string id;
    bool operator==(const GetArtistDetails&) const = default;
  };
  struct GetPlaylistDetails {
    std::string id;
    bool operator==(const GetPlaylistDetails&) const = default;
  };
  struct GetStreams {
    std::string id;
    bool operator==(const GetStreams&) const = default;
  };
  struct Search {
    std::string query;
    ContentSearchFilter filter = ContentSearchFilter::All;
    // No token differs from an empty one: the two compare unequal. A default Search has none.
    std::optional<std::string> page_token;
    bool operator==(const Search&) const = default;
  };
  struct MoreAlbumTracks {
    std::string id;
    // A plain string, unlike the optional token in Search: continuing an album's tracks needs a
    // token to continue from.
    std::string page_token;
    bool operator==(const MoreAlbumTracks&) const = default;
  };
  struct MoreArtistAlbums {
    std::string id;
    std::string page_token;
    bool operator==(const MoreArtistAlbums&) const = default;
  };
  struct MorePlaylistTracks {
    std::string id;
    std::string page_token;
    bool operator==(const MorePlaylistTracks&) const = default;
  };
  struct GetRadioTracks {
    std::string id;
    // Optional here, so one command type covers a call without a token as well as one that carries
    // it.
    std::optional<std::string> page_token;
    bool operator==(const GetRadioTracks&) const = default;
  };
  // Carries no data, so two of these always compare equal; only the index in the union identifies
  // the command.
  struct GetHomeSections {
    bool operator==(const GetHomeSections&) const = default;
  };
  struct LoadMore {
    std::string id;
    std::string more_link;
    bool operator==(const LoadMore&) const = default;
  };
  struct GetSegmentsForTrack {
    std::string id;
    bool operator==(const GetSegmentsForTrack&) const = default;
  };
};

// The order of this list, not that of the structs above, sets the tags: GetTrackDetails is 0,
// Search is 5 and GetSegmentsForTrack is 12. A case inserted before Search would move it to 6 and
// shift all that follow, while one added at the end leaves the existing tags alone. The inherited
// constructors let a case value be turned directly into the union.
struct ContentResolverCommand
    : ContentResolverCommandCases,
      std::variant<
          ContentResolverCommandCases::GetTrackDetails,
          ContentResolverCommandCases::GetAlbumDetails,
          ContentResolverCommandCases::GetArtistDetails,
          ContentResolverCommandCases::GetPlaylistDetails, ContentResolverCommandCases::GetStreams,
          ContentResolverCommandCases::Search, ContentResolverCommandCases::MoreAlbumTracks,
          ContentResolverCommandCases::MoreArtistAlbums,
          ContentResolverCommandCases::MorePlaylistTracks,
          ContentResolverCommandCases::GetRadioTracks, ContentResolverCommandCases::GetHomeSections,
          ContentResolverCommandCases::LoadMore, ContentResolverCommandCases::GetSegmentsForTrack> {
  using Base = variant;
  using Base::Base;
  // Written out because a defaulted operator would also compare the cases base, which has no
  // operator==, and would therefore be deleted.
  bool operator==(const ContentResolverCommand& other) const {
    // The casts select the variant's own comparison; comparing *this with other directly would
    // call this operator again without end. Index and content must both match, so GetTrackDetails
    // and GetAlbumDetails with the same id are unequal.
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

struct ChartProviderCommandCases {
  struct GetCharts {
    bool operator==(const GetCharts&) const = default;
  };
  struct GetChartDetails {
    std::string id;
    bool operator==(const GetChartDetails&) const = default;
  };
};

// GetCharts is 0 and GetChartDetails is 1. A default-constructed union holds its first
// alternative, here GetCharts.
struct ChartProviderCommand : ChartProviderCommandCases,
                              std::variant<ChartProviderCommandCases::GetCharts,
                                           ChartProviderCommandCases::GetChartDetails> {
  using Base = variant;
  using Base::Base;
  // Spelled out with casts for the same reasons as in ContentResolverCommand; a new union needs
  // the same operator.
  bool operator==(const ChartProviderCommand& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

// Describes a track by its text data instead of an id, as the input of GetLyrics. Title and artist
// are always present, though they may be empty strings.
struct TrackMetadata {
  std::string title;
  std::string artist;
  std::optional<std::string> album;
  // An unknown length is left unset; it is not the same as 0, and the two compare unequal.
  std::optional<std::uint64_t> duration_ms;
  bool operator==(const TrackMetadata&) const = default;
};

struct LyricsProviderCommandCases {
  struct GetLyrics {
    TrackMetadata metadata;
    bool operator==(const GetLyrics&) const = default;
  };
  // A type of its own, unrelated to ContentResolverCommand::Search, and it has neither filter nor
  // page token.
  struct Search {
    std::string query;
    bool operator==(const Search&) const = default;
  };
  struct GetLyricsById {
    std::string id;
    bool operator==(const GetLyricsById&) const = default;
  };
};

// The tags are GetLyrics 0, Search 1 and GetLyricsById 2, counted afresh in each union, so a tag
// means something only together with the plug-in kind.
struct LyricsProviderCommand
    : LyricsProviderCommandCases,
      std::variant<LyricsProviderCommandCases::GetLyrics, LyricsProviderCommandCases::Search,
                   LyricsProviderCommandCases::GetLyricsById> {
  using Base = variant;
  using Base::Base;
  bool operator==(const LyricsProviderCommand& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

struct SearchSuggestionCommandCases {
  struct GetSuggestions {
    std::string query;
    // Ranges from 0 to 255. An unset limit is distinct from a limit of 0, so test for presence
    // before reading the number.
    std::optional<std::uint8_t> limit;
    bool include_entities = false;
    bool operator==(const GetSuggestions&) const = default;
  };
  // The variant without a query: the remaining fields are those of GetSuggestions, with the same
  // types and defaults.
  struct GetDefaultSuggestions {
    std::optional<std::uint8_t> limit;
    bool include_entities = false;
    bool operator==(const GetDefaultSuggestions&) const = default;
  };
};

struct SearchSuggestionCommand : SearchSuggestionCommandCases,
                                 std::variant<SearchSuggestionCommandCases::GetSuggestions,
                                              SearchSuggestionCommandCases::GetDefaultSuggestions> {
  using Base = variant;
  using Base::Base;
  bool operator==(const SearchSuggestionCommand& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

struct ContentImporterCommandCases {
  struct CanHandleUrl {
    std::string url;
    bool operator==(const CanHandleUrl&) const = default;
  };
  struct GetCollectionInfo {
    std::string url;
    bool operator==(const GetCollectionInfo&) const = default;
  };
  struct GetTracks {
    std::string url;
    bool operator==(const GetTracks&) const = default;
  };
};

// The three cases have the same shape, a single url, so only the tag tells them apart:
// CanHandleUrl is 0, GetCollectionInfo 1 and GetTracks 2.
struct ContentImporterCommand : ContentImporterCommandCases,
                                std::variant<ContentImporterCommandCases::CanHandleUrl,
                                             ContentImporterCommandCases::GetCollectionInfo,
                                             ContentImporterCommandCases::GetTracks> {
  using Base = variant;
  using Base::Base;
  bool operator==(const ContentImporterCommand& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

// The alternative index of a request is the number of the plug-in kind it is meant for.
struct PluginRequestCases {
  // Each wrapper holds one command union, so a command of the wrong kind cannot be put under a
  // plug-in kind; the compiler rejects it.
  struct ContentResolver {
    ContentResolverCommand value;
    bool operator==(const ContentResolver&) const = default;
  };
  struct ChartProvider {
    ChartProviderCommand value;
    bool operator==(const ChartProvider&) const = default;
  };
  struct LyricsProvider {
    LyricsProviderCommand value;
    bool operator==(const LyricsProvider&) const = default;
  };
  struct SearchSuggestionProvider {
    SearchSuggestionCommand value;
    bool operator==(const SearchSuggestionProvider&) const = default;
  };
  struct ContentImporter {
    ContentImporterCommand value;
    bool operator==(const ContentImporter&) const = default;
  };
};

// The list must keep the numbering of PluginType, because plugin_type_of casts the index straight
// to it. A lyrics search has outer index 2 and inner index 1. A default-constructed request is a
// ContentResolver holding GetTrackDetails with an empty id.
struct PluginRequest
    : PluginRequestCases,
      std::variant<PluginRequestCases::ContentResolver, PluginRequestCases::ChartProvider,
                   PluginRequestCases::LyricsProvider, PluginRequestCases::SearchSuggestionProvider,
                   PluginRequestCases::ContentImporter> {
  using Base = variant;
  using Base::Base;
  // Compares the kind first and then the whole command inside, through the operators of the nested
  // types.
  bool operator==(const PluginRequest& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

// The plug-in kind a request is meant for.
PluginType plugin_type_of(const PluginRequest& request);

// Debug forms: `ChartProvider(GetCharts)`, `MoreAlbumTracks { id: "a1", page_token: "2" }`.
std::string_view debug_name(ContentSearchFilter filter);
// The debug_value forms cover types that occur as fields inside a command, while debug_string
// covers whole commands and requests.
std::string debug_value(ContentSearchFilter filter);
std::string debug_value(const TrackMetadata& metadata);
std::string debug_string(const ContentResolverCommand& command);
std::string debug_string(const ChartProviderCommand& command);
std::string debug_string(const LyricsProviderCommand& command);
std::string debug_string(const SearchSuggestionCommand& command);
std::string debug_string(const ContentImporterCommand& command);
// Adds the kind around the command's text, which separates commands that share a name, such as the
// two called Search.
std::string debug_string(const PluginRequest& request);

}  // namespace corvane::native::plugin
