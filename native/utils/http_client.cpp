/*
 * Runs HTTP exchanges for blocking callers on top of libcurl's event-driven multi interface, with
 * asio supplying the socket and timer waits. HttpClient::open checks the request, sets up a handle
 * and posts it to a strand, where a pool per origin drives it. Callbacks there fill a shared
 * Transfer under its mutex and signal the reader, which takes the head and the body pieces through
 * HttpStream. A reader that falls behind makes the transfer pause, and taking pieces resumes it.
 * Until it is done, a started transfer's curl handle is used only on the strand.
 */
#include "native/utils/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "native/api/runtime/runtime.h"
#include "native/utils/system_proxy.h"

namespace corvane::native::utils {
namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

// A paused transfer resumes once the reader has taken the buffer below half of this.
constexpr std::size_t kPauseAbove = 1 << 20;

constexpr long kConnectTimeoutMs = 15'000;
constexpr long kReadTimeoutSeconds = 30;
constexpr long kKeepAliveSeconds = 60;
// Serves twice: as the age past which an idle connection is not reused, and as the time a pool
// without transfers is kept.
constexpr long kIdleConnectionSeconds = 60;
// Ten redirects are followed; an eleventh ends the transfer with CURLE_TOO_MANY_REDIRECTS, which
// error_for reports as a Redirect error.
constexpr long kMaxRedirects = 10;
constexpr long kIdlePerHost = 4;

// Changes only the ASCII letters, whatever the locale; bytes of 0x80 and above pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Reads bytes as unsigned, so 0x80 and above fail the upper bound instead of looking negative.
// Applied to answers; requests go by the looser valid_header_value, which lets those bytes
// through.
bool visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// The lookup that open hands to proxy_settings_for. An unset variable gives null, which is treated
// there like an empty one.
const char* env(const char* name) { return std::getenv(name); }

struct ParsedUrl {
  std::string url;
  std::string scheme;
  std::string origin;  // "scheme://host:port", the port always written
};

// Yields the normalized address and the key of its pool. No default scheme is passed to the
// parser, so an address without one is refused as invalid.
std::expected<ParsedUrl, HttpError> parse_url(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::unexpected(HttpError{HttpError::Kind::Builder, std::nullopt, "invalid address"});
  }
  // What curl_url_get returns must be freed with curl_free. An absent part leaves the pointer
  // null, which becomes an empty string here.
  auto part = [&](CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    curl_url_get(u.get(), which, &value, flags);
    std::string out = value ? value : "";
    curl_free(value);
    return out;
  };
  ParsedUrl parsed{part(CURLUPART_URL), lower(part(CURLUPART_SCHEME)), ""};
  if (parsed.url.empty()) parsed.url = text;
  // Scheme and host are lowered and the port filled in, so that spellings of one origin share a
  // pool: https on host "Example" without a port and https on "example" with port 443 both end in
  // "example:443".
  parsed.origin = parsed.scheme + "://" + lower(part(CURLUPART_HOST)) + ":" +
                  part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // Refusing other schemes here is what lets error_for read a later CURLE_UNSUPPORTED_PROTOCOL as
  // the fault of a redirect.
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return std::unexpected(HttpError{HttpError::Kind::Builder, parsed.url, "unsupported scheme"});
  }
  return parsed;
}

}  // namespace

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
    case HttpMethod::Head:
      return "HEAD";
    case HttpMethod::Patch:
      return "PATCH";
    case HttpMethod::Options:
      return "OPTIONS";
  }
  // Reached only by a value outside the enumeration.
  return "GET";
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// CR and LF are among the refused bytes, so a value cannot end its line and begin another header.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::string HttpError::text() const {
  std::string kind_text;
  switch (kind) {
    // The two header kinds return at once, so their text never carries an address.
    case Kind::InvalidHeaderName:
      return "invalid HTTP header name";
    case Kind::InvalidHeaderValue:
      return "failed to parse header value";
    case Kind::Builder:
      kind_text = "builder error";
      break;
    case Kind::Request:
      kind_text = "error sending request";
      break;
    case Kind::Redirect:
      kind_text = "error following redirect";
      break;
    case Kind::Body:
      kind_text = "request or response body error";
      break;
    case Kind::Decode:
      kind_text = "error decoding response body";
      break;
  }
  if (url) kind_text += " for url (" + *url + ")";
  return kind_text;
}

