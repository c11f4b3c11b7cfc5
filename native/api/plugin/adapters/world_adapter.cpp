/*
 * Loads a plug-in's module into a running instance and replaces that instance after a trap. load()
 * reads the file, creates the component, defines the host functions and instantiates, in that
 * order, since each step needs the one before. Later calls go through instance(), which notes the
 * caller's runtime, drops a trapped instance and makes a new one from the kept component and
 * linker. Host functions read the same HostState that instance() writes, so the state must outlive
 * both linker and instance.
 */
#include "native/api/plugin/adapters/world_adapter.h"

#include <cstdint>
#include <span>
#include <vector>

#include "native/api/runtime/runtime.h"
#include "native/utils/files.h"
#include "native/utils/log.h"
#include "native/wasm/component.h"
#include "native/wasm/linker.h"

namespace corvane::native::plugin {

namespace {

constexpr std::string_view kLog = "PluginAdapter";

// Defines the world's host functions; each reaches the state through the pointer it holds,
// which stays valid for the life of the instance.
std::expected<void, std::string> define_host_interface(wasm::Linker& linker, PluginType type,
                                                       host::HostState* state) {
  const std::string_view interface_name = host::host_interface_name(type);
  for (host::HostFunction& f : host::world_host_functions(type)) {
    std::vector<wasm::Type> results;
    // A host function has either no result or one, so the list handed to the linker holds at most
    // one type.
    if (f.result) results.push_back(*f.result);
    // The lambda keeps its own copy of the body but only a bare pointer to the state, which
    // PluginComponent owns.
    auto defined = linker.define(interface_name, f.name, std::move(f.params), std::move(results),
                                 [state, body = f.body](std::span<const wasm::Value> args)
                                     -> std::expected<std::vector<wasm::Value>, wasm::Error> {
                                   // Declared outside the condition so that a runtime entered here
                                   // stays entered while the body runs. A thread that already has
                                   // a current runtime keeps it; otherwise the one noted by
                                   // instance() is used, if there is one.
                                   std::optional<runtime::BridgeRuntime::EnterGuard> entered;
                                   if (!runtime::BridgeRuntime::current() && state->runtime)
                                     entered.emplace(*state->runtime);
                                   auto result = body(*state, args);
                                   if (!result)
                                     return std::unexpected(wasm::Error{std::move(result).error()});
                                   std::vector<wasm::Value> values;
                                   // There are two layers here: the outer one says whether the
                                   // body succeeded, the inner one whether it produced a value.
                                   // Success without a value returns an empty list.
                                   if (*result) values.push_back(std::move(**result));
                                   return values;
                                 });
    if (!defined) return std::unexpected("Failed to define " + std::string(f.name) + " function");
  }
  return {};
}

PluginError load_failure(const std::string& plugin_id, const std::string& inner) {
  return PluginError::WasmExecutionError("Failed to load WASM for plugin '" + plugin_id +
                                         "': " + inner);
}

std::string instantiation_failure(const std::string& wasm_path, const wasm::Error& error) {
  return "Failed to instantiate component from '" + wasm_path + "': " + error.message;
}

}  // namespace

std::expected<PluginComponent, PluginError> PluginComponent::load(
    PluginType type, std::string plugin_id, std::string wasm_path, const wasm::Engine& engine,
    std::unique_ptr<host::HostState> state) {
  // Reads plugin_id by reference, so the id may be moved from only in the final return, after the
  // last possible failure. The same holds for wasm_path, which the messages use.
  auto fail = [&](const std::string& inner) {
    return std::unexpected(load_failure(plugin_id, inner));
  };

  // Declared outside the block so that the component outlives the file's bytes, which are freed at
  // the block's end.
  std::optional<wasm::Component> component;
  {
    // The file's bytes go once the component is made.
    const auto bytes = utils::read_whole_file(wasm_path);
    if (!bytes) return fail("Failed to read WASM file '" + wasm_path + "': " + bytes.error());
    auto created = wasm::Component::from_bytes(
        engine, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!created) {
      return fail("Failed to create component from '" + wasm_path +
                  "': " + created.error().message);
    }
    component.emplace(std::move(*created));
  }

  wasm::Linker linker;
  // The host functions receive the state's address before ownership moves into the
  // PluginComponent. Moving the unique_ptr leaves the object where it is, so the address stays
  // good.
  if (auto defined = define_host_interface(linker, type, state.get()); !defined)
    return fail("Failed to register host functions: " + defined.error());

  auto instance = wasm::Instance::instantiate(*component, linker);
  if (!instance) return fail(instantiation_failure(wasm_path, instance.error()));
  return PluginComponent(std::move(plugin_id), std::move(wasm_path), std::move(state),
                         std::move(*component), std::move(linker), std::move(*instance));
}

PluginComponent::PluginComponent(std::string plugin_id, std::string wasm_path,
                                 std::unique_ptr<host::HostState> state, wasm::Component component,
                                 wasm::Linker linker, wasm::Instance instance)
    : state_(std::move(state)),
      plugin_id_(std::move(plugin_id)),
      wasm_path_(std::move(wasm_path)),
      component_(std::move(component)),
      linker_(std::move(linker)),
      instance_(std::move(instance)) {}

// Returns a pointer into instance_, so it holds only until the instance is dropped or this object
// is moved or destroyed. It is not to be kept from one request to the next.
std::expected<const wasm::Instance*, PluginError> PluginComponent::instance() {
  // Every call into the plug-in asks for its instance first, on the caller's thread.
  state_->runtime = runtime::BridgeRuntime::current();
  // Checked here too, so a trap that was not dropped right after its call still never leads to a
  // second entry.
  drop_if_trapped();
  if (instance_) return &*instance_;
  // Uses the stored component and linker, so neither the file is read again nor the host functions
  // defined again.
  auto fresh = wasm::Instance::instantiate(component_, linker_);
  if (!fresh) {
    auto error = load_failure(plugin_id_, instantiation_failure(wasm_path_, fresh.error()));
    log::warning(kLog, "Plug-in '" + plugin_id_ + "' could not be re-instantiated after " +
                           dropped_for_ + ": " + error.text());
    // dropped_for_ is left set and instance_ empty, so the next call tries again and can still log
    // the first cause.
    return std::unexpected(std::move(error));
  }
  instance_.emplace(std::move(*fresh));
  log::info(kLog, "Plug-in '" + plugin_id_ + "' re-instantiated after " + dropped_for_);
  // Cleared only after success, once the log line above has used it.
  dropped_for_.clear();
  return &*instance_;
}

void PluginComponent::drop_if_trapped() {
  // Does nothing without an instance or without a trap, so callers may call it after any failure,
  // and more than once.
  if (!instance_ || !instance_->trap()) return;
  // The trap's text belongs to the instance, so it is copied here and logged before the reset
  // below destroys it.
  dropped_for_ = "its call trapped (" + *instance_->trap() + ")";
  log::warning(
      kLog, "Plug-in '" + plugin_id_ + "' trapped; its instance is dropped: " + *instance_->trap());
  instance_.reset();
}

PluginError invalid_request_type(PluginType adapter_type, const PluginRequest& request) {
  return PluginError::InvalidConfiguration("Invalid request type for " +
                                           std::string(display_name(adapter_type)) + ": " +
                                           debug_string(request));
}

}  // namespace corvane::native::plugin
