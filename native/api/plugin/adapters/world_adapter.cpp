#include "native/api/plugin/adapters/world_adapter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "native/wasm/component.h"
#include "native/wasm/linker.h"

namespace corvane::native::plugin {

namespace {

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(error)));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

// Defines the world's host functions; each reaches the state through the pointer it holds,
// which stays valid for the life of the instance.
std::expected<void, std::string> define_host_interface(wasm::Linker& linker, PluginType type,
                                                       host::HostState* state) {
  const std::string_view interface_name = host::host_interface_name(type);
  for (host::HostFunction& f : host::world_host_functions(type)) {
    std::vector<wasm::Type> results;
    if (f.result) results.push_back(*f.result);
    auto defined = linker.define(interface_name, f.name, std::move(f.params), std::move(results),
                                 [state, body = f.body](std::span<const wasm::Value> args)
                                     -> std::expected<std::vector<wasm::Value>, wasm::Error> {
                                   auto result = body(*state, args);
                                   if (!result)
                                     return std::unexpected(wasm::Error{std::move(result).error()});
                                   std::vector<wasm::Value> values;
                                   if (*result) values.push_back(std::move(**result));
                                   return values;
                                 });
    if (!defined) return std::unexpected("Failed to define " + std::string(f.name) + " function");
  }
  return {};
}

}  // namespace

std::expected<LoadedComponent, PluginError> load_component(PluginType type,
                                                           const std::string& plugin_id,
                                                           const std::string& wasm_path,
                                                           const wasm::Engine& engine,
                                                           std::unique_ptr<host::HostState> state) {
  auto fail = [&](std::string inner) {
    return std::unexpected(PluginError::WasmExecutionError("Failed to load WASM for plugin '" +
                                                           plugin_id + "': " + inner));
  };

  std::optional<wasm::Component> component;
  {
    auto bytes = read_file(wasm_path);
    if (!bytes) return fail("Failed to read WASM file '" + wasm_path + "': " + bytes.error());
    auto created = wasm::Component::from_bytes(engine, *bytes);
    if (!created) {
      return fail("Failed to create component from '" + wasm_path +
                  "': " + created.error().message);
    }
    component.emplace(std::move(*created));
  }

  wasm::Linker linker;
  if (auto defined = define_host_interface(linker, type, state.get()); !defined)
    return fail("Failed to register host functions: " + defined.error());

  auto instance = wasm::Instance::instantiate(*component, linker);
  if (!instance) {
    return fail("Failed to instantiate component from '" + wasm_path +
                "': " + instance.error().message);
  }
  return LoadedComponent{std::move(state), std::move(*instance)};
}

PluginError invalid_request_type(PluginType adapter_type, const PluginRequest& request) {
  return PluginError::InvalidConfiguration("Invalid request type for " +
                                           std::string(display_name(adapter_type)) + ": " +
                                           debug_string(request));
}

}  // namespace corvane::native::plugin
