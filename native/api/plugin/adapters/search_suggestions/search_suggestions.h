/*
 * Declares the adapter for search suggestions, its host state and the function that loads a module
 * into such an adapter.
 */
#pragma once

#include "native/api/plugin/adapters/world_adapter.h"

namespace corvane::native::plugin {

// Adds nothing to HostState; load_world() makes one for each loaded plug-in and sets its
// plugin_id.
struct SearchSuggestionHostImpl : host::HostState {};

// Answers SearchSuggestionProvider requests by calling
// "component:search-suggestion-provider/suggestion-api".
class SearchSuggestionAdapter final : public WorldAdapter<PluginType::SearchSuggestionProvider> {
 public:
  using WorldAdapter::WorldAdapter;
  std::expected<PluginResponse, PluginError> handle(PluginRequest request) override;
};

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_search_suggestion_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine);

}  // namespace corvane::native::plugin
