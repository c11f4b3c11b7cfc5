#include "native/utils/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::native::utils {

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
