#include "tests/support/loopback_http_server.h"

#include <zlib.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <istream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::testing {
namespace {

using asio::ip::tcp;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) out.push_back(v);
  }
  return out;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto values = header_values(name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

CannedResponse CannedResponse::text(std::string body, int status) {
  CannedResponse r;
  r.status = status;
  r.reason = status == 200 ? "OK" : "Status";
  r.body = std::move(body);
  return r;
}

CannedResponse CannedResponse::redirect(std::string location, int status) {
  CannedResponse r;
  r.status = status;
  r.reason = "Redirect";
  r.headers.emplace_back("Location", std::move(location));
  r.body = "moved";
  return r;
}

struct LoopbackHttpServer::Impl {
  Impl()
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        release(io, asio::steady_timer::time_point::max()) {}

  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      {
        std::lock_guard lock(mutex);
        ++accepted;
        ++open;
      }
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }

  // On the server's thread: the held answers wait on `release`, which the last one cancels.
  asio::awaitable<void> hold_answer() {
    bool wait = false;
    {
      std::lock_guard lock(mutex);
      if (hold_until > 0 && ++held < hold_until) {
        wait = true;
      } else if (hold_until > 0) {
        hold_until = 0;
        held = 0;
        release.cancel();
      }
    }
    if (!wait) co_return;
    try {
      co_await release.async_wait(asio::use_awaitable);
    } catch (const std::system_error&) {
      // Cancelled: the answers go.
    }
  }

  asio::awaitable<void> session(tcp::socket socket) {
    try {
      asio::streambuf buffer;
      for (;;) {
        co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::use_awaitable);
        RecordedRequest request;
        std::istream in(&buffer);
        std::string line;
        std::getline(in, line);
        std::string_view request_line = trim(line);
        auto first_space = request_line.find(' ');
        auto second_space = request_line.rfind(' ');
        request.method = std::string(request_line.substr(0, first_space));
        request.target =
            std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
        while (std::getline(in, line) && line != "\r" && !line.empty()) {
          auto colon = line.find(':');
          if (colon == std::string::npos) continue;
          request.headers.emplace_back(line.substr(0, colon),
                                       std::string(trim(std::string_view(line).substr(colon + 1))));
        }
        std::size_t length = 0;
        if (auto cl = request.header("content-length")) length = std::stoul(*cl);
        if (length > buffer.size()) {
          co_await asio::async_read(socket, buffer, asio::transfer_exactly(length - buffer.size()),
                                    asio::use_awaitable);
        }
        request.body.resize(length);
        in.read(request.body.data(), static_cast<std::streamsize>(length));

        Handler h;
        {
          std::lock_guard lock(mutex);
          recorded.push_back(request);
          h = handler;
        }
        CannedResponse response = h ? h(request) : CannedResponse::text("ok");
        co_await hold_answer();
        if (response.delay.count() > 0) {
          asio::steady_timer timer(io, response.delay);
          co_await timer.async_wait(asio::use_awaitable);
        }
        std::string head =
            "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        bool has_length = false;
        for (const auto& [n, v] : response.headers) {
          has_length = has_length || iequals(n, "content-length");
          head += n + ": " + v + "\r\n";
        }
        if (!has_length) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        head += "\r\n";
        if (request.method != "HEAD") head += response.body;
        co_await asio::async_write(socket, asio::buffer(head), asio::use_awaitable);
      }
    } catch (const std::exception&) {
      // The client closed the connection.
      std::lock_guard lock(mutex);
      --open;
    }
  }

  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;
  mutable std::mutex mutex;
  Handler handler;
  std::vector<RecordedRequest> recorded;
  asio::steady_timer release;
  int hold_until = 0;
  int held = 0;
  int accepted = 0;
  int open = 0;
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  impl_->io.stop();
  impl_->thread.join();
}

void LoopbackHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::uint16_t LoopbackHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

void LoopbackHttpServer::hold_answers_until(int waiting) {
  std::lock_guard lock(impl_->mutex);
  impl_->hold_until = waiting;
  impl_->held = 0;
}

int LoopbackHttpServer::connections_accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

int LoopbackHttpServer::connections_open() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open;
}

std::string gzip_compress(std::string_view data) {
  z_stream z{};
  // 15 window bits plus 16 asks for the gzip wrapper.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

}  // namespace corvane::testing
