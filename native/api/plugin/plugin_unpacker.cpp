#include "native/api/plugin/plugin_unpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "native/utils/text.h"

namespace corvane::native::plugin {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::system_category().message(error); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes and reports the close's own error (a write that failed late).
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Feeds the tar reader with the decompressed bytes of the package file. Decompressing here
// rather than in the tar reader bounds the whole stream, including data the reader skips.
struct ZstdSource {
  int fd = -1;
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream{nullptr, &ZSTD_freeDStream};
  std::vector<char> in;
  std::vector<char> out;
  ZSTD_inBuffer input{nullptr, 0, 0};
  bool input_done = false;
  bool drained = true;    // the decoder holds no output that did not fit the last block
  size_t frame_left = 0;  // nonzero while a frame is unfinished
  std::uint64_t produced = 0;
  std::uint64_t limit = 0;
  // Why the stream stopped; the tar reader may replace its copy with a vaguer text of its own.
  std::string error;

  la_ssize_t fail(struct archive* a, int code, std::string message) {
    archive_set_error(a, code, "%s", message.c_str());
    error = std::move(message);
    return -1;
  }
};

la_ssize_t read_decompressed(struct archive* a, void* client, const void** block) {
  auto& s = *static_cast<ZstdSource*>(client);
  for (;;) {
    if (s.drained && s.input.pos == s.input.size && !s.input_done) {
      ssize_t n = 0;
      do {
        n = ::read(s.fd, s.in.data(), s.in.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        return s.fail(a, errno, "read failed: " + errno_text(errno));
      }
      if (n == 0) {
        s.input_done = true;
      } else {
        s.input = {s.in.data(), static_cast<size_t>(n), 0};
      }
    }
    if (s.drained && s.input.pos == s.input.size && s.input_done) {
      if (s.frame_left != 0) {
        return s.fail(a, EIO, "zstd stream ends inside a frame");
      }
      return 0;
    }
    ZSTD_outBuffer output{s.out.data(), s.out.size(), 0};
    const size_t result = ZSTD_decompressStream(s.stream.get(), &output, &s.input);
    if (ZSTD_isError(result)) {
      return s.fail(a, EINVAL, std::string("zstd: ") + ZSTD_getErrorName(result));
    }
    s.frame_left = result;
    s.drained = output.pos < output.size;
    if (output.pos > 0) {
      s.produced += output.pos;
      if (s.produced > s.limit) {
        return s.fail(a, EFBIG,
                      "decompressed archive is larger than " + std::to_string(s.limit) + " bytes");
      }
      *block = s.out.data();
      return static_cast<la_ssize_t>(output.pos);
    }
  }
}

// The reader's error text, preferring the stream's own reason when the stream stopped.
std::string reader_error(struct archive* a, const ZstdSource& source, const char* fallback) {
  if (!source.error.empty()) return source.error;
  const char* text = archive_error_string(a);
  return text ? text : fallback;
}

// The parts of a relative entry path below the output folder, "." parts dropped. None when the
// path holds a ".." part.
std::optional<std::vector<std::string>> relative_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const auto slash = path.find('/', pos);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    const auto part = path.substr(pos, end - pos);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    pos = end + 1;
  }
  return parts;
}

// Opens (creating where missing) the folders `parts[0..count)` below `root`, never following a
// link, so nothing can lead out of the output folder.
std::expected<Fd, std::string> open_folders(int root, const std::vector<std::string>& parts,
                                            std::size_t count) {
  Fd current(::dup(root));
  if (!current) return std::unexpected(errno_text(errno));
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd next(::openat(current.get(), name, kFlags));
    if (!next && errno == ENOENT) {
      if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
        return std::unexpected("cannot create folder '" + parts[i] + "': " + errno_text(errno));
      }
      next = Fd(::openat(current.get(), name, kFlags));
    }
    if (!next) {
      if (errno == ELOOP || errno == ENOTDIR) {
        return std::unexpected("'" + parts[i] + "' is a link or a file, not a folder");
      }
      return std::unexpected("cannot open folder '" + parts[i] + "': " + errno_text(errno));
    }
    current = std::move(next);
  }
  return current;
}

