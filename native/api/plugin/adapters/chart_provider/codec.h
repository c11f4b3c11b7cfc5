#pragma once

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/chart_provider/records.h"
#include "native/api/plugin/adapters/lifting.h"

// The chart-provider world's shapes as component types, and the lifting of its values into the
// native records. Chart records are smaller than the native ones; the missing native fields get
// fixed values (square artwork, empty ids of artists and albums made from names).
namespace corvane::native::plugin::chart_provider {

using bindings::Lifted;
using wasm::Type;
using wasm::Value;

inline constexpr std::string_view kChartApi = "component:chart-provider/chart-api";

// Every function the world exports, as the adapter calls it.
const bindings::WorldCalls& exported_calls();

Type chart_summary_type();
Type chart_item_type();

Lifted<Artwork> lift_chart_artwork(const Value& value);
Lifted<ChartSummary> lift_chart_summary(const Value& value);
Lifted<ChartItem> lift_chart_item(const Value& value);

// "A, B" -> artists A and B: split at commas, trimmed, empty pieces dropped.
std::vector<ArtistSummary> artists_from_text(std::string_view text);

}  // namespace corvane::native::plugin::chart_provider
