#pragma once

#include "native/api/plugin/adapters/world_adapter.h"

namespace corvane::native::plugin {

struct ChartProviderHostImpl : host::HostState {};

// Answers ChartProvider requests by calling "component:chart-provider/chart-api"; ids in the
// answers are scoped to the plug-in (empty ones stay empty).
class ChartProviderAdapter final : public WorldAdapter<PluginType::ChartProvider> {
 public:
  using WorldAdapter::WorldAdapter;
  std::expected<PluginResponse, PluginError> handle(PluginRequest request) override;
};

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_chart_provider_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine);

}  // namespace corvane::native::plugin
