#pragma once

// Opening a file someone named without ever waiting for it, shared by corvane_native's readers
// and the app module's readers of files the user picks, so both refuse the same files. No Qt
// here.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

namespace corvane::files {

// Opens a file to read without ever waiting for it. Opening a FIFO, a device or a socket by
// name can block the thread for good (a FIFO waits for a writer), and a name seen as a file
// may be swapped for one of those before it is opened: the open does not wait, and what it
// opened is refused unless it is a regular file or a folder (whose reads fail on their own).
// The descriptor is the caller's to close; the error is the system's text or "not a regular
// file".
inline std::expected<int, std::string> open_without_waiting(const std::string& path) {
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

}  // namespace corvane::files
