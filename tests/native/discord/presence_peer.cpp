/*
 * Plays the client's side of the presence protocol for the worker tests. A listening Unix socket
 * takes the worker's connections, and each connection carries frames made of two little-endian
 * 32-bit numbers, opcode and body length, followed by JSON text. A test creates the peer, lets the
 * worker connect, answers its handshake with READY and then takes frames off in the order they
 * were sent. The clock and the status log are used by the test thread and the worker at once, so
 * each guards its state with its own mutex; the sockets have no lock.
 */
#include "tests/native/discord/presence_peer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <utility>

namespace corvane::native::discord_rpc::testing {

using namespace std::chrono_literals;

// Shares its offset with unix_ms, so after advance(20s) both readings have moved by the same 20
// seconds.
PresenceClock::TimePoint FakeClock::now() {
  std::lock_guard lock(mutex_);
  return TimePoint(std::chrono::hours(1000)) + offset_;
}

std::int64_t FakeClock::unix_ms() {
  std::lock_guard lock(mutex_);
  return 1'700'000'000'000 + offset_.count();
}

// Moves the fake time and then really sleeps as long, so a polling loop nears its fake deadline
// while the test thread gets real time to answer.
void FakeClock::sleep_for(std::chrono::milliseconds duration) {
  advance(duration);
  std::this_thread::sleep_for(duration);
}

// The caller holds `lock`, and ready() runs under it. advance() doesn't notify `cv`, so the
// one-millisecond waits are what let a moved clock be noticed. Without a deadline, only ready()
// ends the wait.
void FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::optional<TimePoint> deadline, const std::function<bool()>& ready) {
  while (!ready()) {
    if (deadline && now() >= *deadline) return;
    cv.wait_for(lock, 1ms);
  }
}

void FakeClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  offset_ += by;
}

PeerConnection::PeerConnection(PeerConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

PeerConnection::~PeerConnection() { close(); }

void PeerConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 stored, the destructor does nothing after a close by hand and can't hit a reused
  // descriptor number.
  fd_ = -1;
}

// A stream socket may split a frame: 8 bytes arriving as 3 and 5 take two rounds. `wait` starts
// afresh for each round, so it limits the silence between pieces, not the total time.
bool PeerConnection::read_exact(std::uint8_t* out, std::size_t n, std::chrono::milliseconds wait) {
  std::size_t got = 0;
  while (got < n) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    const ssize_t r = ::read(fd_, out + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<PeerFrame> PeerConnection::read(std::chrono::milliseconds wait) {
  std::uint8_t header[8];
  if (!read_exact(header, 8, wait)) return std::nullopt;
  const auto le32 = [](const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
  };
  std::string body(le32(header + 4), '\0');
  if (!read_exact(reinterpret_cast<std::uint8_t*>(body.data()), body.size(), wait)) {
    return std::nullopt;
  }
  return PeerFrame{le32(header), Json::parse(body)};
}

void PeerConnection::write_raw(const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a SIGPIPE
  // that ends the test process.
  ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

void PeerConnection::write(std::uint32_t opcode, const Json& body) {
  const std::string text = body.dump();
  std::string bytes;
  for (std::uint32_t v : {opcode, static_cast<std::uint32_t>(text.size())}) {
    // Lowest byte first: a length of 300 goes out as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
  }
  write_raw(bytes + text);
}

// Measured on the real clock. It eats incoming bytes one at a time, so frames can't be read
// afterwards; a read error counts as closed too.
bool PeerConnection::closed_by_worker(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char c;
      const ssize_t r = ::read(fd_, &c, 1);
      if (r == 0) return true;
      if (r < 0) return true;
      // Bytes still in flight (a last frame) are skipped.
    }
  }
  return false;
}

FakePeer::FakePeer(const std::filesystem::path& folder, int number)
    : path_(folder / ("discord-ipc-" + std::to_string(number))) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
  EXPECT_EQ(::listen(fd_, 4), 0);
}

FakePeer::~FakePeer() {
  ::close(fd_);
  // Closing a Unix socket leaves its file in the folder, so it is removed here; the error code
  // keeps the destructor from throwing.
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::optional<PeerConnection> FakePeer::accept(std::chrono::milliseconds wait) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return PeerConnection(fd);
}

PeerConnection FakePeer::accept_ready(const std::string& client_id, const Json& user) {
  auto connection = accept();
  EXPECT_TRUE(connection.has_value()) << "the worker did not connect";
  // Reads on this empty connection time out and give nothing, so the calling test fails without
  // crashing.
  if (!connection) return PeerConnection(-1);
  const auto handshake = connection->read();
  EXPECT_TRUE(handshake.has_value());
  if (handshake) {
    EXPECT_EQ(handshake->opcode, 0u);
    EXPECT_EQ(handshake->body, (Json{{"v", 1}, {"client_id", client_id}}));
  }
  connection->write(1, Json{{"cmd", "DISPATCH"}, {"evt", "READY"}, {"data", {{"user", user}}}});
  return std::move(*connection);
}

// The sink keeps a pointer to this log, so the log must outlive its time as the status stream.
PresenceStatusSink StatusLog::sink() {
  return [this](const DiscordStatus& status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    cv_.notify_all();
    return true;
  };
}

std::optional<DiscordStatus> StatusLog::next(const std::function<bool(const DiscordStatus&)>& match,
                                             std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  std::optional<DiscordStatus> found;
  // Statuses that don't match are passed for good. After idle, connecting, connected, a search for
  // connected leaves the cursor at 3, and a later search for idle can't find the first one.
  cv_.wait_for(lock, wait, [&] {
    for (; cursor_ < statuses_.size(); ++cursor_) {
      if (match(statuses_[cursor_])) {
        found = statuses_[cursor_++];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<DiscordStatus> StatusLog::all() {
  std::lock_guard lock(mutex_);
  return statuses_;
}

}  // namespace corvane::native::discord_rpc::testing
