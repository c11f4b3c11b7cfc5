#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::native::plugin {

// The plug-in kind: which interface world a plug-in speaks. The numbers are the values the
// bridge sends and the variant numbers of plug-in requests.
enum class PluginType : std::uint32_t {
  ContentResolver = 0,
  ChartProvider = 1,
  LyricsProvider = 2,
  SearchSuggestionProvider = 3,
  ContentImporter = 4,
};

inline constexpr std::array<PluginType, 5> kAllPluginTypes = {
    PluginType::ContentResolver, PluginType::ChartProvider, PluginType::LyricsProvider,
    PluginType::SearchSuggestionProvider, PluginType::ContentImporter};

// The member's name, "ContentResolver"; messages that name a kind use it.
std::string_view display_name(PluginType type);

// The manifest's form of the kind, "content-resolver".
std::string_view kebab_name(PluginType type);

// The kind whose kebab name is exactly `name` (case-sensitive), or none.
std::optional<PluginType> plugin_type_from_kebab(std::string_view name);

// parse_plugin_type, which reports an unknown name as a PluginError, is in plugin_error.h.

}  // namespace corvane::native::plugin