ProxySettings proxy_settings_for(std::string_view scheme, const EnvLookup& lookup,
                                 const SystemProxyLookup& system) {
  // Takes the first name with a non-empty value. An empty variable counts as unset: with
  // http_proxy empty and HTTP_PROXY holding "p", the result is "p".
  auto first = [&](std::initializer_list<const char*> names) -> std::string {
    for (const char* name : names) {
      const char* value = lookup(name);
      if (value && *value) return value;
    }
    return {};
  };
  const char* cgi = lookup("REQUEST_METHOD");
  const std::string http =
      (cgi && *cgi) ? first({"http_proxy"}) : first({"http_proxy", "HTTP_PROXY"});
  const std::string https = first({"https_proxy", "HTTPS_PROXY"});
  const std::string all = first({"all_proxy", "ALL_PROXY"});
  ProxySettings settings;
  settings.proxy = scheme == "https" ? https : http;
  if (settings.proxy.empty()) settings.proxy = all;
  // Looks at the variables of both schemes, not just the one asked for. With only HTTPS_PROXY set,
  // an http request gets no proxy, and the system's setting is not consulted either.
  if (http.empty() && https.empty() && all.empty() && system) settings.proxy = system(scheme);
  settings.no_proxy = first({"no_proxy", "NO_PROXY"});
  return settings;
}

// One exchange. The transfer library's callbacks fill it on the client's strand; the reader
// takes from it on its own thread.
struct HttpStream::Transfer {
  // The easy handle goes first because it still points at the header list, which libcurl does not
  // copy. By now it must be out of its multi handle; the pool's own reference in `active` keeps
  // the transfer alive until then.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  // Not owned; the client must outlive its streams, since reading and dropping them both post work
  // to it.
  HttpClient::Impl* client = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  std::string origin;  // the pool it goes through

  // Guards the fields below it, written on the strand and read by the reader. Status, headers and
  // effective_url are written once, before head_ready is set, and may then be read without the
  // lock.
  std::mutex mutex;
  std::condition_variable changed;
  // Set at the first body data, or at a successful end when there was no body; not as soon as the
  // header lines are in.
  bool head_ready = false;
  std::uint16_t status = 0;
  HeaderList headers;
  std::string effective_url;
  std::deque<Bytes> chunks;
  // The sum of the sizes in `chunks`; on_body adds to it and next_chunk subtracts.
  std::size_t buffered = 0;
  bool paused = false;
  // Set last, after the handle has left the multi handle; no more pieces come after it.
  bool done = false;
  std::optional<HttpError> error;
};

struct HttpClient::Impl {
  using Transfer = HttpStream::Transfer;
  struct Pool;

  // Ties one of libcurl's sockets to asio's readiness waits. The pool owns the watch, so the
  // pointer back is weak to avoid a cycle, while pending waits hold the watch itself and may
  // outlive its place in the pool.
  struct Watch {
    Watch(const std::shared_ptr<Pool>& pool, curl_socket_t fd)
        : pool(pool), descriptor(pool->impl.strand, fd), fd(fd) {}
    std::weak_ptr<Pool> pool;
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    // The CURL_POLL_ flags libcurl last asked for.
    int wanted = 0;
    // True while a wait in that direction is pending, so that arm never starts a second one.
    bool reading = false;
    bool writing = false;
    // Marks a descriptor that has been given up. A wait that had already completed may still have
    // its handler queued with no error set, and cancelling cannot recall it; this flag stops it.
    bool gone = false;
  };