std::optional<std::array<timespec, 2>> entry_times(archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return std::nullopt;
  const timespec mtime{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  return std::array<timespec, 2>{mtime, mtime};
}

std::expected<void, std::string> write_file(struct archive* a, const ZstdSource& source, int folder,
                                            const std::string& name, archive_entry* entry,
                                            std::uint64_t max_size) {
  struct stat existing {};
  if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected("a folder is in the way");
    // Replace whatever is there (a link included) instead of writing through it.
    if (::unlinkat(folder, name.c_str(), 0) != 0) return std::unexpected(errno_text(errno));
  }
  Fd file(
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) return std::unexpected(errno_text(errno));
  std::vector<char> buffer(64 * 1024);
  std::uint64_t written = 0;
  for (;;) {
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(reader_error(a, source, "read failed"));
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    if (written > max_size) return std::unexpected("file is larger than its limit");
    const char* at = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t n = ::write(file.get(), at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno_text(errno));
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (const auto times = entry_times(entry)) ::futimens(file.get(), times->data());
  if (file.close() != 0) return std::unexpected(errno_text(errno));
  return {};
}

std::string entry_label(const char* path) {
  return path ? utils::to_utf8_lossy(path) : std::string("<no name>");
}

}  // namespace

std::optional<std::string> path_extension(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  const auto slash = p.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::expected<void, UnpackError> unpack_archive_blocking(const std::string& archive_path,
                                                         const std::string& output_dir,
                                                         const UnpackLimits& limits) {
  const std::string unpack_failed = "Failed to unpack to '" + output_dir + "'";
  ZstdSource source;
  const auto fail = [&](std::string cause) {
    return std::unexpected(UnpackError{unpack_failed, std::move(cause)});
  };
  Fd file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file && ::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    file = Fd();
  }
  if (!file) {
    return std::unexpected(UnpackError{"Failed to open '" + archive_path + "'", errno_text(errno)});
  }
  source.fd = file.get();
  source.stream.reset(ZSTD_createDStream());
  if (!source.stream || ZSTD_isError(ZSTD_initDStream(source.stream.get()))) {
    return std::unexpected(UnpackError{"Failed to create decoder", "zstd decoder unavailable"});
  }
  source.in.resize(ZSTD_DStreamInSize());
  source.out.resize(ZSTD_DStreamOutSize());
  source.limit = limits.max_stream_size;

  const std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                             &archive_read_free);
  if (!reader || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
    return fail("tar reader unavailable");
  }
  if (archive_read_open(reader.get(), &source, nullptr, read_decompressed, nullptr) != ARCHIVE_OK) {
    return fail(reader_error(reader.get(), source, "cannot read the archive"));
  }

  Fd root(::open(output_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return fail(errno_text(errno));

  struct FolderTimes {
    std::string path;
    std::array<timespec, 2> times;
  };
  std::vector<FolderTimes> folder_times;
  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      return fail(reader_error(reader.get(), source, "damaged archive"));
    }
    if (++entries > limits.max_entries) {
      return fail("archive has more than " + std::to_string(limits.max_entries) + " entries");
    }
    const char* raw_path = archive_entry_pathname(entry);
    const std::string label = entry_label(raw_path);
    const auto type = archive_entry_filetype(entry);
    const bool is_link = archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK;
    if (type == AE_IFREG && !is_link) {
      const auto size =
          static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
      if (size > limits.max_entry_size) {
        return fail("entry '" + label + "' is larger than " +
                    std::to_string(limits.max_entry_size) + " bytes");
      }
      total += size;
      if (total > limits.max_total_size) {
        return fail("files are larger than " + std::to_string(limits.max_total_size) +
                    " bytes together");
      }
    }
    // A package is taken whole or not at all: leaving out what cannot be unpacked safely would
    // install something other than what was packed (a plug-in without its module).
    if (is_link) return fail("the package contains a link: '" + label + "'");
    if (type != AE_IFREG && type != AE_IFDIR) {
      return fail("the package contains a device or other special file: '" + label + "'");
    }
    const auto parts = raw_path && *raw_path != '/' ? relative_parts(raw_path) : std::nullopt;
    if (!parts) return fail("the package contains a path outside the package: '" + label + "'");
    if (parts->empty()) continue;  // the archive's root folder itself

    if (type == AE_IFDIR) {
      auto folder = open_folders(root.get(), *parts, parts->size());
      if (!folder) return fail("entry '" + label + "': " + folder.error());
      if (const auto times = entry_times(entry)) {
        std::string path;
        for (const auto& part : *parts) path += (path.empty() ? "" : "/") + part;
        folder_times.push_back({std::move(path), *times});
      }
      continue;
    }
    auto folder = open_folders(root.get(), *parts, parts->size() - 1);
    if (!folder) return fail("entry '" + label + "': " + folder.error());
    if (auto written = write_file(reader.get(), source, folder->get(), parts->back(), entry,
                                  limits.max_entry_size);
        !written) {
      return fail("entry '" + label + "': " + written.error());
    }
  }
  // Folder times last: writing the files inside would change them again.
  for (const auto& folder : folder_times) {
    ::utimensat(root.get(), folder.path.c_str(), folder.times.data(), AT_SYMLINK_NOFOLLOW);
  }
  return {};
}

