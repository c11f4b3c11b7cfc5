#pragma once

#include "native/api/plugin/adapters/world_adapter.h"

namespace corvane::native::plugin {

struct ContentResolverHostImpl : host::HostState {};

// Answers ContentResolver requests by calling "component:content-resolver/data-source" and
// "component:content-resolver/discovery"; item ids in answers are scoped to the plug-in.
class ContentResolverAdapter final : public WorldAdapter<PluginType::ContentResolver> {
 public:
  using WorldAdapter::WorldAdapter;
  std::expected<PluginResponse, PluginError> handle(PluginRequest request) override;
};

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_content_resolver_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine);

}  // namespace corvane::native::plugin
