#include "native/utils/http.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "native/api/runtime/runtime.h"

namespace corvane::native::utils {
namespace {

constexpr std::uint32_t kMaxTimeoutSeconds = 30;

bool is_user_agent(std::string_view name) {
  constexpr std::string_view ua = "user-agent";
  return std::ranges::equal(
      name, ua, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

}  // namespace

std::chrono::seconds plugin_http_timeout(std::optional<std::uint32_t> timeout_seconds) {
  if (timeout_seconds && *timeout_seconds < kMaxTimeoutSeconds) {
    return std::chrono::seconds(*timeout_seconds);
  }
  return std::chrono::seconds(kMaxTimeoutSeconds);
}

std::expected<PluginHttpResponse, std::string> execute_plugin_http_request(
    PluginHttpRequest request) {
  if (!runtime::BridgeRuntime::current()) {
    return std::unexpected("plugin HTTP call made outside the runtime");
  }
  runtime::ensure_thread_may_block();

  HttpRequest http{std::move(request.url), request.method, std::move(request.headers),
                   std::move(request.body), plugin_http_timeout(request.timeout_seconds)};
  if (std::ranges::none_of(http.headers, [](const auto& h) { return is_user_agent(h.first); })) {
    http.headers.emplace_back("user-agent", kPluginUserAgent);
  }
  HttpClient* client = nullptr;
  try {
    client = &shared_http_client();
  } catch (const std::exception& e) {
    // A build without TLS: an exception must not unwind through the plug-in's frames.
    return std::unexpected(e.what());
  }
  auto answer = client->send(std::move(http));
  if (!answer) return std::unexpected(answer.error().text());
  return PluginHttpResponse{answer->status, std::move(answer->headers), std::move(answer->body)};
}

}  // namespace corvane::native::utils
