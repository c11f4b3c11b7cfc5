// The operations of the plug-in manager functions. The manager's operations block (they read
// the disk, or wait for a plug-in that is busy), so a task hands them to the runtime's blocking
// threads and waits without holding a worker.

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>

#include "native/api/bridge/execution.h"
#include "native/api/bridge/generated/operations.h"
#include "native/api/plugin/plugin_unpacker.h"

namespace corvane::native::bridge::ops {
namespace {

using plugin::PluginManager;
using plugin::PluginType;

// Events of the manager reach the app on its stream; dropping the last copy of this sink (a
// newer stream attached, or the manager's shutdown) ends the stream.
plugin::PluginEventSink event_sink(std::shared_ptr<StreamSink> sink) {
  // The lambda owns a share of the sink, so each copy of the returned function keeps the same
  // StreamSink alive and posts to the same port.
  return [sink = std::move(sink)](const plugin::PluginManagerEvent& event) {
    post_plugin_event(*sink, event);
  };
}

}  // namespace

std::string plugin_manager_get_plugins_dir_field(PluginManager& manager) {
  return manager.get_plugins_dir();
}
void plugin_manager_set_plugins_dir_field(PluginManager& manager, std::string plugins_dir) {
  manager.set_plugins_dir(std::move(plugins_dir));
}

asio::awaitable<std::vector<plugin::PluginInfo>> plugin_manager_get_available_plugins(
    PluginManager& manager) {
  // blocking receives a lambda that refers to the caller's manager, which therefore has to stay
  // alive until the await below has finished.
  auto op = blocking([&manager] { return manager.get_available_plugins(); });
  co_return co_await std::move(op);
}
asio::awaitable<std::vector<plugin::PluginInfo>> get_available_plugins(PluginManager& manager) {
  // The functions without the plugin_manager_ prefix mostly await their prefixed twin like this,
  // so a change to the twin reaches both entry points.
  auto op = plugin_manager_get_available_plugins(manager);
  co_return co_await std::move(op);
}

// The list is answered directly on the calling thread, with no hand-over to a blocking thread,
// unlike the list of available plug-ins.
std::vector<std::string> plugin_manager_get_loaded_plugins(PluginManager& manager) {
  return manager.get_loaded_plugins();
}
std::vector<std::string> get_loaded_plugins(PluginManager& manager) {
  return manager.get_loaded_plugins();
}

asio::awaitable<void> plugin_manager_init_event_stream(PluginManager& manager,
                                                       std::shared_ptr<StreamSink> sink) {
  // The sink is wrapped before the hand-over and owned by the lambda, not referred to. The lambda
  // is mutable because its body moves the sink on, which also means that it can run only once.
  auto op = blocking([&manager, s = event_sink(std::move(sink))]() mutable {
    manager.set_event_sink(std::move(s));
  });
  co_await std::move(op);
}
asio::awaitable<void> init_plugin_event_stream(PluginManager& manager,
                                               std::shared_ptr<StreamSink> sink) {
  auto op = plugin_manager_init_event_stream(manager, std::move(sink));
  co_await std::move(op);
}

asio::awaitable<bool> plugin_manager_is_loaded(PluginManager& manager, std::string plugin_id,
                                               PluginType plugin_type) {
  // Capturing by reference works because the parameters live in this coroutine's frame, and the
  // frame stays until the await below has finished. Returning op without awaiting it here would
  // leave the references dangling. The other operations that capture with [&] rely on the same
  // rule.
  auto op = blocking([&] { return manager.is_loaded(plugin_id, plugin_type); });
  co_return co_await std::move(op);
}
asio::awaitable<bool> plugin_manager_is_plugin_loaded(PluginManager& manager, std::string plugin_id,
                                                      PluginType plugin_type) {
  // This is a different manager call from the one behind plugin_manager_is_loaded, so the two
  // operations are not interchangeable.
  auto op = blocking([&] { return manager.is_plugin_loaded(plugin_id, plugin_type); });
  co_return co_await std::move(op);
}
asio::awaitable<bool> is_plugin_loaded(PluginManager& manager, std::string pluginId,
                                       PluginType pluginType) {
  // Moving the string hands it to the inner coroutine's frame, which is where the blocking lambda
  // looks for it.
  auto op = plugin_manager_is_plugin_loaded(manager, std::move(pluginId), pluginType);
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<void, std::string>> plugin_manager_load(PluginManager& manager,
                                                                      plugin::PluginInfo& info) {
  // Here info is the caller's object and not a copy in the frame, so it must outlive the whole
  // load, as the manager must.
  auto op = blocking([&] { return manager.load(info); });
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<void, std::string>> plugin_manager_load_plugin(
    PluginManager& manager, std::string plugin_id, PluginType plugin_type) {
  // A failed load comes back as the error text inside the expected and is passed on unchanged.
  auto op = blocking([&] { return manager.load_plugin(plugin_id, plugin_type); });
  co_return co_await std::move(op);
}
asio::awaitable<std::expected<void, std::string>> load_plugin(PluginManager& manager,
                                                              std::string pluginId,
                                                              PluginType pluginType) {
  auto op = plugin_manager_load_plugin(manager, std::move(pluginId), pluginType);
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<void, std::string>> plugin_manager_load_plugin_from_path(
    PluginManager& manager, std::string plugin_id, PluginType plugin_type, std::string path) {
  // The manager takes the path before the type, while this operation takes it last, so the
  // arguments are deliberately not in parameter order.
  auto op = blocking([&] { return manager.load_plugin_from_path(plugin_id, path, plugin_type); });
  co_return co_await std::move(op);
}

// The constructor runs inside the coroutine itself, without the blocking threads. The manager is
// returned by value, and the caller becomes its owner.
asio::awaitable<PluginManager> plugin_manager_new(std::string plugins_dir) {
  co_return PluginManager(std::move(plugins_dir));
}
// This one builds the manager itself and does not await plugin_manager_new, so a change to the
// construction has to be made in both.
asio::awaitable<PluginManager> create_plugin_manager(std::string pluginsDir) {
  co_return PluginManager(std::move(pluginsDir));
}

asio::awaitable<void> plugin_manager_refresh_available_plugins(PluginManager& manager) {
  // Nothing is returned here: the caller asks for the list separately, through
  // get_available_plugins.
  auto op = blocking([&manager] { manager.refresh_available_plugins(); });
  co_await std::move(op);
}
asio::awaitable<void> refresh_available_plugins(PluginManager& manager) {
  auto op = plugin_manager_refresh_available_plugins(manager);
  co_await std::move(op);
}

asio::awaitable<void> plugin_manager_shutdown(PluginManager& manager) {
  // Shutting down means unloading every plug-in. The manager object itself stays, since it belongs
  // to the caller.
  auto op = blocking([&manager] { manager.unload_all(); });
  co_await std::move(op);
}
asio::awaitable<void> shutdown_plugin_manager(PluginManager& manager) {
  auto op = plugin_manager_shutdown(manager);
  co_await std::move(op);
}

asio::awaitable<void> plugin_manager_storage_clear(PluginManager& manager, std::string plugin_id) {
  // The await returns only after storage_clear has returned, so the caller's answer marks the end
  // of the clearing and not its start.
  auto op = blocking([&] { manager.storage_clear(plugin_id); });
  co_await std::move(op);
}
asio::awaitable<void> plugin_storage_clear(PluginManager& manager, std::string pluginId) {
  auto op = plugin_manager_storage_clear(manager, std::move(pluginId));
  co_await std::move(op);
}

asio::awaitable<bool> plugin_manager_storage_delete(PluginManager& manager, std::string plugin_id,
                                                    std::string key) {
  // The manager's own result is the answer here, unlike plugin_manager_storage_set, which makes up
  // its answer.
  auto op = blocking([&] { return manager.storage_delete(plugin_id, key); });
  co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> plugin_manager_storage_get(PluginManager& manager,
                                                                       std::string plugin_id,
                                                                       std::string key) {
  // The optional is passed on as it is, so an absent result stays distinct from a value that is
  // present but empty.
  auto op = blocking([&] { return manager.storage_get(plugin_id, key); });
  co_return co_await std::move(op);
}
asio::awaitable<std::optional<std::string>> plugin_storage_get(PluginManager& manager,
                                                               std::string pluginId,
                                                               std::string key) {
  auto op = plugin_manager_storage_get(manager, std::move(pluginId), std::move(key));
  co_return co_await std::move(op);
}

asio::awaitable<void> plugin_manager_storage_preload(PluginManager& manager, std::string plugin_id,
                                                     std::string key, std::string value) {
  // The value is moved out of the coroutine's frame through the reference, which saves a copy of a
  // possibly long text. It is used up after one run, so the lambda must not be run twice; the id
  // and key are left intact.
  auto op = blocking([&] { manager.storage_preload(plugin_id, key, std::move(value)); });
  co_await std::move(op);
}
asio::awaitable<void> plugin_storage_preload(PluginManager& manager, std::string pluginId,
                                             std::string key, std::string value) {
  auto op = plugin_manager_storage_preload(manager, std::move(pluginId), std::move(key),
                                           std::move(value));
  co_await std::move(op);
}

// Stored values are replaced whatever was there, so the answer is always true.
asio::awaitable<bool> plugin_manager_storage_set(PluginManager& manager, std::string plugin_id,
                                                 std::string key, std::string value) {
  // storage_set's result, if it has one, is dropped inside the lambda. The constant answer follows
  // only once the call has returned.
  auto op = blocking([&] { manager.storage_set(plugin_id, key, std::move(value)); });
  co_await std::move(op);
  co_return true;
}
asio::awaitable<bool> plugin_storage_set(PluginManager& manager, std::string pluginId,
                                         std::string key, std::string value) {
  auto op =
      plugin_manager_storage_set(manager, std::move(pluginId), std::move(key), std::move(value));
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<void, std::string>> plugin_manager_unload(PluginManager& manager,
                                                                        std::string plugin_id,
                                                                        PluginType plugin_type) {
  // This goes to remove_loaded_plugin, while plugin_manager_unload_plugin below goes to
  // unload_plugin. The similar operation names stand for two separate manager calls.
  auto op = blocking([&] { return manager.remove_loaded_plugin(plugin_id, plugin_type); });
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<void, std::string>> plugin_manager_unload_plugin(
    PluginManager& manager, std::string plugin_id, PluginType plugin_type) {
  auto op = blocking([&] { return manager.unload_plugin(plugin_id, plugin_type); });
  co_return co_await std::move(op);
}
asio::awaitable<std::expected<void, std::string>> unload_plugin(PluginManager& manager,
                                                                std::string pluginId,
                                                                PluginType pluginType) {
  auto op = plugin_manager_unload_plugin(manager, std::move(pluginId), pluginType);
  co_return co_await std::move(op);
}

asio::awaitable<std::optional<plugin::PluginInfo>> get_plugin_info(PluginManager& manager,
                                                                   std::string pluginId,
                                                                   PluginType pluginType) {
  // There is no prefixed twin to await, so this operation does its own hand-over. An empty
  // optional from the manager reaches the caller unchanged.
  auto op = blocking([&] { return manager.get_plugin_info(pluginId, pluginType); });
  co_return co_await std::move(op);
}

std::string get_plugins_dir(PluginManager& manager) { return manager.get_plugins_dir(); }

// The request runs after the plug-in's earlier ones, on a blocking thread; no thread is held
// while it waits its turn.
asio::awaitable<std::expected<plugin::PluginResponse, std::string>> handle_plugin_request(
    PluginManager& manager, std::string pluginId, plugin::PluginRequest request) {
  // Empty until the callback fills it. It lives in this coroutine's frame, which stays suspended
  // until the handler is posted, so the callback can write to it by reference.
  std::optional<PluginManager::RequestResult> result;
  // Turns the manager's callback interface into something that can be awaited. The completion
  // signature void() carries no value, so the outcome travels through result. The request is
  // handed over only when waiting is awaited, not when it is created.
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&](auto handler) {
        // Read before the handler is moved into the callback, because a moved-from handler no
        // longer has a usable executor.
        auto executor = asio::get_associated_executor(handler);
        // The request is moved away here, so it can be submitted only once. The callback has to be
        // called exactly once: without it the coroutine would never resume, and the handler it
        // owns can be used a single time.
        manager.handle_request_async(pluginId, std::move(request),
                                     [&result, handler = std::move(handler),
                                      executor](PluginManager::RequestResult r) mutable {
                                       // Stored before the post, because the coroutine may resume
                                       // on another thread at once and read result.
                                       result.emplace(std::move(r));
                                       // Posting resumes the coroutine on its own executor.
                                       // Calling the handler directly would run the rest of the
                                       // coroutine on the thread that delivered the callback.
                                       asio::post(executor, std::move(handler));
                                     });
      },
      asio::use_awaitable);
  co_await std::move(waiting);
  // Two layers are opened here: the optional, which is filled by the time the await returns, and
  // the manager's result inside it. The first star reaches the result, the second its response.
  if (*result) co_return std::move(**result);
  // The manager reports a typed error, but this operation promises text, so the error is converted
  // on the way out.
  co_return std::unexpected(plugin::plugin_error_text(result->error()));
}

asio::awaitable<std::expected<plugin::Manifest, std::string>> inspect_packed_plugin(
    std::string packedFile, std::string tempDir) {
  // The plugin:: qualifier matters: the bare name would find this operation itself.
  auto op = blocking([&] { return plugin::inspect_packed_plugin(packedFile, tempDir); });
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<plugin::PluginInstallResult, std::string>> install_packed_plugin(
    std::string packedFile, std::string pluginsDir, std::string tempDir, bool loadAfterInstall,
    std::string countryCode, PluginManager& manager) {
  // Besides the strings in the frame, the lambda refers to the caller's manager, which is passed
  // to the installer and so is needed until the install has ended.
  auto op = blocking([&] {
    return plugin::install_packed_plugin(packedFile, pluginsDir, tempDir, loadAfterInstall,
                                         countryCode, manager);
  });
  co_return co_await std::move(op);
}

// Not a coroutine: the scan occupies the calling thread until it has finished.
std::expected<std::vector<std::string>, std::string> scan_packed_plugins(std::string folder) {
  return plugin::scan_packed_plugins(folder);
}

}  // namespace corvane::native::bridge::ops
