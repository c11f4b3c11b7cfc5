/*
 * Keeps the loaded plug-ins by id and takes them through loading, requests and unloading, with
 * events sent along the way. The registry lock covers only lookups in the map and changes to it;
 * requests reach a plug-in afterwards, through its own turns. A plug-in can be unloaded between
 * the lookup and the turn, so code that runs in a turn has to expect a null adapter. Plug-in
 * storage is a separate map, reached through the storage methods and through the hooks that the
 * constructor registers, and most changes to it are announced as events too.
 */
#include "native/api/plugin/plugin.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

#include "native/api/plugin/plugin_discovery.h"
#include "native/utils/log.h"

namespace corvane::native::plugin {
namespace {

using Event = PluginManagerEventCases;

constexpr std::string_view kLog = "PluginManager";

// The request on its plug-in: the kinds must agree, and whatever escapes the adapter is that
// call's failure, not the process's. A plug-in unloaded while the request waited is not found.
PluginManager::RequestResult run_plugin_call(PluginAdapter* loaded, std::string_view id,
                                             PluginRequest request) {
  if (!loaded) return std::unexpected(PluginError::PluginNotFound(std::string(id)));
  PluginAdapter& adapter = *loaded;
  // The position in the request variant is taken as the kind, so the request types must stand in
  // the order of the PluginType enumerators.
  const auto requested = static_cast<PluginType>(request.index());
  if (adapter.plugin_type() != requested) {
    return std::unexpected(PluginError::InvalidConfiguration(
        "Plugin '" + adapter.id() + "' type " + std::string(display_name(adapter.plugin_type())) +
        " doesn't match request type " + std::string(display_name(requested))));
  }
  try {
    return adapter.handle(std::move(request));
  } catch (const std::exception& e) {
    // An exception with the text "boom" becomes "Join error: boom". One that does not derive from
    // std::exception has no text to ask for, so the next handler uses a fixed one.
    return std::unexpected(PluginError::WasmExecutionError(std::string("Join error: ") + e.what()));
  } catch (...) {
    return std::unexpected(PluginError::WasmExecutionError("Join error: unknown failure"));
  }
}

bool something_at(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // something there. The error_code form keeps a failed lookup from throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

// The runtime and the loader registry are held by address, so both must outlive this manager and
// its copies. The plug-in registry, the storage and the event channel are shared, so copies work
// on the same ones.
PluginManager::PluginManager(std::string plugins_dir, LoaderRegistry& loaders,
                             runtime::BridgeRuntime& runtime)
    : runtime_(&runtime),
      loaders_(&loaders),
      plugins_dir_(std::move(plugins_dir)),
      registry_(std::make_shared<Registry>()),
      storage_(std::make_shared<StorageMap>()),
      events_(std::make_shared<PluginEventChannel>()) {
  // The hooks only refer to the storage and the channel: they neither keep the loaded plug-ins
  // alive nor the app's event stream open once the last copy of this manager is gone.
  register_storage_hooks({
      .set =
          [storage = std::weak_ptr(storage_), events = std::weak_ptr(events_)](
              const std::string& plugin_id, const std::string& key, std::string value) {
            // The locked pointer keeps the map alive for the length of this call. Once the storage
            // is gone, the hook answers false and nothing is stored.
            auto map = storage.lock();
            if (!map) return false;
            // The map is given value before the event takes it by move. Storing first also means
            // that a listener reading the key during the event does not get the old value.
            map->set(plugin_id, key, value);
            if (auto channel = events.lock())
              channel->emit(Event::StorageSet{plugin_id, key, std::move(value)});
            return true;
          },
      .get = [storage = std::weak_ptr(storage_)](
                 const std::string& plugin_id,
                 const std::string& key) -> std::optional<std::string> {
        auto map = storage.lock();
        if (!map) return std::nullopt;
        return map->get(plugin_id, key);
      },
      .remove =
          [storage = std::weak_ptr(storage_), events = std::weak_ptr(events_)](
              const std::string& plugin_id, const std::string& key) {
            auto map = storage.lock();
            // A missing key gives false and sends no event.
            if (!map || !map->remove(plugin_id, key)) return false;
            if (auto channel = events.lock()) channel->emit(Event::StorageDeleted{plugin_id, key});
            return true;
          },
  });
}

PluginManager::Registry::~Registry() {
  // A request may still share a LoadedPlugin after the map is gone, so dropping the map's
  // references is not enough and each plug-in is retired explicitly.
  for (auto& [id, plugin] : plugins) plugin->retire();
}

// Returns a share of the plug-in and not a reference into the map. The lock ends with this
// function, and an unload may erase the entry while the caller is still using the plug-in.
std::shared_ptr<LoadedPlugin> PluginManager::find_loaded(std::string_view id) const {
  std::shared_lock lock(registry_->mutex);
  auto it = registry_->plugins.find(id);
  return it == registry_->plugins.end() ? nullptr : it->second;
}

// Looks through the available plug-ins anew and takes the first with both the id and the kind. If
// none fits, PluginLoadFailed is sent with no PluginLoading before it, because loading never
// began.
std::expected<void, std::string> PluginManager::load_plugin(std::string_view id,
                                                            PluginType plugin_type) {
  for (const PluginInfo& info : get_available_plugins()) {
    if (info.manifest.id == id && info.plugin_type == plugin_type) {
      return load_plugin_info(id, plugin_wasm_path(info), plugin_type);
    }
  }
  std::string error =
      "Plugin '" + std::string(id) + "' (" + std::string(display_name(plugin_type)) + ") not found";
  emit_event(Event::PluginLoadFailed{std::string(id), error});
  return std::unexpected(std::move(error));
}

std::expected<void, std::string> PluginManager::load(const PluginInfo& info) {
  return load_plugin_info(info.manifest.id, plugin_wasm_path(info), info.plugin_type);
}

// Skips discovery, so the file need not be in the plug-ins directory and the caller vouches for
// the id and kind.
std::expected<void, std::string> PluginManager::load_plugin_from_path(std::string_view id,
                                                                      std::string_view wasm_path,
                                                                      PluginType plugin_type) {
  return load_plugin_info(id, wasm_path, plugin_type);
}

// The common end of all the ways to load. After PluginLoading, each return below has sent either
// PluginLoaded or, through fail, PluginLoadFailed.
std::expected<void, std::string> PluginManager::load_plugin_info(std::string_view id,
                                                                 std::string_view wasm_path,
                                                                 PluginType plugin_type) {
  // Comes before the first event, because the file check and the loader may block the thread.
  runtime::ensure_thread_may_block();
  const std::string plugin_id(id);
  const std::string path(wasm_path);
  emit_event(Event::PluginLoading{plugin_id});

  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    log::warning(kLog, error);
    // The event gets a copy of the text, since the original is moved into the result on the next
    // line.
    emit_event(Event::PluginLoadFailed{plugin_id, error});
    return std::unexpected(std::move(error));
  };

  // An early way out that saves building a plug-in for nothing. It does not reserve the id: no
  // lock is held while the loader runs, so the insertion further down decides.
  if (find_loaded(plugin_id)) return fail("Plugin '" + plugin_id + "' is already loaded");
  if (!something_at(path)) return fail("Plugin file not found: " + path);

  // Called on the spot, so that a missing loader, a refusal by the loader and a standard exception
  // all end up in one result that is handled once below.
  auto loaded = [&]() -> std::expected<std::unique_ptr<PluginAdapter>, PluginError> {
    auto loader = loaders_->loader_for(plugin_type);
    if (!loader) return std::unexpected(loader.error());
    try {
      return (*loader)(plugin_id, path, loaders_->engine());
    } catch (const std::exception& e) {
      return std::unexpected(PluginError::WasmExecutionError(e.what()));
    }
  }();
  if (!loaded) return fail("Failed to load '" + plugin_id + "': " + loaded.error().debug());
  // A loader can report success and still return a null pointer. Catching that here keeps an empty
  // plug-in out of the registry.
  if (!*loaded) {
    return fail("Failed to load '" + plugin_id +
                "': " + PluginError::WasmExecutionError("the loader gave no plug-in").debug());
  }

  // Built before the lock is taken, to keep the locked part short. If the id is already present,
  // try_emplace leaves holder untouched, and the surplus plug-in is destroyed when the function
  // returns, outside the lock.
  auto holder = std::make_shared<LoadedPlugin>(std::move(*loaded));
  {
    std::unique_lock lock(registry_->mutex);
    // A load of the same id that finished first wins; this one's object is dropped.
    registry_->plugins.try_emplace(plugin_id, std::move(holder));
  }
  emit_event(Event::PluginLoaded{plugin_id, plugin_type});
  return {};
}

std::expected<void, std::string> PluginManager::unload_plugin(std::string_view id,
                                                              PluginType plugin_type) {
  return remove_loaded_plugin(id, plugin_type);
}

std::expected<void, std::string> PluginManager::unload(std::string_view id,
                                                       PluginType plugin_type) {
  return remove_loaded_plugin(id, plugin_type);
}

// Finding, waiting and erasing are separate steps, so that the registry is not locked while this
// call waits for its turn. A wrong kind leaves the plug-in loaded.
std::expected<void, std::string> PluginManager::remove_loaded_plugin(std::string_view id,
                                                                     PluginType plugin_type) {
  const std::string plugin_id(id);
  emit_event(Event::PluginUnloading{plugin_id});
  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    emit_event(Event::PluginUnloadFailed{plugin_id, error});
    return std::unexpected(std::move(error));
  };

