#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "native/utils/http_client.h"

// The host side of the plug-ins' "http-request": one exchange through the shared client,
// blocking the plug-in's own thread while the runtime's workers drive the network.
namespace corvane::native::utils {

struct PluginHttpRequest {
  std::string url;
  HttpMethod method = HttpMethod::Get;
  HeaderList headers;
  std::optional<Bytes> body;
  std::optional<std::uint32_t> timeout_seconds;
};

struct PluginHttpResponse {
  std::uint16_t status = 0;
  HeaderList headers;
  Bytes body;
};

inline constexpr const char* kPluginUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

// The plug-in's time-out when given and below 30 seconds (0 included), else 30 seconds.
std::chrono::seconds plugin_http_timeout(std::optional<std::uint32_t> timeout_seconds);

// Runs one exchange; any status is an answer. Must run on a thread that carries the runtime
// (a blocking or pool thread, or one inside BridgeRuntime::enter), never on a worker.
std::expected<PluginHttpResponse, std::string> execute_plugin_http_request(
    PluginHttpRequest request);

}  // namespace corvane::native::utils
