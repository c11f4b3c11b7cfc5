/*
 * Builds the table of functions a plug-in can import and implements each one. world_host_functions
 * pairs every name and component type with a body, and the body reads its arguments from a span in
 * the declared parameter order. A body answers with a component value, or with a text that ends
 * the plug-in's running call. The storage functions pass the plug-in id from HostState to the
 * storage hooks, while the random numbers come from a batch kept per thread.
 */
#include "native/api/plugin/adapters/host_imports.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <random>

#include "native/api/plugin/adapters/lifting.h"
#include "native/api/plugin/storage.h"
#include "native/utils/http.h"

namespace corvane::native::plugin::host {

namespace {

using bindings::Lifted;
using wasm::TypeKind;

// Indexed by the enum case number, so the order must equal that of the names in
// http_request_options_type. For example "patch" is case 5 and kMethods[5] is Patch; reordering
// one list alone would send the wrong method.
constexpr utils::HttpMethod kMethods[] = {utils::HttpMethod::Get,    utils::HttpMethod::Post,
                                          utils::HttpMethod::Put,    utils::HttpMethod::Delete,
                                          utils::HttpMethod::Head,   utils::HttpMethod::Patch,
                                          utils::HttpMethod::Options};

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// Every string argument is checked before anything is done.
std::optional<std::string> check_strings(std::span<const Value> args, std::size_t count) {
  // Too few arguments give the same text as a wrong kind, and this test also keeps args[i] in
  // range in the loop.
  if (args.size() < count) return "Expected string";
  for (std::size_t i = 0; i < count; ++i)
    if (args[i].kind() != TypeKind::string) return "Expected string";
  return std::nullopt;
}

// Turns the URL and the options record into a native request. Reading stops at the first part that
// doesn't fit, and its message is returned before any request is sent.
Lifted<utils::PluginHttpRequest> read_http_request(std::span<const Value> args) {
  if (args.empty() || args[0].kind() != TypeKind::string) return fail("Expected string");
  if (args.size() < 2) return fail("Expected Record value");
  // The entries of f point into args[1] and follow the order of the names given here, so f[0] is
  // the method and f[3] the timeout. Changing the name list means changing the indexes below.
  CORVANE_LIFT(f,
               bindings::record_fields(args[1], {"method", "headers", "body", "timeout-seconds"}));
  utils::PluginHttpRequest request;
  request.url = args[0].as_string();
  // The case count passed here bounds the index, so the lookup in kMethods on the next line can't
  // run past its end.
  CORVANE_LIFT(method, bindings::lift_enum_index(*f[0], std::size(kMethods)));
  request.method = kMethods[method];
  CORVANE_LIFT(headers, bindings::lift_option_headers(*f[1]));
  // When the option is none, the request keeps the headers it was constructed with.
  if (headers) request.headers = std::move(*headers);
  CORVANE_LIFT(body, bindings::lift_option_bytes(*f[2]));
  request.body = std::move(body);
  CORVANE_LIFT(timeout, bindings::lift_option_u32(*f[3]));
  request.timeout_seconds = timeout;
  return request;
}

// The declared shape must agree with read_http_request in field names, field types and the order
// of the method names.
Type http_request_options_type() {
  return Type::record(
      {{"method", Type::enum_({"get", "post", "put", "delete", "head", "patch", "options"})},
       {"headers", Type::option(bindings::headers_type())},
       {"body", Type::option(Type::list(Type::u8()))},
       {"timeout-seconds", Type::option(Type::u32())}});
}

Type http_response_type() {
  return Type::record({{"status", Type::u16()},
                       {"headers", bindings::headers_type()},
                       {"body", Type::list(Type::u8())}});
}

}  // namespace

// Each plug-in kind imports from an interface of its own, though the function bodies behind them
// are shared.
std::string_view host_interface_name(PluginType type) {
  switch (type) {
    case PluginType::ContentResolver:
      return "component:content-resolver/utils";
    case PluginType::ChartProvider:
      return "component:chart-provider/utils";
    case PluginType::LyricsProvider:
      return "component:lyrics-provider/utils";
    case PluginType::SearchSuggestionProvider:
      return "component:search-suggestion-provider/utils";
    case PluginType::ContentImporter:
      return "component:content-importer/utils";
  }
  // Reached only for a value that is none of the enumerators above; the caller then gets an empty
  // view.
  return {};
}

// Starts from five functions offered to every kind and appends the extras, so a lyrics provider
// gets six and a search-suggestion provider seven. The types listed here must match what each body
// reads and returns.
std::vector<HostFunction> world_host_functions(PluginType type) {
  std::vector<HostFunction> functions = {
      {"http-request",
       {Type::string(), http_request_options_type()},
       bindings::result_type(http_response_type()),
       http_request},
      {"random-number", {}, Type::u64(), random_number},
      {"current-unix-timestamp", {}, Type::u64(), current_unix_timestamp},
      {"storage-set", {Type::string(), Type::string()}, Type::bool_(), storage_set},
      {"storage-get", {Type::string()}, bindings::option_string_type(), storage_get},
  };
  if (type == PluginType::LyricsProvider || type == PluginType::SearchSuggestionProvider)
    functions.push_back({"storage-delete", {Type::string()}, Type::bool_(), storage_delete});
  if (type == PluginType::SearchSuggestionProvider)
    functions.push_back({"log", {Type::string()}, std::nullopt, log});
  return functions;
}

HostResult http_request(HostState&, std::span<const Value> args) {
  auto request = read_http_request(args);
  // Arguments of the wrong shape do abort the plug-in's call, unlike a failed exchange below.
  if (!request) return std::unexpected(std::move(request).error());
  // A failed exchange is an answer the plug-in handles, not a failure of its call.
  auto response = utils::execute_plugin_http_request(std::move(*request));
  if (!response) return Value::err(Value::string(std::move(response).error()));
  // Field names and value kinds have to follow http_response_type, which is the result type
  // declared for this function.
  return Value::ok(Value::record({{"status", Value::u16(response->status)},
                                  {"headers", bindings::lower_headers(response->headers)},
                                  {"body", bindings::lower_bytes(response->body)}}));
}

HostResult random_number(HostState&, std::span<const Value>) {
  return Value::u64(next_random_u64());
}

HostResult current_unix_timestamp(HostState&, std::span<const Value>) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which is answered as 0. Cast directly, -1
  // would become 18446744073709551615.
  return Value::u64(seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0);
}

