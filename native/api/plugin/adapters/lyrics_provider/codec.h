#pragma once

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/lifting.h"
#include "native/api/plugin/adapters/lyrics_provider/records.h"
#include "native/api/plugin/plugin_request.h"
#include "native/api/plugin/plugin_response.h"

// The lyrics-provider world's shapes as component types, the lowering of the track metadata
// and the lifting of lyrics, field for field.
namespace corvane::native::plugin::lyrics_provider {

using bindings::Lifted;
using wasm::Type;
using wasm::Value;

inline constexpr std::string_view kLyricsApi = "component:lyrics-provider/lyrics-api";

// Every function the world exports, as the adapter calls it.
const bindings::WorldCalls& exported_calls();

Type track_metadata_type();
Type lyrics_with_metadata_type();  // tuple<lyrics, lyrics-metadata>
Type lyrics_match_type();

Value lower_track_metadata(const TrackMetadata& metadata);

// "Incorrect type." for a value that is no tuple of two.
Lifted<LyricsWithMetadata> lift_lyrics_with_metadata(const Value& value);
Lifted<LyricsLine> lift_lyrics_line(const Value& value);
Lifted<PluginLyrics> lift_lyrics(const Value& value);
Lifted<LyricsMetadata> lift_lyrics_metadata(const Value& value);
Lifted<LyricsMatch> lift_lyrics_match(const Value& value);
Lifted<LyricsSyncType> lift_sync_type(const Value& value);

}  // namespace corvane::native::plugin::lyrics_provider
