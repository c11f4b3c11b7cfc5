#pragma once

// The unpacker's writes below its output folder, made so that nothing named in a package can
// lead them out of it: folders are opened one below the other and never through a link, and a
// file is made new in its folder (what was there, a link included, is removed, never written
// through). One implementation per system: unpack_files_posix.cpp, unpack_files_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace corvane::native::plugin::unpack_files {

struct FileTime {
  std::int64_t seconds;  // since 1970
  long nanoseconds;
};

// An open folder or file of the system: a descriptor, or a HANDLE with the path it was opened
// by (Windows has no opening relative to a folder handle). -1 is none on both.
class Opened {
 public:
  Opened() = default;
  Opened(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  Opened(Opened&& other) noexcept;
  Opened& operator=(Opened&& other) noexcept;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened();

  std::intptr_t get() const { return handle_; }
  const std::string& path() const { return path_; }
  explicit operator bool() const { return handle_ != -1; }
  // Closes and reports the close's own error (a write that failed late).
  std::expected<void, std::string> close();

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
};

// The output folder itself, which must exist.
std::expected<Opened, std::string> open_output(const std::string& path);

// Opens (creating where missing) the folders `parts[0..count)` below `root`.
std::expected<Opened, std::string> open_folders(const Opened& root,
                                                const std::vector<std::string>& parts,
                                                std::size_t count);

// A new file `name` in `folder`, replacing a file or link of that name; a folder in the way is
// an error.
std::expected<Opened, std::string> create_file(const Opened& folder, const std::string& name);

std::expected<void, std::string> write_all(const Opened& file, const char* data, std::size_t size);

void set_file_time(const Opened& file, FileTime time);

// Sets the time of the folder `parts` below `root`, never through a link.
void set_folder_time(const Opened& root, const std::vector<std::string>& parts, FileTime time);

}  // namespace corvane::native::plugin::unpack_files