  std::shared_ptr<LoadedPlugin> plugin = find_loaded(plugin_id);
  if (!plugin) return fail("Plugin '" + plugin_id + "' is not loaded");
  // Waits for the requests that came before.
  auto actual = plugin->with_turn(
      [](PluginAdapter* a) { return a ? std::optional(a->plugin_type()) : std::nullopt; });
  // Empty if the plug-in was retired while this call was waiting.
  if (!actual) return fail("Plugin '" + plugin_id + "' is not loaded");
  if (*actual != plugin_type) return fail("Plugin '" + plugin_id + "' type mismatch");
  bool ours = false;
  {
    std::unique_lock lock(registry_->mutex);
    auto it = registry_->plugins.find(plugin_id);
    // Another unload and load of the id may have come in between; that plug-in stays.
    ours = it != registry_->plugins.end() && it->second == plugin;
    if (ours) registry_->plugins.erase(it);
  }
  // Happens after the registry lock is released, and only in the call that took the entry out.
  if (ours) plugin->retire();
  emit_event(Event::PluginUnloaded{plugin_id});
  return {};
}

// The kind is asked in a turn, so this can wait behind requests that came earlier. A plug-in
// retired in the meantime counts as not loaded.
bool PluginManager::is_loaded(std::string_view id, PluginType plugin_type) {
  std::shared_ptr<LoadedPlugin> plugin = find_loaded(id);
  if (!plugin) return false;
  return plugin->with_turn([&](PluginAdapter* a) { return a && a->plugin_type() == plugin_type; });
}

bool PluginManager::is_plugin_loaded(std::string_view id, PluginType plugin_type) {
  return is_loaded(id, plugin_type);
}

// A snapshot in the map's order. It takes no turns, so a busy plug-in does not delay it, but an id
// may already be unloaded when the caller uses it.
std::vector<std::string> PluginManager::get_loaded_plugins() const {
  std::shared_lock lock(registry_->mutex);
  std::vector<std::string> ids;
  ids.reserve(registry_->plugins.size());
  for (const auto& [id, plugin] : registry_->plugins) ids.push_back(id);
  return ids;
}

// Nothing is cached here: each call runs discovery on the directory again and may block.
std::vector<PluginInfo> PluginManager::get_available_plugins() const {
  runtime::ensure_thread_may_block();
  return discover_plugins(plugins_dir_);
}

// Listeners get the new list in the event; the caller gets nothing back.
void PluginManager::refresh_available_plugins() {
  emit_event(Event::PluginListRefreshed{get_available_plugins()});
}

std::optional<PluginInfo> PluginManager::get_plugin_info(std::string_view id,
                                                         PluginType plugin_type) const {
  // The list is a temporary that lives until the loop ends, so the matching entry can be moved out
  // instead of copied.
  for (PluginInfo& info : get_available_plugins()) {
    if (info.manifest.id == id && info.plugin_type == plugin_type) return std::move(info);
  }
  return std::nullopt;
}

void PluginManager::unload_all() {
  // Swapping takes out the whole map in one step under the lock. Retiring and sending events then
  // happen without it, so a listener that calls back into the manager does not run into a lock
  // held by this thread.
  decltype(registry_->plugins) dropped;
  {
    std::unique_lock lock(registry_->mutex);
    dropped.swap(registry_->plugins);
  }
  for (auto& [id, plugin] : dropped) {
    plugin->retire();
    emit_event(Event::PluginUnloaded{id});
  }
  // Comes last, so that the PluginUnloaded events above still reach the sink.
  events_->detach();
}

void PluginManager::shutdown() { unload_all(); }

void PluginManager::set_event_sink(PluginEventSink sink) { events_->attach(std::move(sink)); }

void PluginManager::emit_event(PluginManagerEvent event) { events_->emit(std::move(event)); }

PluginManager::RequestResult PluginManager::handle_request(std::string_view id,
                                                           PluginRequest request) {
  std::shared_ptr<LoadedPlugin> plugin = find_loaded(id);
  if (!plugin) return std::unexpected(PluginError::PluginNotFound(std::string(id)));
  // The plug-in's host functions need a runtime on this thread.
  std::optional<runtime::BridgeRuntime::EnterGuard> entered;
  // A thread that already has a runtime keeps it. The guard is declared outside the turn, so an
  // entered runtime stays current until the request has finished.
  if (!runtime::BridgeRuntime::current()) entered.emplace(*runtime_);
  // Capturing by reference is enough, as the turn's result is what this function returns and the
  // lambda has finished by then.
  return plugin->with_turn(
      [&](PluginAdapter* adapter) { return run_plugin_call(adapter, id, std::move(request)); });
}

// An unknown id calls done at once, on the calling thread, before this function returns. Otherwise
// done is called in the plug-in's turn, also when the plug-in was unloaded while the request
// waited.
void PluginManager::handle_request_async(std::string_view id, PluginRequest request,
                                         std::move_only_function<void(RequestResult)> done) {
  std::shared_ptr<LoadedPlugin> plugin = find_loaded(id);
  if (!plugin) {
    done(std::unexpected(PluginError::PluginNotFound(std::string(id))));
    return;
  }
  // The lambda may run after this function has returned, so it owns what it uses; the text behind
  // the id view could be gone by then. It is mutable because request is moved out of it.
  plugin->submit(*runtime_, [id = std::string(id), request = std::move(request),
                             done = std::move(done)](PluginAdapter* adapter) mutable {
    done(run_plugin_call(adapter, id, std::move(request)));
  });
}

void PluginManager::storage_set(const std::string& plugin_id, const std::string& key,
                                std::string value) {
  // Stored before the event is sent, in the same order as in the storage hook.
  storage_->set(plugin_id, key, value);
  emit_event(Event::StorageSet{plugin_id, key, std::move(value)});
}

std::optional<std::string> PluginManager::storage_get(const std::string& plugin_id,
                                                      const std::string& key) const {
  return storage_->get(plugin_id, key);
}

bool PluginManager::storage_delete(const std::string& plugin_id, const std::string& key) {
  bool removed = storage_->remove(plugin_id, key);
  // Sent only if there was something to remove, so deleting a key twice gives one event.
  if (removed) emit_event(Event::StorageDeleted{plugin_id, key});
  return removed;
}

// The event is sent even if the plug-in had nothing stored.
void PluginManager::storage_clear(const std::string& plugin_id) {
  storage_->clear(plugin_id);
  emit_event(Event::StorageCleared{plugin_id});
}

// Stores like storage_set but sends no event, so listeners do not hear of the value.
void PluginManager::storage_preload(const std::string& plugin_id, const std::string& key,
                                    std::string value) {
  storage_->set(plugin_id, key, std::move(value));
}

// The fixed prefix marks the text as a plug-in error; the debug form and then the readable message
// follow, each after "::".
std::string plugin_error_text(const PluginError& error) {
  return "PLUGIN_ERROR::" + error.debug() + "::" + error.to_string();
}

}  // namespace corvane::native::plugin