// Both strings are checked first, so a bad value never leads to a half-done write. The answer is
// true once the hook has returned.
HostResult storage_set(HostState& state, std::span<const Value> args) {
  if (auto error = check_strings(args, 2)) return std::unexpected(std::move(*error));
  storage_hook_set(state.plugin_id, args[0].as_string(), args[1].as_string());
  return Value::bool_(true);
}

HostResult storage_get(HostState& state, std::span<const Value> args) {
  if (auto error = check_strings(args, 1)) return std::unexpected(std::move(*error));
  auto found = storage_hook_get(state.plugin_id, args[0].as_string());
  // A key that isn't found is none, while an empty string from the hook is still a some, so the
  // plug-in can tell the two apart.
  if (!found) return Value::none();
  return Value::some(Value::string(std::move(*found)));
}

HostResult storage_delete(HostState& state, std::span<const Value> args) {
  if (auto error = check_strings(args, 1)) return std::unexpected(std::move(*error));
  // The hook's own answer is passed on as the result.
  return Value::bool_(storage_hook_delete(state.plugin_id, args[0].as_string()));
}

HostResult log(HostState&, std::span<const Value> args) {
  if (auto error = check_strings(args, 1)) return std::unexpected(std::move(*error));
  // An empty optional stands for "no result value" and agrees with the std::nullopt result type in
  // the function table.
  return std::optional<Value>{};
}

std::uint64_t next_random_u64() {
  // Numbers are drawn from the kernel's generator in batches, one batch per thread.
  struct Batch {
    std::array<std::uint64_t, 32> values{};
    // Starting at the array's size marks the batch as used up, so the first call on a thread fills
    // it before reading.
    std::size_t next = 32;
  };
  thread_local Batch batch;
  if (batch.next == batch.values.size()) {
    auto* bytes = reinterpret_cast<unsigned char*>(batch.values.data());
    // getrandom may deliver fewer bytes than asked for, so filled tracks the progress through the
    // 256 bytes (32 numbers of 8 bytes). If 100 arrive, the next round asks for 156 at offset 100.
    // An interrupted call (EINTR) enters neither branch and is simply repeated.
    std::size_t filled = 0;
    const std::size_t total = sizeof batch.values;
    while (filled < total) {
      const ssize_t got = getrandom(bytes + filled, total - filled, 0);
      if (got > 0) {
        filled += static_cast<std::size_t>(got);
      } else if (got < 0 && errno != EINTR) {
        // No getrandom (very old kernels): the library's own view of the OS source.
        std::random_device device;
        // The device yields 32 bits a draw, so two draws make one number. The whole batch is
        // written again, including bytes already filled, which is why filled jumps to total.
        for (auto& v : batch.values) v = (std::uint64_t{device()} << 32) | device();
        filled = total;
      }
    }
    // Reset only after the batch is full. If the fallback device throws, next still equals the
    // size and the following call fills the batch again.
    batch.next = 0;
  }
  return batch.values[batch.next++];
}

}  // namespace corvane::native::plugin::host