std::expected<void, UnpackError> unpack_archive(
    const std::string& archive_path, const std::string& output_dir,
    const std::optional<std::string>& expected_extension, const UnpackLimits& limits) {
  if (archive_path.empty() || output_dir.empty()) {
    return std::unexpected(UnpackError{"Archive path and output folder cannot be empty", {}});
  }
  std::error_code ec;
  if (!fs::exists(archive_path, ec)) {
    return std::unexpected(UnpackError{"Archive file not found: " + archive_path, {}});
  }
  if (expected_extension) {
    const auto found = path_extension(archive_path);
    if (!found) {
      return std::unexpected(
          UnpackError{"Expected ." + *expected_extension + " extension, got none", {}});
    }
    if (*found != *expected_extension) {
      return std::unexpected(
          UnpackError{"Expected ." + *expected_extension + " extension, got ." + *found, {}});
    }
  }
  fs::create_directories(output_dir, ec);
  if (ec) {
    return std::unexpected(
        UnpackError{"Failed to create directory '" + output_dir + "'", ec.message()});
  }
  return unpack_archive_blocking(archive_path, output_dir, limits);
}

std::expected<UnpackedPlugin, UnpackError> unpack_plugin_archive(const std::string& archive_path,
                                                                 const std::string& output_dir,
                                                                 const UnpackLimits& limits) {
  // Without this check an empty folder would put the temporary folder at the file system's root.
  if (archive_path.empty() || output_dir.empty()) {
    return std::unexpected(UnpackError{"Archive path and output folder cannot be empty", {}});
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanoseconds < 0) {
    return std::unexpected(
        UnpackError{"System clock before UNIX_EPOCH", "the clock stands before 1970"});
  }
  const std::string unpack_dir = output_dir + "/plugin_temp_" + std::to_string(nanoseconds);
  std::error_code ec;
  // Nobody else learns the folder's name when unpacking fails, so a folder made here is
  // removed here; one that was already there is not ours to remove.
  const bool made_here = !fs::exists(unpack_dir, ec);
  const auto discard = [&] {
    if (made_here) remove_unpack_dir(unpack_dir);
  };

  if (auto unpacked = unpack_archive(archive_path, unpack_dir, std::string("cvx"), limits);
      !unpacked) {
    discard();
    return std::unexpected(std::move(unpacked.error()));
  }
  const std::string manifest_path = unpack_dir + "/manifest.json";
  auto manifest = parse_manifest_file(manifest_path);
  if (!manifest) {
    discard();
    return std::unexpected(UnpackError{"Failed to load manifest from '" + manifest_path + "'",
                                       manifest.error().to_string()});
  }
  return UnpackedPlugin{unpack_dir, std::move(*manifest)};
}

void remove_unpack_dir(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::expected<std::vector<std::string>, std::string> scan_packed_plugins(
    const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec)
    return std::unexpected("Failed to scan directory: Failed to read directory '" + folder + "'");
  std::vector<std::string> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string path = it->path().native();
    if (path_extension(path) == "cvx" && utils::is_valid_utf8(path)) found.push_back(path);
  }
  if (ec) return std::unexpected("Failed to scan directory: Failed to read entry");
  return found;
}

}  // namespace corvane::native::plugin
