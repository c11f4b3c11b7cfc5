#include "native/discord_rpc/ipc.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvane::native::discord_rpc {
namespace {

constexpr std::size_t kInitialBuffer = 4096;
constexpr int kMaxDepth = 128;

std::string os_error(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::uint32_t read_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void append_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Nesting beyond the limit is refused before parsing: the body comes from another process.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// How many bytes are waiting, without reading them; a closed channel is an error, as a
// broken pipe is.
std::expected<std::size_t, std::string> bytes_waiting(int fd) {
  char probe;
  ssize_t r;
  do {
    r = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::unexpected(os_error(errno));
  }
  if (r == 0) return std::unexpected(std::string("the pipe has been ended"));
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0) return std::unexpected(os_error(errno));
  return static_cast<std::size_t>(count > 0 ? count : 1);
}

std::optional<PresenceConnection> connect_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  PresenceConnection connection(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  // The socket may sit in a shared temporary folder: only a client run by this user is told
  // what the user listens to.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    return std::nullopt;
  }
  return connection;
}

}  // namespace

PresenceConnection::PresenceConnection(int fd, std::size_t max_buffered)
    : fd_(fd), max_buffered_(max_buffered) {
  buffer_.reserve(std::min(kInitialBuffer, max_buffered));
}

PresenceConnection::PresenceConnection(PresenceConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      max_buffered_(other.max_buffered_),
      buffer_(std::move(other.buffer_)) {}

PresenceConnection& PresenceConnection::operator=(PresenceConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    max_buffered_ = other.max_buffered_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

PresenceConnection::~PresenceConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> default_presence_socket_folders() {
  std::string base = "/tmp";
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      base = value;
      break;
    }
  }
  return {base, base + "/app/com.discordapp.Discord", base + "/snap.discord"};
}

std::optional<PresenceConnection> open_presence_pipe(const std::vector<std::string>& folders) {
  for (int n = 0; n < 10; ++n) {
    for (const std::string& folder : folders) {
      if (auto connection = connect_socket(folder + "/discord-ipc-" + std::to_string(n))) {
        return connection;
      }
    }
  }
  return std::nullopt;
}

std::expected<std::vector<PresenceFrame>, std::string> read_presence_frames(
    PresenceConnection& connection) {
  std::vector<std::uint8_t>& buffer = connection.buffer();
  auto waiting = bytes_waiting(connection.fd());
  bool read_any = false;
  while (true) {
    if (!waiting) return std::unexpected(std::move(waiting.error()));
    if (*waiting == 0) break;
    // A client that keeps writing would otherwise be followed for as long as it writes.
    if (*waiting > connection.max_buffered() - buffer.size()) {
      return std::unexpected("more than " + std::to_string(connection.max_buffered()) +
                             " bytes waiting from the client");
    }
    const std::size_t old_size = buffer.size();
    buffer.resize(old_size + *waiting);
    ssize_t n;
    do {
      n = ::read(connection.fd(), buffer.data() + old_size, *waiting);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int error = errno;
      buffer.resize(old_size);
      return std::unexpected(os_error(error));
    }
    buffer.resize(old_size + static_cast<std::size_t>(n));
    if (n == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    read_any = true;
    waiting = bytes_waiting(connection.fd());
    // A peer that closes right after its last frame still has that frame read; the next read
    // reports the end.
    if (!waiting && read_any) break;
  }

  std::vector<PresenceFrame> frames;
  std::size_t pos = 0;
  while (buffer.size() - pos >= 8) {
    const std::uint32_t opcode = read_le32(buffer.data() + pos);
    const std::uint32_t length = read_le32(buffer.data() + pos + 4);
    if (length > kMaxFrameBody) return std::unexpected(std::string("oversized frame"));
    if (buffer.size() - pos - 8 < length) break;
    const std::string_view body(reinterpret_cast<const char*>(buffer.data() + pos + 8), length);
    pos += 8 + length;
    if (!nesting_within_limit(body)) continue;
    Json value = Json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) continue;
    frames.push_back({opcode, std::move(value)});
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
  return frames;
}

std::expected<void, std::string> write_presence_frame(PresenceConnection& connection,
                                                      std::uint32_t opcode, const Json& value) {
  std::string body;
  try {
    body = value.dump();
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::vector<std::uint8_t> message;
  message.reserve(8 + body.size());
  append_le32(message, opcode);
  append_le32(message, static_cast<std::uint32_t>(body.size()));
  message.insert(message.end(), body.begin(), body.end());
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n =
        ::send(connection.fd(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace corvane::native::discord_rpc
