#include "native/api/plugin/plugin_unpacker.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "native/api/plugin/unpack_files.h"
#include "native/utils/text.h"

namespace corvane::native::plugin {

namespace fs = std::filesystem;

namespace {

using packed::errno_text;
using packed::ZstdSource;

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

std::optional<unpack_files::FileTime> entry_time(archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return std::nullopt;
  return unpack_files::FileTime{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
}

std::expected<void, std::string> write_file(struct archive* a, const ZstdSource& source,
                                            const unpack_files::Opened& folder,
                                            const std::string& name, archive_entry* entry,
                                            std::uint64_t max_size) {
  auto file = unpack_files::create_file(folder, name);
  if (!file) return std::unexpected(std::move(file.error()));
  std::vector<char> buffer(64 * 1024);
  std::uint64_t written = 0;
  for (;;) {
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(source.reader_error(a, "read failed"));
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    if (written > max_size) return std::unexpected("file is larger than its limit");
    if (auto wrote = unpack_files::write_all(*file, buffer.data(), static_cast<std::size_t>(got));
        !wrote) {
      return wrote;
    }
  }
  if (const auto time = entry_time(entry)) unpack_files::set_file_time(*file, *time);
  return file->close();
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
  std::error_code kind;
  if (fs::is_directory(archive_path, kind)) {
    return std::unexpected(UnpackError{"Failed to open '" + archive_path + "'", errno_text(EISDIR)});
  }
  const auto file = packed::open_package(archive_path);
  if (!file) {
    return std::unexpected(UnpackError{"Failed to open '" + archive_path + "'", file.error()});
  }
  if (!source.start(file->get(), limits)) {
    return std::unexpected(UnpackError{"Failed to create decoder", "zstd decoder unavailable"});
  }

  const std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                             &archive_read_free);
  if (!reader || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
    return fail("tar reader unavailable");
  }
  if (archive_read_open(reader.get(), &source, nullptr, &ZstdSource::read, nullptr) != ARCHIVE_OK) {
    return fail(source.reader_error(reader.get(), "cannot read the archive"));
  }

  auto root = unpack_files::open_output(output_dir);
  if (!root) return fail(std::move(root.error()));

  struct FolderTimes {
    std::vector<std::string> parts;
    unpack_files::FileTime time;
  };
  std::vector<FolderTimes> folder_times;
  packed::EntryTally tally;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      return fail(source.reader_error(reader.get(), "damaged archive"));
    }
    const char* raw_path = archive_entry_pathname(entry);
    const std::string label = entry_label(raw_path);
    const auto type = archive_entry_filetype(entry);
    const bool is_link = archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK;
    if (auto refused = tally.add(entry, label, limits)) return fail(std::move(*refused));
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
      auto folder = unpack_files::open_folders(*root, *parts, parts->size());
      if (!folder) return fail("entry '" + label + "': " + folder.error());
      if (const auto time = entry_time(entry)) folder_times.push_back({*parts, *time});
      continue;
    }
    auto folder = unpack_files::open_folders(*root, *parts, parts->size() - 1);
    if (!folder) return fail("entry '" + label + "': " + folder.error());
    if (auto written = write_file(reader.get(), source, *folder, parts->back(), entry,
                                  limits.max_entry_size);
        !written) {
      return fail("entry '" + label + "': " + written.error());
    }
  }
  // Folder times last: writing the files inside would change them again.
  for (const auto& folder : folder_times) {
    unpack_files::set_folder_time(*root, folder.parts, folder.time);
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
  if (const auto size = fs::file_size(manifest_path, ec); !ec && size > limits.max_manifest_size) {
    discard();
    return std::unexpected(
        UnpackError{"Failed to load manifest from '" + manifest_path + "'",
                    "manifest.json is larger than " + std::to_string(limits.max_manifest_size) +
                        " bytes"});
  }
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
