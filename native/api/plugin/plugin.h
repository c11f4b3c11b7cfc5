#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "native/api/plugin/loaded_plugin.h"
#include "native/api/plugin/plugin_adapter.h"
#include "native/api/plugin/plugin_events.h"
#include "native/api/plugin/plugin_info.h"
#include "native/api/plugin/registrar.h"
#include "native/api/plugin/storage.h"
#include "native/api/runtime/runtime.h"

namespace corvane::native::plugin {

// The plug-in manager: the registry of loaded plug-ins, their storage and the event stream to
// the app. A copy shares everything but the plug-ins folder, so copies see the same plug-ins,
// storage and events.
//
// Every operation is a plain blocking call: run it off the runtime's workers (a blocking or
// pool thread, or a thread of the caller's own). Locks are short, never held across a wait,
// and never two at a time.
class PluginManager {
 public:
  using RequestResult = std::expected<PluginResponse, PluginError>;

  // Touches neither the disk nor the loaders; registers this manager's storage hooks.
  explicit PluginManager(std::string plugins_dir,
                         LoaderRegistry& loaders = plugin_loader_registry(),
                         runtime::BridgeRuntime& runtime = runtime::force_bridge_runtime());

  // The plug-ins folder; discovery reads it on every call. Not synchronised: the owner
  // serialises the setter with everything else.
  const std::string& plugins_dir() const { return plugins_dir_; }
  void set_plugins_dir(std::string dir) { plugins_dir_ = std::move(dir); }
  std::string get_plugins_dir() const { return plugins_dir_; }

  // Loading. The failure text is also sent in PluginLoadFailed.
  std::expected<void, std::string> load_plugin(std::string_view id, PluginType plugin_type);
  std::expected<void, std::string> load(const PluginInfo& info);
  std::expected<void, std::string> load_plugin_from_path(std::string_view id,
                                                         std::string_view wasm_path,
                                                         PluginType plugin_type);
  std::expected<void, std::string> load_plugin_info(std::string_view id, std::string_view wasm_path,
                                                    PluginType plugin_type);

  // Unloading waits for the plug-in's running request. The failure text is also sent in
  // PluginUnloadFailed.
  std::expected<void, std::string> unload_plugin(std::string_view id, PluginType plugin_type);
  std::expected<void, std::string> unload(std::string_view id, PluginType plugin_type);
  std::expected<void, std::string> remove_loaded_plugin(std::string_view id,
                                                        PluginType plugin_type);

  // True only for a plug-in loaded under that id and of that kind; waits for its running
  // request.
  bool is_loaded(std::string_view id, PluginType plugin_type);
  bool is_plugin_loaded(std::string_view id, PluginType plugin_type);

  std::vector<std::string> get_loaded_plugins() const;
  std::vector<PluginInfo> get_available_plugins() const;
  void refresh_available_plugins();
  // The first installed plug-in of that id and kind, in discovery order.
  std::optional<PluginInfo> get_plugin_info(std::string_view id, PluginType plugin_type) const;

  // Drops every loaded plug-in and detaches the event stream: each plug-in ends once its
  // running request has finished; requests still waiting are answered PluginNotFound. The
  // manager stays usable. The last copy's end drops its plug-ins alike.
  void unload_all();
  void shutdown();

  // Events: see PluginEventChannel.
  void set_event_sink(PluginEventSink sink);
  void emit_event(PluginManagerEvent event);

  // Runs one request on a loaded plug-in, after the plug-in's earlier requests. The blocking
  // form runs the plug-in on the calling thread; the other queues it for a blocking thread and
  // calls `done` there, holding no thread while the plug-in is busy with others.
  RequestResult handle_request(std::string_view id, PluginRequest request);
  void handle_request_async(std::string_view id, PluginRequest request,
                            std::move_only_function<void(RequestResult)> done);

  // Storage. Every change but a preload is sent as an event for the app to persist.
  void storage_set(const std::string& plugin_id, const std::string& key, std::string value);
  std::optional<std::string> storage_get(const std::string& plugin_id,
                                         const std::string& key) const;
  bool storage_delete(const std::string& plugin_id, const std::string& key);
  void storage_clear(const std::string& plugin_id);
  void storage_preload(const std::string& plugin_id, const std::string& key, std::string value);

 private:
  struct Registry {
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    // A plug-in outlives its manager only as long as its running request: its instance and
    // engine objects go here, not on whichever thread happens to finish that request last.
    ~Registry();
    mutable std::shared_mutex mutex;
    std::map<std::string, std::shared_ptr<LoadedPlugin>, std::less<>> plugins;
  };

  std::shared_ptr<LoadedPlugin> find_loaded(std::string_view id) const;

  runtime::BridgeRuntime* runtime_;
  LoaderRegistry* loaders_;
  std::string plugins_dir_;
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<StorageMap> storage_;
  std::shared_ptr<PluginEventChannel> events_;
};

// The text a request's error crosses the bridge as: "PLUGIN_ERROR::" + debug form + "::" +
// display text.
std::string plugin_error_text(const PluginError& error);

}  // namespace corvane::native::plugin
