#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "native/api/plugin/adapters/host_imports.h"
#include "native/api/plugin/plugin_adapter.h"
#include "native/wasm/component.h"
#include "native/wasm/instance.h"
#include "native/wasm/linker.h"

// What the five adapters share: the plug-in id, its component with the running instance, and the
// host state its imports reach.
namespace corvane::native::plugin {

// A plug-in's component with its world's host functions, and the instance requests run on.
// The component is decoded and validated once, at load. An instance that trapped is never
// entered again (its memory may be half-updated), so it is dropped and the next request runs on
// a fresh instance of the same component with the same host functions. The plug-in's storage
// lives in the plug-in manager, so a fresh instance finds everything stored before.
class PluginComponent {
 public:
  // Reads the module file, creates the component, defines the world's host interface and
  // instantiates it. Every failure is WasmExecutionError "Failed to load WASM for plugin '{}': {}".
  static std::expected<PluginComponent, PluginError> load(PluginType type, std::string plugin_id,
                                                          std::string wasm_path,
                                                          const wasm::Engine& engine,
                                                          std::unique_ptr<host::HostState> state);

  // The instance to call, made afresh when the one before trapped. A fresh instance that fails
  // to instantiate gives the load failure text, and the next use tries again.
  std::expected<const wasm::Instance*, PluginError> instance();

  // Drops the instance if a call into it trapped.
  void drop_if_trapped();

 private:
  PluginComponent(std::string plugin_id, std::string wasm_path,
                  std::unique_ptr<host::HostState> state, wasm::Component component,
                  wasm::Linker linker, wasm::Instance instance);

  // Members go in reverse: the instance (with the host functions it holds) before the linker
  // and the host state they point to.
  std::unique_ptr<host::HostState> state_;
  std::string plugin_id_;
  std::string wasm_path_;
  wasm::Component component_;
  wasm::Linker linker_;
  std::optional<wasm::Instance> instance_;
  // The trap that dropped the instance, until a fresh one is made.
  std::string dropped_for_;
};

// "Invalid request type for ContentResolver: ContentResolver(..)".
PluginError invalid_request_type(PluginType adapter_type, const PluginRequest& request);

template <PluginType Kind>
class WorldAdapter : public PluginAdapter {
 public:
  static constexpr PluginType kType = Kind;

  WorldAdapter(std::string id, PluginComponent component, EngineRef engine)
      : engine_(std::move(engine)), component_(std::move(component)), id_(std::move(id)) {}

  const std::string& id() const override { return id_; }
  PluginType plugin_type() const override { return Kind; }

 protected:
  // Answers one command with `respond`, which calls into the instance it is given and returns a
  // Lifted<PluginResponse>. Any failure is this call's WasmExecutionError alone: after a trap the
  // next request runs on a fresh instance.
  template <typename Respond>
  std::expected<PluginResponse, PluginError> on_instance(Respond&& respond) {
    auto instance = component_.instance();
    if (!instance) return std::unexpected(std::move(instance).error());
    auto response = std::forward<Respond>(respond)(**instance);
    if (!response) {
      component_.drop_if_trapped();
      return std::unexpected(PluginError::WasmExecutionError(std::move(response).error()));
    }
    return std::move(*response);
  }

 private:
  // Members go in reverse: the id, then the component with its instance, then the engine
  // reference.
  EngineRef engine_;
  PluginComponent component_;
  std::string id_;
};

// The loader of one world: `Adapter` is a WorldAdapter and `HostImpl` its host-state type.
template <typename Adapter, typename HostImpl>
std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_world(std::string plugin_id,
                                                                      std::string wasm_path,
                                                                      EngineRef engine) {
  auto state = std::make_unique<HostImpl>();
  state->plugin_id = plugin_id;
  auto loaded = PluginComponent::load(Adapter::kType, plugin_id, std::move(wasm_path), *engine,
                                      std::move(state));
  if (!loaded) return std::unexpected(std::move(loaded).error());
  return std::make_unique<Adapter>(std::move(plugin_id), std::move(*loaded), std::move(engine));
}

}  // namespace corvane::native::plugin
