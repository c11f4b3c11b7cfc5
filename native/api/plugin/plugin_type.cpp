#include "native/api/plugin/plugin_type.h"

namespace corvane::native::plugin {

std::string_view display_name(PluginType type) {
  switch (type) {
    case PluginType::ContentResolver:
      return "ContentResolver";
    case PluginType::ChartProvider:
      return "ChartProvider";
    case PluginType::LyricsProvider:
      return "LyricsProvider";
    case PluginType::SearchSuggestionProvider:
      return "SearchSuggestionProvider";
    case PluginType::ContentImporter:
      return "ContentImporter";
  }
  return "Unknown";
}

std::string_view kebab_name(PluginType type) {
  switch (type) {
    case PluginType::ContentResolver:
      return "content-resolver";
    case PluginType::ChartProvider:
      return "chart-provider";
    case PluginType::LyricsProvider:
      return "lyrics-provider";
    case PluginType::SearchSuggestionProvider:
      return "search-suggestion-provider";
    case PluginType::ContentImporter:
      return "content-importer";
  }
  return "unknown";
}

std::optional<PluginType> plugin_type_from_kebab(std::string_view name) {
  for (const PluginType type : kAllPluginTypes) {
    if (kebab_name(type) == name) return type;
  }
  return std::nullopt;
}

}  // namespace corvane::native::plugin
