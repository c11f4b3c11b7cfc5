/*
 * Turns plug-in requests into readable debug text and tells which plug-in kind a request is for.
 * The public debug_string overloads for the command unions go through describe_union, which visits
 * the active case and picks the matching describe overload. The overload for a whole request wraps
 * that text in the name of the kind. Nothing here changes a request or keeps state between calls.
 */
#include "native/api/plugin/plugin_request.h"

#include "native/api/plugin/debug_text.h"

namespace corvane::native::plugin {

namespace {

using CR = ContentResolverCommand;
using CP = ChartProviderCommand;
using LP = LyricsProviderCommand;
using SS = SearchSuggestionCommand;
using CI = ContentImporterCommand;

// One describe overload exists for each command case, chosen by the static type of its argument.
// The record name and field names are written out by hand, so a renamed or added member has to be
// carried over here.
std::string describe(const CR::GetTrackDetails& c) {
  return DebugRecord("GetTrackDetails").field("id", c.id).finish();
}
std::string describe(const CR::GetAlbumDetails& c) {
  return DebugRecord("GetAlbumDetails").field("id", c.id).finish();
}
std::string describe(const CR::GetArtistDetails& c) {
  return DebugRecord("GetArtistDetails").field("id", c.id).finish();
}
std::string describe(const CR::GetPlaylistDetails& c) {
  return DebugRecord("GetPlaylistDetails").field("id", c.id).finish();
}
std::string describe(const CR::GetStreams& c) {
  return DebugRecord("GetStreams").field("id", c.id).finish();
}
std::string describe(const CR::Search& c) {
  return DebugRecord("Search")
      .field("query", c.query)
      .field("filter", c.filter)
      .field("page_token", c.page_token)
      .finish();
}
std::string describe(const CR::MoreAlbumTracks& c) {
  return DebugRecord("MoreAlbumTracks")
      .field("id", c.id)
      .field("page_token", c.page_token)
      .finish();
}
std::string describe(const CR::MoreArtistAlbums& c) {
  return DebugRecord("MoreArtistAlbums")
      .field("id", c.id)
      .field("page_token", c.page_token)
      .finish();
}
std::string describe(const CR::MorePlaylistTracks& c) {
  return DebugRecord("MorePlaylistTracks")
      .field("id", c.id)
      .field("page_token", c.page_token)
      .finish();
}
std::string describe(const CR::GetRadioTracks& c) {
  return DebugRecord("GetRadioTracks").field("id", c.id).field("page_token", c.page_token).finish();
}
// A command without fields is just its name, with no record around it.
std::string describe(const CR::GetHomeSections&) { return "GetHomeSections"; }
std::string describe(const CR::LoadMore& c) {
  return DebugRecord("LoadMore").field("id", c.id).field("more_link", c.more_link).finish();
}
std::string describe(const CR::GetSegmentsForTrack& c) {
  return DebugRecord("GetSegmentsForTrack").field("id", c.id).finish();
}

std::string describe(const CP::GetCharts&) { return "GetCharts"; }
std::string describe(const CP::GetChartDetails& c) {
  return DebugRecord("GetChartDetails").field("id", c.id).finish();
}

std::string describe(const LP::GetLyrics& c) {
  return DebugRecord("GetLyrics").field("metadata", c.metadata).finish();
}
// Prints the same record name as the content resolver's Search although the two are different
// types; the kind that the request form puts around them tells them apart.
std::string describe(const LP::Search& c) {
  return DebugRecord("Search").field("query", c.query).finish();
}
std::string describe(const LP::GetLyricsById& c) {
  return DebugRecord("GetLyricsById").field("id", c.id).finish();
}

std::string describe(const SS::GetSuggestions& c) {
  return DebugRecord("GetSuggestions")
      .field("query", c.query)
      .field("limit", c.limit)
      .field("include_entities", c.include_entities)
      .finish();
}
std::string describe(const SS::GetDefaultSuggestions& c) {
  return DebugRecord("GetDefaultSuggestions")
      .field("limit", c.limit)
      .field("include_entities", c.include_entities)
      .finish();
}

std::string describe(const CI::CanHandleUrl& c) {
  return DebugRecord("CanHandleUrl").field("url", c.url).finish();
}
std::string describe(const CI::GetCollectionInfo& c) {
  return DebugRecord("GetCollectionInfo").field("url", c.url).finish();
}
std::string describe(const CI::GetTracks& c) {
  return DebugRecord("GetTracks").field("url", c.url).finish();
}

// The generic lambda is instantiated for every alternative of the union, so a new case without a
// describe overload fails to compile instead of printing nothing. Overloads must stand above this
// template: ordinary lookup sees only what is declared before it, and argument-dependent lookup
// does not search the unnamed namespace.
template <typename Union>
std::string describe_union(const Union& value) {
  return std::visit([](const auto& c) { return describe(c); }, value);
}

}  // namespace

std::string_view debug_name(ContentSearchFilter filter) {
  // There is no default label, which lets compilers warn when a new enumerator is not handled.
  switch (filter) {
    case ContentSearchFilter::All:
      return "All";
    case ContentSearchFilter::Track:
      return "Track";
    case ContentSearchFilter::Album:
      return "Album";
    case ContentSearchFilter::Artist:
      return "Artist";
    case ContentSearchFilter::Playlist:
      return "Playlist";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "All";
}

// Returns an owned string, in line with the overload for TrackMetadata, whose text has to be
// built.
std::string debug_value(ContentSearchFilter filter) { return std::string(debug_name(filter)); }

std::string debug_value(const TrackMetadata& metadata) {
  return DebugRecord("TrackMetadata")
      .field("title", metadata.title)
      .field("artist", metadata.artist)
      .field("album", metadata.album)
      .field("duration_ms", metadata.duration_ms)
      .finish();
}

std::string debug_string(const ContentResolverCommand& command) { return describe_union(command); }
std::string debug_string(const ChartProviderCommand& command) { return describe_union(command); }
std::string debug_string(const LyricsProviderCommand& command) { return describe_union(command); }
std::string debug_string(const SearchSuggestionCommand& command) { return describe_union(command); }
std::string debug_string(const ContentImporterCommand& command) { return describe_union(command); }

PluginType plugin_type_of(const PluginRequest& request) {
  // Works only while the order of the alternatives in PluginRequest matches the numbering of
  // PluginType: a ChartProvider request has index 1 and gives the PluginType of value 1. A request
  // left without a value by an exception has the index std::variant_npos, which stands for no
  // kind.
  return static_cast<PluginType>(request.index());
}

std::string debug_string(const PluginRequest& request) {
  // Has one operator for each kind instead of a generic lambda because the outer names are written
  // out here. The type of r.value selects the command overload of debug_string: for a GetCharts
  // command that yields "GetCharts", and the result is "ChartProvider(GetCharts)".
  struct Visitor {
    std::string operator()(const PluginRequest::ContentResolver& r) const {
      return "ContentResolver(" + debug_string(r.value) + ")";
    }
    std::string operator()(const PluginRequest::ChartProvider& r) const {
      return "ChartProvider(" + debug_string(r.value) + ")";
    }
    std::string operator()(const PluginRequest::LyricsProvider& r) const {
      return "LyricsProvider(" + debug_string(r.value) + ")";
    }
    std::string operator()(const PluginRequest::SearchSuggestionProvider& r) const {
      return "SearchSuggestionProvider(" + debug_string(r.value) + ")";
    }
    std::string operator()(const PluginRequest::ContentImporter& r) const {
      return "ContentImporter(" + debug_string(r.value) + ")";
    }
  };
  // std::visit throws std::bad_variant_access if the request holds no value.
  return std::visit(Visitor{}, request);
}

}  // namespace corvane::native::plugin
