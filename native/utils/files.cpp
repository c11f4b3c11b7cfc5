#include "native/utils/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::native::utils {

std::expected<int, std::string> open_without_waiting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(error)));
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a regular file"));
  }
  // Reads of regular files never wait; the flag is dropped all the same, for whoever reads on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  const auto fd = open_without_waiting(path);
  if (!fd) return std::unexpected(fd.error());
  std::string text;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(*fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(*fd);
      return std::unexpected(std::string(std::strerror(error)));
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(*fd);
  return text;
}

}  // namespace corvane::native::utils
