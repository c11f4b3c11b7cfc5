#pragma once

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/content_importer/records.h"
#include "native/api/plugin/adapters/lifting.h"

// The content-importer world's shapes as component types, and the lifting of collections and
// their tracks.
namespace corvane::native::plugin::content_importer {

using bindings::Lifted;
using wasm::Type;
using wasm::Value;

inline constexpr std::string_view kImporter = "component:content-importer/importer";

// Every function the world exports, as the adapter calls it.
const bindings::WorldCalls& exported_calls();

Type collection_info_type();
Type import_track_list_type();

Lifted<ImportCollectionSummary> lift_collection_info(const Value& value);
Lifted<ImportTrackItem> lift_import_track(const Value& value);
// The `items` of an import-track-list.
Lifted<std::vector<ImportTrackItem>> lift_import_track_list(const Value& value);

}  // namespace corvane::native::plugin::content_importer
