/*
 * Writes unpacked files and folders below a chosen output folder on POSIX systems. Folders are
 * walked one name at a time from an open descriptor, and each step refuses symbolic links, so a
 * link placed in the tree cannot redirect the output. open_output yields the root, open_folders
 * walks or creates the path below it, and create_file and write_all then fill a file. Times are
 * set last, since later writes would change them again.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "native/api/plugin/unpack_files.h"

namespace corvane::native::plugin::unpack_files {
namespace {

std::string errno_text(int error) { return std::system_category().message(error); }

// The nanoseconds must lie within 0 to 999999999, or the time calls reject the value.
timespec to_timespec(FileTime time) {
  return timespec{static_cast<time_t>(time.seconds), time.nanoseconds};
}

}  // namespace

// The source is left with -1, so only one object closes the descriptor.
Opened::Opened(Opened&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

Opened& Opened::operator=(Opened&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Opened::~Opened() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

// The destructor drops close errors, so a caller that must know whether its data was stored calls
// this first. The handle becomes -1 before the result is known, so a failed close is not repeated.
std::expected<void, std::string> Opened::close() {
  if (::close(static_cast<int>(std::exchange(handle_, -1))) != 0) {
    return std::unexpected(errno_text(errno));
  }
  return {};
}

std::expected<Opened, std::string> open_output(const std::string& path) {
  // The folder must already exist. Without O_NOFOLLOW the output folder itself may be reached
  // through a link; only the names below it may not.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  return Opened(fd, path);
}

std::expected<Opened, std::string> open_folders(const Opened& root,
                                                const std::vector<std::string>& parts,
                                                std::size_t count) {
  // A duplicate lets the loop close each parent while the caller's root stays open. With a count
  // of 0 the duplicate is returned as it is.
  Opened current(::dup(static_cast<int>(root.get())), root.path());
  if (!current) return std::unexpected(errno_text(errno));
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    const int at = static_cast<int>(current.get());
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(at, name, kFlags);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted because another process may create the folder between the two calls;
      // the second open still checks what is there.
      if (::mkdirat(at, name, 0755) != 0 && errno != EEXIST) {
        return std::unexpected("cannot create folder '" + parts[i] + "': " + errno_text(errno));
      }
      next = ::openat(at, name, kFlags);
    }
    if (next < 0) {
      // A link gives ELOOP or ENOTDIR depending on the system, and a plain file gives ENOTDIR.
      if (errno == ELOOP || errno == ENOTDIR) {
        return std::unexpected("'" + parts[i] + "' is a link or a file, not a folder");
      }
      return std::unexpected("cannot open folder '" + parts[i] + "': " + errno_text(errno));
    }
    current = Opened(next, current.path() + "/" + parts[i]);
  }
  return current;
}

std::expected<Opened, std::string> create_file(const Opened& folder, const std::string& name) {
  const int at = static_cast<int>(folder.get());
  struct stat existing {};
  if (::fstatat(at, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected("a folder is in the way");
    // Replace whatever is there (a link included) instead of writing through it.
    if (::unlinkat(at, name.c_str(), 0) != 0) return std::unexpected(errno_text(errno));
  }
  // O_EXCL makes the open fail if the name has reappeared since it was removed.
  const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0644);
  if (fd < 0) return std::unexpected(errno_text(errno));
  return Opened(fd, folder.path() + "/" + name);
}

std::expected<void, std::string> write_all(const Opened& file, const char* data,
                                           std::size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the
    // other 6.
    const ssize_t n = ::write(static_cast<int>(file.get()), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

void set_file_time(const Opened& file, FileTime time) {
  const timespec times[2] = {to_timespec(time), to_timespec(time)};
  ::futimens(static_cast<int>(file.get()), times);
}

void set_folder_time(const Opened& root, const std::vector<std::string>& parts, FileTime time) {
  std::string path;
  // The parts "a" and "b" become "a/b", without a leading slash that would make the path absolute
  // and bypass root.
  for (const auto& part : parts) path += (path.empty() ? "" : "/") + part;
  const timespec times[2] = {to_timespec(time), to_timespec(time)};
  ::utimensat(static_cast<int>(root.get()), path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace corvane::native::plugin::unpack_files
#endif