  // The connections to one host (scheme, name and port). The transfer library bounds the idle
  // connections of a whole cache, not of a host, so each host gets a cache of its own, bounded
  // to kIdlePerHost: when a transfer ends and the cache holds more, the oldest idle one is
  // closed. A redirect's connection stays in the cache of the address first asked for. A pool
  // that has had no transfer for the idle time is dropped, and what it kept is closed with it.
  // Lives on the strand; handlers hold it weakly.
  struct Pool : std::enable_shared_from_this<Pool> {
    Pool(Impl& impl, std::string origin)
        : impl(impl), origin(std::move(origin)), timer(impl.strand), idle(impl.strand) {
      multi = curl_multi_init();
      if (!multi) return;
      curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Pool::on_socket);
      // libcurl keeps the bare pointer, so a pool must stay at one address and close its multi
      // handle before it goes.
      curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
      curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Pool::on_timer);
      curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
      curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kIdlePerHost);
    }

    // The order matters: transfers leave the multi handle before they can be freed, and the
    // descriptors are released before curl_multi_cleanup closes the connections. A descriptor
    // still owned by asio would be closed a second time.
    ~Pool() {
      for (auto& t : active) curl_multi_remove_handle(multi, t->easy);
      active.clear();
      for (auto& [fd, w] : sockets) {
        w->gone = true;
        w->descriptor.release();
      }
      sockets.clear();
      if (multi) curl_multi_cleanup(multi);
    }

    // Called by libcurl from inside its own functions whenever its interest in a socket changes.
    // `what` replaces the earlier interest rather than adding to it.
    static int on_socket(CURL*, curl_socket_t fd, int what, void* self_ptr, void*) {
      auto* self = static_cast<Pool*>(self_ptr);
      if (what == CURL_POLL_REMOVE) {
        // The transfer library closes the socket after this; let go of it first.
        if (auto it = self->sockets.find(fd); it != self->sockets.end()) {
          it->second->gone = true;
          it->second->descriptor.release();
          self->sockets.erase(it);
        }
        return 0;
      }
      auto& watch = self->sockets[fd];
      if (!watch) watch = std::make_shared<Watch>(self->shared_from_this(), fd);
      watch->wanted = what;
      arm(watch);
      return 0;
    }

    // Keeps the single time-out libcurl asks for; a negative value means none. Setting a new
    // expiry cancels the pending wait, whose handler then sees an error and returns. Even a
    // time-out of 0 goes through the timer, because libcurl must not be re-entered from its own
    // callback.
    static int on_timer(CURLM*, long timeout_ms, void* self_ptr) {
      auto* self = static_cast<Pool*>(self_ptr);
      if (timeout_ms < 0) {
        self->timer.cancel();
        return 0;
      }
      self->timer.expires_after(std::chrono::milliseconds(timeout_ms));
      self->timer.async_wait([weak = self->weak_from_this()](const asio::error_code& ec) {
        auto pool = weak.lock();
        if (ec || !pool) return;
        int running = 0;
        curl_multi_socket_action(pool->multi, CURL_SOCKET_TIMEOUT, 0, &running);
        pool->collect_finished();
      });
      return 0;
    }

    // Starts the waits that are wanted and not yet pending. Each asio wait fires once, so ready
    // calls this again after every event. The flag is cleared before ready runs, so on_socket may
    // already re-arm during that call without doubling the wait.
    static void arm(const std::shared_ptr<Watch>& w) {
      if ((w->wanted & CURL_POLL_IN) && !w->reading) {
        w->reading = true;
        w->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                 [w](const asio::error_code& ec) {
                                   w->reading = false;
                                   ready(w, ec, CURL_CSELECT_IN);
                                 });
      }
      if ((w->wanted & CURL_POLL_OUT) && !w->writing) {
        w->writing = true;
        w->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                 [w](const asio::error_code& ec) {
                                   w->writing = false;
                                   ready(w, ec, CURL_CSELECT_OUT);
                                 });
      }
    }

    static void ready(const std::shared_ptr<Watch>& w, const asio::error_code& ec, int direction) {
      if (w->gone || ec == asio::error::operation_aborted) return;
      // The interest may have changed while the wait was pending: if libcurl moved from reading to
      // writing, a late read event is dropped and its wait is not renewed.
      if (!(w->wanted & (direction == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT))) return;
      auto pool = w->pool.lock();
      // The strong reference keeps the pool alive through the calls below.
      if (!pool) return;
      int running = 0;
      // A failed wait is passed on as a socket error, so that libcurl ends the transfer itself and
      // the reader gets its result.
      curl_multi_socket_action(pool->multi, w->fd, ec ? CURL_CSELECT_ERR : direction, &running);
      pool->collect_finished();
      // The calls above may have made libcurl remove this very socket; waiting again on a released
      // descriptor would fail.
      if (!w->gone) arm(w);
    }

    // Adding the handle does no network work yet: libcurl answers with a call to on_timer, and the
    // transfer begins when that timer fires.
    void add(std::shared_ptr<Transfer> t) {
      idle.cancel();
      if (!multi) return fail(*t, "cannot create the HTTP connection pool");
      // Lets collect_finished get from a bare easy handle back to its transfer.
      curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t.get());
      CURLMcode rc = curl_multi_add_handle(multi, t->easy);
      if (rc != CURLM_OK) return fail(*t, curl_multi_strerror(rc));
      active.push_back(std::move(t));
    }

    // Takes out a transfer its reader has given up. One that finished in the meantime is no longer
    // in `active`, and nothing happens.
    void remove(const std::shared_ptr<Transfer>& t) {
      auto it = std::find(active.begin(), active.end(), t);
      if (it == active.end()) return;
      curl_multi_remove_handle(multi, t->easy);
      active.erase(it);
      drop_when_idle();
    }

    // Must follow each curl_multi_socket_action, as that is where transfers end and libcurl only
    // queues the news.
    void collect_finished() {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        // Copied now because removing the handle makes `msg` invalid.
        CURLcode result = msg->data.result;
        curl_multi_remove_handle(multi, msg->easy_handle);
        auto it = std::find_if(active.begin(), active.end(),
                               [raw](const auto& t) { return t.get() == raw; });
        if (it == active.end()) continue;
        // Holds the transfer past its removal from `active`, which may have been the last other
        // reference if the reader has gone.
        std::shared_ptr<Transfer> t = *it;
        active.erase(it);
        finish(*t, result);
      }
      drop_when_idle();
    }

    // Starts the wait afresh on each call, as a new expiry cancels the pending one.
    void drop_when_idle() {
      if (!active.empty()) return;
      idle.expires_after(std::chrono::seconds(kIdleConnectionSeconds));
      idle.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
        auto pool = weak.lock();
        // A transfer may have been added after the wait completed but before this ran, too late
        // for add's cancel to stop it.
        if (ec || !pool || !pool->active.empty()) return;
        auto& pools = pool->impl.pools;
        // Erases only itself, not another pool filed under the same origin. The local `pool`
        // defers the destructor to the end of this handler, still on the strand.
        if (auto it = pools.find(pool->origin); it != pools.end() && it->second == pool) {
          pools.erase(it);
        }
      });
    }

    Impl& impl;
    const std::string origin;
    CURLM* multi = nullptr;
    asio::steady_timer timer;  // the transfer library's own time-outs
    asio::steady_timer idle;
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> sockets;
    // Owns each transfer while its handle is in the multi handle, even if the reader lets go
    // first.
    std::vector<std::shared_ptr<Transfer>> active;
  };

  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)) {}

  // Pools must be taken down on the strand, so this posts the work and waits. It would hang if the
  // runtime had stopped or if it ran on the strand itself.
  ~Impl() {
    // Only a client that never outlives its runtime gets here (tests); the shared one is kept.
    std::promise<void> finished;
    asio::post(strand, [&] {
      pools.clear();
      finished.set_value();
    });
    finished.get_future().wait();
  }

  // --- on the strand ---

  static void capture_head(Transfer& t) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    t.status = static_cast<std::uint16_t>(code);
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    t.effective_url = effective ? effective : t.url;

    // Group by name, keeping the first arrival of each name in place.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> values;
    bool decoded = false;
    curl_header* prev = nullptr;
    while (curl_header* h = curl_easy_nextheader(t.easy, CURLH_HEADER, -1, prev)) {
      prev = h;
      std::string name = lower(h->name);
      std::string_view value = h->value ? h->value : "";
      if (name == "content-encoding" && !value.empty() && !iequals(value, "identity")) {
        decoded = true;
      }
      auto [it, inserted] = values.try_emplace(name);
      if (inserted) order.push_back(name);
      it->second.push_back(visible_ascii(value) ? std::string(value) : std::string());
    }
    for (const auto& name : order) {
      // Both describe the encoded bytes and would be wrong for the decoded body the reader gets.
      if (decoded && (name == "content-encoding" || name == "content-length")) continue;
      for (auto& v : values[name]) t.headers.emplace_back(name, std::move(v));
    }
    t.head_ready = true;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::lock_guard lock(t->mutex);
    if (!t->head_ready) capture_head(*t);
    // Checked before storing, so the buffer may pass the limit by one piece: with 1,048,575 bytes
    // held, another 16,384 are still taken, and the next call pauses. Pausing consumes nothing;
    // libcurl delivers the same data again after the resume.
    if (t->buffered >= kPauseAbove) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (n > 0) {
      t->chunks.emplace_back(reinterpret_cast<std::uint8_t*>(data),
                             reinterpret_cast<std::uint8_t*>(data) + n);
      t->buffered += n;
    }
    t->changed.notify_all();
    // Any other count would make libcurl abort the transfer as a write error.
    return n;
  }

  // Needs the transfer's mutex held, as finish does, because it reads head_ready.
  static HttpError error_for(Transfer& t, CURLcode result) {
    HttpError e{HttpError::Kind::Request, std::nullopt, curl_easy_strerror(result)};
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    e.url = effective ? effective : t.url;
    e.timed_out = result == CURLE_OPERATION_TIMEDOUT;
    switch (result) {
      case CURLE_TOO_MANY_REDIRECTS:
      case CURLE_UNSUPPORTED_PROTOCOL:  // the first address was checked: this is a redirect
        e.kind = HttpError::Kind::Redirect;
        break;
      case CURLE_BAD_CONTENT_ENCODING:
        e.kind = HttpError::Kind::Decode;
        break;
      case CURLE_URL_MALFORMAT:
        e.kind = HttpError::Kind::Builder;
        break;
      default:
        // With head_ready as the dividing line, a time-out before any body data is a Request
        // error, and one after it a Body error.
        e.kind = t.head_ready ? HttpError::Kind::Body : HttpError::Kind::Request;
        break;
    }
    return e;
  }

  static void fail(Transfer& t, std::string detail) {
    std::lock_guard lock(t.mutex);
    t.error = HttpError{HttpError::Kind::Request, t.url, std::move(detail)};
    t.done = true;
    t.changed.notify_all();
  }

  static void finish(Transfer& t, CURLcode result) {
    std::lock_guard lock(t.mutex);
    if (result == CURLE_OK) {
      // An answer without a body, such as one to HEAD, never reaches on_body, so its head is taken
      // here.
      if (!t.head_ready) capture_head(t);
    } else {
      t.error = error_for(t, result);
    }
    t.done = true;
    t.changed.notify_all();
  }

  // --- from any thread ---

  void start(std::shared_ptr<Transfer> t) {
    // The strand runs posts in order, so a transfer is added before a resume or abandon that its
    // reader posts later.
    asio::post(strand, [this, t = std::move(t)]() mutable {
      std::shared_ptr<Pool>& pool = pools[t->origin];
      if (!pool) pool = std::make_shared<Pool>(*this, t->origin);
      // The pool may go while the transfer is added (its callbacks hold it only weakly).
      std::shared_ptr<Pool> keep = pool;
      keep->add(std::move(t));
    });
  }

  void resume(std::shared_ptr<Transfer> t) {
    asio::post(strand, [t = std::move(t)] {
      bool done;
      {
        std::lock_guard lock(t->mutex);
        done = t->done;
      }
      // The lock must be released by now: this call may run on_body directly, which takes the same
      // mutex. A transfer that ended while paused, by a time-out for instance, is skipped because
      // its handle has already left the pool.
      if (!done) curl_easy_pause(t->easy, CURLPAUSE_CONT);
    });
  }

  void abandon(std::shared_ptr<Transfer> t) {
    asio::post(strand, [this, t = std::move(t)] {
      // The posted reference keeps the transfer alive until remove has taken it out of the multi
      // handle; only then may its handle be freed.
      if (auto it = pools.find(t->origin); it != pools.end()) {
        std::shared_ptr<Pool> pool = it->second;
        pool->remove(t);
      }
    });
  }

  // Serializes the handlers even when several workers run the io_context, since a multi handle
  // must not be used by two threads at once.
  Strand strand;
  std::map<std::string, std::shared_ptr<Pool>> pools;  // by origin
};

