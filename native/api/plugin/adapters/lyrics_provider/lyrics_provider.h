#pragma once

#include "native/api/plugin/adapters/world_adapter.h"

namespace corvane::native::plugin {

struct LyricsProviderHostImpl : host::HostState {};

// Answers LyricsProvider requests by calling "component:lyrics-provider/lyrics-api". Ids are
// passed through as the plug-in gave them.
class LyricsProviderAdapter final : public WorldAdapter<PluginType::LyricsProvider> {
 public:
  using WorldAdapter::WorldAdapter;
  std::expected<PluginResponse, PluginError> handle(PluginRequest request) override;
};

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_lyrics_provider_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine);

}  // namespace corvane::native::plugin
