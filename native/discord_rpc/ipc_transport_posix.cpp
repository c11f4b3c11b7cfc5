/*
 * Finds the client's Unix domain socket, connects to it and moves raw bytes over it.
 * open_presence_pipe tries folder and number combinations through connect_socket, which yields an
 * owned connection or nothing. The transport functions then work on that connection's descriptor
 * alone and keep no state of their own. bytes_waiting is meant to come before read_waiting,
 * because the read itself blocks when nothing has arrived.
 */
#ifndef _WIN32
// The channel on Linux and other POSIX systems: a Unix domain socket.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "native/discord_rpc/ipc_transport.h"

namespace corvane::native::discord_rpc {
namespace {

std::string os_error(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// How many bytes are waiting, without reading them; a closed channel is an error, as a
// broken pipe is.
std::expected<std::size_t, std::string> peek_count(int fd) {
  // One byte is peeked first because FIONREAD alone reports 0 both for a quiet socket and for one
  // whose peer has closed.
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
  // The peek has already seen a byte, so a count of 0 is raised to 1 rather than reported as
  // nothing waiting.
  return static_cast<std::size_t>(count > 0 ? count : 1);
}

std::optional<PresenceConnection> connect_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit as well. A longer path is skipped, since a shortened one would
  // name another socket.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The connection owns the descriptor before connect is tried, so the failure returns below need
  // no close of their own.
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

namespace transport {

std::expected<std::size_t, std::string> bytes_waiting(ChannelHandle channel) {
  return peek_count(static_cast<int>(channel));
}

std::expected<std::size_t, std::string> read_waiting(ChannelHandle channel, std::uint8_t* data,
                                                     std::size_t size) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(channel), data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(os_error(errno));
  return static_cast<std::size_t>(n);
}

std::expected<void, std::string> write_all(ChannelHandle channel, const std::uint8_t* data,
                                           std::size_t size) {
  std::size_t sent = 0;
  // A send may take only part of the data: if 60 of 100 bytes go, the next round sends 40 from
  // offset 60.
  while (sent < size) {
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends
    // the process; this way it comes back as an error.
    const ssize_t n = ::send(static_cast<int>(channel), data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

void close_channel(ChannelHandle channel) { ::close(static_cast<int>(channel)); }

}  // namespace transport

std::vector<std::string> default_presence_socket_folders() {
  std::string base = "/tmp";
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    // The first variable that is set and not empty wins; /tmp stays only when none is.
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

}  // namespace corvane::native::discord_rpc
#endif
