#pragma once

#include <memory>
#include <string>
#include <utility>

#include "native/api/plugin/adapters/host_imports.h"
#include "native/api/plugin/plugin_adapter.h"
#include "native/wasm/instance.h"

// What the five adapters share: the plug-in id, the instantiated component and the host state
// its imports reach.
namespace corvane::native::plugin {

// A component instantiated with its world's host functions, and the state they use.
struct LoadedComponent {
  std::unique_ptr<host::HostState> state;
  wasm::Instance instance;
};

// Reads the module file, creates the component, defines the world's host interface and
// instantiates it. Every failure is WasmExecutionError "Failed to load WASM for plugin '{}': {}".
std::expected<LoadedComponent, PluginError> load_component(PluginType type,
                                                           const std::string& plugin_id,
                                                           const std::string& wasm_path,
                                                           const wasm::Engine& engine,
                                                           std::unique_ptr<host::HostState> state);

// "Invalid request type for ContentResolver: ContentResolver(..)".
PluginError invalid_request_type(PluginType adapter_type, const PluginRequest& request);

template <PluginType Kind>
class WorldAdapter : public PluginAdapter {
 public:
  static constexpr PluginType kType = Kind;

  WorldAdapter(std::string id, LoadedComponent loaded, EngineRef engine)
      : engine_(std::move(engine)),
        state_(std::move(loaded.state)),
        instance_(std::move(loaded.instance)),
        id_(std::move(id)) {}

  const std::string& id() const override { return id_; }
  PluginType plugin_type() const override { return Kind; }

 protected:
  const wasm::Instance& instance() const { return instance_; }

 private:
  // Members go in reverse: the id, then the instance (with the host functions it holds), then
  // the host state they point to and the engine reference.
  EngineRef engine_;
  std::unique_ptr<host::HostState> state_;
  wasm::Instance instance_;
  std::string id_;
};

// The loader of one world: `Adapter` is a WorldAdapter and `HostImpl` its host-state type.
template <typename Adapter, typename HostImpl>
std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_world(std::string plugin_id,
                                                                      std::string wasm_path,
                                                                      EngineRef engine) {
  auto state = std::make_unique<HostImpl>();
  state->plugin_id = plugin_id;
  auto loaded = load_component(Adapter::kType, plugin_id, wasm_path, *engine, std::move(state));
  if (!loaded) return std::unexpected(std::move(loaded).error());
  return std::make_unique<Adapter>(std::move(plugin_id), std::move(*loaded), std::move(engine));
}

}  // namespace corvane::native::plugin
