#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A request as the server read it: names as the client wrote them, in order.
struct RecordedRequest {
  std::string method;
  std::string target;  // "/path?query", or the whole address when the server acts as a proxy
  HeaderPairs headers;
  std::string body;

  // Values of every header of that name, compared without regard to case.
  std::vector<std::string> header_values(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
};

struct CannedResponse {
  int status = 200;
  std::string reason = "OK";
  HeaderPairs headers;  // sent as given; content-length is added unless present
  std::string body;     // sent as given (already compressed when the test wants that)
  std::chrono::milliseconds delay{0};  // waited before the head is sent

  static CannedResponse text(std::string body, int status = 200);
  static CannedResponse redirect(std::string location, int status = 302);
};

// An HTTP/1.1 server on 127.0.0.1 with a free port, serving from its own thread for as long
// as it lives. It keeps connections open between requests and records every request it got.
class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  // Without a handler every request gets 200 with the body "ok".
  explicit LoopbackHttpServer(Handler handler = {});
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  void set_handler(Handler handler);
  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  std::vector<RecordedRequest> requests() const;

  // Holds the answers until `waiting` requests wait at once, then answers them all (and later
  // ones at once): a client then has that many connections open side by side.
  void hold_answers_until(int waiting);
  // Connections accepted so far, and how many of them the client has not closed yet.
  int connections_accepted() const;
  int connections_open() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// zstd_compress is in cvx_builder.h.
std::string gzip_compress(std::string_view data);

}  // namespace corvane::testing
