/*
 * Plain value types that the chart lift functions fill and the plug-in responses carry, comparable
 * member by member.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "native/api/plugin/adapters/content_resolver/records.h"

// The answers of a chart-provider plug-in.
namespace corvane::native::plugin {

struct ChartSummary {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::optional<Artwork> thumbnail;
  bool operator==(const ChartSummary&) const = default;
};

enum class Trend { Up, Down, Same, NewEntry, ReEntry, Unknown };

struct ChartItem {
  MediaItem item;
  std::uint32_t rank = 0;
  Trend trend = Trend::Up;
  // Unsigned, so it gives no direction; that has to be read from trend. Empty when the plug-in
  // reports none.
  std::optional<std::uint32_t> change;
  std::optional<std::uint32_t> peak_rank;
  std::optional<std::uint32_t> weeks_on_chart;
  bool operator==(const ChartItem&) const = default;
};

}  // namespace corvane::native::plugin
