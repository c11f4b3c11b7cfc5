#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::native::utils {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<std::uint8_t>;

enum class HttpMethod { Get, Post, Put, Delete, Head, Patch, Options };

std::string_view method_name(HttpMethod method);

struct HttpRequest {
  std::string url;
  HttpMethod method = HttpMethod::Get;
  // In order; a name may repeat. Names are sent in lower case.
  HeaderList headers;
  // Sent unchanged; no content type is added for it.
  std::optional<Bytes> body;
  // Limit for the whole exchange. Without one only the connect and read time-outs apply.
  std::optional<std::chrono::milliseconds> timeout;
};

struct HttpError {
  enum class Kind {
    Builder,  // the request cannot be formed (bad address, unsupported scheme)
    InvalidHeaderName,
    InvalidHeaderValue,
    Request,   // no connection, TLS failure, time-out before the answer, bad answer
    Redirect,  // too many redirects, or a redirect to something other than http(s)
    Body,      // failure or time-out while reading the body
    Decode,    // the body cannot be decoded
  };
  Kind kind;
  std::optional<std::string> url;
  // What the transfer library said, for logs; not part of `text`.
  std::string detail;
  bool timed_out = false;

  // "error sending request for url (http://host/)", "invalid HTTP header name", ...
  std::string text() const;
};

// An answer whose head has arrived; the body is read piece by piece.
class HttpStream {
 public:
  struct Transfer;
  explicit HttpStream(std::shared_ptr<Transfer> transfer);
  HttpStream(HttpStream&&) noexcept;
  HttpStream& operator=(HttpStream&&) noexcept;
  // Abandons whatever of the body has not been read.
  ~HttpStream();

  std::uint16_t status() const;
  // One pair per header value, names in lower case; values that are not visible ASCII (tab
  // allowed) read as empty texts. Pairs of one name are adjacent, in arrival order. After
  // gzip or zstd decoding the content-encoding and content-length headers are left out.
  const HeaderList& headers() const;
  // The address that answered, after redirects.
  const std::string& url() const;

  // Waits for the next piece of the (decoded) body; std::nullopt once the body is complete.
  std::expected<std::optional<Bytes>, HttpError> next_chunk();
  std::expected<Bytes, HttpError> read_all();

 private:
  std::shared_ptr<Transfer> transfer_;
};

struct HttpResponse {
  std::uint16_t status = 0;
  HeaderList headers;
  Bytes body;
};

// The one HTTP client of the library: a connection pool driven by the runtime's workers.
// Safe to use from any number of threads; every call below blocks the calling thread, so it
// must not be a worker.
//
// Settings: connect time-out 15 s; read time-out 30 s (waiting for the head or for more of the
// body); TCP keep-alive 60 s; at most 4 idle connections kept per host, each closed after 60 s
// idle; at most 10 redirects in a row, only to http and https; "accept: */*" and
// "accept-encoding: gzip, zstd" unless the request has its own (or, for the second, a range
// header); answers in gzip or zstd decoded; proxies from ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and
// NO_PROXY (either case), or else the system's own proxy setting (system_proxy.h).
class HttpClient {
 public:
  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Sends the request and waits for the head of the answer (whatever its status).
  std::expected<HttpStream, HttpError> open(HttpRequest request);
  // Sends the request and reads the whole answer.
  std::expected<HttpResponse, HttpError> send(HttpRequest request);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Creates the client; throws std::runtime_error("TLS backend is compiled in") when the
// transfer library was built without TLS.
std::unique_ptr<HttpClient> build_shared_http_client();

// The process-wide client, built on first use (concurrent first users wait for the one being
// built) and kept until the process ends.
HttpClient& shared_http_client();

// Which proxy serves a request to `scheme` ("http" or "https"), from the environment as
// `lookup` reports it: HTTP_PROXY or HTTPS_PROXY first, then ALL_PROXY, lower-case names
// before upper-case ones. The upper-case HTTP_PROXY is ignored when REQUEST_METHOD is set: in
// a CGI environment it comes from a request's "Proxy:" header. Only when the environment names
// no proxy for any scheme does the system's setting count (`system`, system_proxy_for in the
// client). An empty proxy means none.
struct ProxySettings {
  std::string proxy;
  std::string no_proxy;
};
using EnvLookup = std::function<const char*(const char*)>;
using SystemProxyLookup = std::function<std::string(std::string_view scheme)>;
ProxySettings proxy_settings_for(std::string_view scheme, const EnvLookup& lookup,
                                 const SystemProxyLookup& system = {});

// Header rules: a name is a non-empty token; a value holds no control character but tab,
// and no 0x7F.
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

}  // namespace corvane::native::utils
