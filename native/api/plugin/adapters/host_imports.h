#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/api/plugin/plugin_type.h"
#include "native/wasm/types.h"
#include "native/wasm/value.h"

namespace corvane::native::runtime {
class BridgeRuntime;
}

// The functions a plug-in imports from its host interface "component:<kind>/utils": HTTP
// through the plug-in host's executor, random numbers, the clock and the plug-in's key/value
// storage, kept by the plug-in manager so that the app can persist it across loads and starts.
namespace corvane::native::plugin::host {

using wasm::Type;
using wasm::Value;

// What the host functions of one loaded plug-in reach: its id, under which its storage is kept.
struct HostState {
  std::string plugin_id;
  // The runtime of the caller of the plug-in's running call. The plug-in's code, and with it
  // these host functions, may run on a thread of the core runtime's own, outside it.
  runtime::BridgeRuntime* runtime = nullptr;
};

// A host function's result: the value of its one result (none for `log`), or the text that
// aborts the plug-in's running call.
using HostResult = std::expected<std::optional<Value>, std::string>;
using HostBody = HostResult (*)(HostState& state, std::span<const Value> args);

struct HostFunction {
  std::string_view name;
  std::vector<Type> params;
  std::optional<Type> result;
  HostBody body;
};

// "component:content-resolver/utils" and its siblings.
std::string_view host_interface_name(PluginType type);

// The functions the world of `type` offers, in the order they are defined.
std::vector<HostFunction> world_host_functions(PluginType type);

HostResult http_request(HostState& state, std::span<const Value> args);
HostResult random_number(HostState& state, std::span<const Value> args);
HostResult current_unix_timestamp(HostState& state, std::span<const Value> args);
HostResult storage_set(HostState& state, std::span<const Value> args);
HostResult storage_get(HostState& state, std::span<const Value> args);
HostResult storage_delete(HostState& state, std::span<const Value> args);
HostResult log(HostState& state, std::span<const Value> args);

// A uniformly distributed 64-bit number from the calling thread's generator, which draws from
// the operating system's cryptographic random source.
std::uint64_t next_random_u64();

}  // namespace corvane::native::plugin::host