HttpStream::HttpStream(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpStream::HttpStream(HttpStream&&) noexcept = default;
HttpStream& HttpStream::operator=(HttpStream&&) noexcept = default;

HttpStream::~HttpStream() {
  // A moved-from stream holds no transfer.
  if (!transfer_) return;
  bool done;
  {
    std::lock_guard lock(transfer_->mutex);
    done = transfer_->done;
  }
  if (!done) transfer_->client->abandon(std::move(transfer_));
}

// No lock is needed here: open returns a stream only after seeing, under the mutex, that the head
// is in.
std::uint16_t HttpStream::status() const { return transfer_->status; }
const HeaderList& HttpStream::headers() const { return transfer_->headers; }
const std::string& HttpStream::url() const { return transfer_->effective_url; }

// Pieces already buffered are handed out before an error or the end is reported. Both of those
// stay in place, so a further call gives the same result.
std::expected<std::optional<Bytes>, HttpError> HttpStream::next_chunk() {
  runtime::ensure_thread_may_block();
  Transfer& t = *transfer_;
  std::unique_lock lock(t.mutex);
  t.changed.wait(lock, [&] { return !t.chunks.empty() || t.done; });
  if (!t.chunks.empty()) {
    Bytes chunk = std::move(t.chunks.front());
    t.chunks.pop_front();
    t.buffered -= chunk.size();
    // Resuming waits until fewer than 524,288 bytes are left, so the transfer does not flip on and
    // off around the limit. A paused transfer has data buffered, so reading on is sure to reach
    // this point.
    if (t.paused && t.buffered < kPauseAbove / 2) {
      t.paused = false;
      lock.unlock();
      t.client->resume(transfer_);
    }
    return std::optional<Bytes>(std::move(chunk));
  }
  if (t.error) return std::unexpected(*t.error);
  return std::optional<Bytes>();
}

// Collects what next_chunk has not yet returned. On failure the part already read is dropped and
// only the error comes back.
std::expected<Bytes, HttpError> HttpStream::read_all() {
  Bytes body;
  for (;;) {
    auto chunk = next_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) return body;
    // The first piece is moved, so a body that arrives in one piece is not copied.
    if (body.empty()) {
      body = std::move(**chunk);
    } else {
      body.insert(body.end(), (*chunk)->begin(), (*chunk)->end());
    }
  }
}

