#pragma once

#include "native/api/plugin/adapters/world_adapter.h"

namespace corvane::native::plugin {

struct ContentImporterHostImpl : host::HostState {};

// Answers ContentImporter requests by calling "component:content-importer/importer". Ids and
// addresses are passed through as the plug-in gave them.
class ContentImporterAdapter final : public WorldAdapter<PluginType::ContentImporter> {
 public:
  using WorldAdapter::WorldAdapter;
  std::expected<PluginResponse, PluginError> handle(PluginRequest request) override;
};

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_content_importer_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine);

}  // namespace corvane::native::plugin