HttpClient::HttpClient()
    : impl_(std::make_unique<Impl>(runtime::force_bridge_runtime().io_context())) {}

HttpClient::~HttpClient() = default;

// Header errors come before address errors, and both before a curl handle exists. Strings set as
// options are copied by libcurl, but the header list is not and has to live in the transfer.
std::expected<HttpStream, HttpError> HttpClient::open(HttpRequest request) {
  runtime::ensure_thread_may_block();
  bool has_accept = false;
  bool has_accept_encoding = false;
  bool has_range = false;
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name)) {
      return std::unexpected(HttpError{HttpError::Kind::InvalidHeaderName, std::nullopt, name});
    }
    if (!valid_header_value(value)) {
      return std::unexpected(HttpError{HttpError::Kind::InvalidHeaderValue, std::nullopt, name});
    }
    has_accept = has_accept || iequals(name, "accept");
    has_accept_encoding = has_accept_encoding || iequals(name, "accept-encoding");
    has_range = has_range || iequals(name, "range");
  }
  auto parsed = parse_url(request.url);
  if (!parsed) return std::unexpected(parsed.error());
  // The transfer library reads a zero limit as "none"; here it means the time is already up.
  if (request.timeout && request.timeout->count() <= 0) {
    return std::unexpected(
        HttpError{HttpError::Kind::Request, parsed->url, "time-out of zero", /*timed_out=*/true});
  }

  auto t = std::make_shared<HttpStream::Transfer>();
  t->client = impl_.get();
  t->url = parsed->url;
  t->origin = parsed->origin;
  t->easy = curl_easy_init();
  if (!t->easy) {
    return std::unexpected(HttpError{HttpError::Kind::Builder, t->url, "out of memory"});
  }
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  // Keeps libcurl from using signals for time-outs, which would be unsound in a process with many
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // Less than 1 byte per second over 30 seconds ends the transfer, so in effect a silence of that
  // length does.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kReadTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  // Checked when a connection is about to be reused; the pool's own idle timer closes them when no
  // further request comes.
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  // Decoding is on for every answer; the header asking for it is ours to send or not.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, zstd");
  if (request.timeout) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }

  ProxySettings proxy = proxy_settings_for(parsed->scheme, env, system_proxy_for);
  // Set even when empty: that tells libcurl to use no proxy, where leaving it unset would make it
  // read the environment itself.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.proxy.c_str());
  if (!proxy.no_proxy.empty()) curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.no_proxy.c_str());

  bool has_content_type = false;
  auto add_header = [&](const std::string& line) {
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  };
  for (const auto& [name, value] : request.headers) {
    std::string n = lower(name);
    has_content_type = has_content_type || n == "content-type";
    // "name;" is how an empty value is sent; "name:" would drop the header.
    add_header(value.empty() ? n + ";" : n + ": " + value);
  }
  if (!has_accept) add_header("accept: */*");
  // A byte range counts positions in the encoded form, so a ranged request must not invite
  // compression. The form without a value removes the header that CURLOPT_ACCEPT_ENCODING would
  // otherwise add.
  if (!has_accept_encoding)
    add_header(has_range ? "accept-encoding:" : "accept-encoding: gzip, zstd");
  // The transfer library would add a form content type to every POST and "expect" to large
  // bodies; the request goes out as the caller made it.
  if (request.body || request.method == HttpMethod::Post) {
    if (!has_content_type) add_header("content-type:");
    add_header("expect:");
  }

  switch (request.method) {
    case HttpMethod::Get:
      // Setting the post fields below turns the request into a POST, so the method has to be named
      // again.
      if (request.body) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
      break;
    case HttpMethod::Post:
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // Without a size of 0, libcurl would try to read the body through its read callback.
      if (!request.body) curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      break;
    case HttpMethod::Head:
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      break;
    default:
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
      break;
  }
  if (request.body) {
    // The size must be set before the copy; otherwise libcurl measures the body as a C string and
    // stops at its first zero byte.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS,
                     reinterpret_cast<const char*>(request.body->data()));
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  // From here the handle belongs to the strand, and this thread may touch the transfer only under
  // its mutex.
  impl_->start(t);
  {
    std::unique_lock lock(t->mutex);
    // Has no limit of its own; libcurl's time-outs end the transfer and thereby this wait.
    t->changed.wait(lock, [&] { return t->head_ready || t->done; });
    // A transfer that failed quickly is reported here even if its head had arrived; its buffered
    // pieces are then lost to the caller.
    if (t->error) return std::unexpected(*t->error);
  }
  return HttpStream(std::move(t));
}

// When read_all returns, the transfer is done either way, so the stream's destructor has nothing
// to abandon.
std::expected<HttpResponse, HttpError> HttpClient::send(HttpRequest request) {
  auto stream = open(std::move(request));
  if (!stream) return std::unexpected(stream.error());
  auto body = stream->read_all();
  if (!body) return std::unexpected(body.error());
  return HttpResponse{stream->status(), stream->headers(), std::move(*body)};
}

std::unique_ptr<HttpClient> build_shared_http_client() {
  static std::once_flag global_init;
  // Must come before the first handle is made, and once is enough however many clients are built.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) {
    throw std::runtime_error("TLS backend is compiled in");
  }
  return std::make_unique<HttpClient>();
}

// If building throws, the static stays uninitialized, and the next call tries again.
HttpClient& shared_http_client() {
  // Kept until the process ends: transfers may still be running when it exits.
  static HttpClient* client = build_shared_http_client().release();
  return *client;
}

}  // namespace corvane::native::utils
