// libFuzzer target for the plug-in package unpacker. Packages are untrusted downloads, so any
// bytes must either unpack or fail with a message, and whatever unpacks must stay inside its
// unpack folder as plain files and folders within the size limits.
//
// The input is read as tools/fuzz/package_input.h says.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "native/api/plugin/plugin_unpacker.h"
#include "tools/fuzz/package_input.h"

namespace fs = std::filesystem;
namespace plugin = corvane::native::plugin;

namespace {

// Small bounds, so that one input cannot fill the disk or run for long.
constexpr plugin::UnpackLimits kLimits{.max_entry_size = 1u << 20,
                                       .max_total_size = 4u << 20,
                                       .max_entries = 256,
                                       .max_stream_size = 8u << 20};

const fs::path& workFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "unpacker-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

// Everything below the unpack folder is a plain file or folder inside it, within the limits.
void checkUnpacked(const fs::path& folder) {
  const fs::path root = fs::canonical(folder);
  std::uintmax_t total = 0;
  std::uintmax_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto status = it->symlink_status();
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) __builtin_trap();
    const fs::path real = fs::canonical(it->path());
    const auto [end, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (end != root.end()) __builtin_trap();
    if (fs::is_regular_file(status)) {
      const auto size = fs::file_size(it->path());
      if (size > kLimits.max_entry_size) __builtin_trap();
      total += size;
    }
    ++entries;
  }
  if (total > kLimits.max_total_size || entries > kLimits.max_entries) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path archive = workFolder() / "input.cvx";
  const fs::path output = workFolder() / "out";
  {
    std::ofstream file(archive, std::ios::binary | std::ios::trunc);
    const std::string bytes = packageBytes(data, size);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto unpacked = plugin::unpack_plugin_archive(archive.string(), output.string(), kLimits);
  if (unpacked) {
    checkUnpacked(unpacked->unpack_dir);
    plugin::remove_unpack_dir(unpacked->unpack_dir);
  } else if (unpacked.error().message.empty()) {
    __builtin_trap();
  }
  // A failure must not leave its fresh folder behind.
  std::error_code ec;
  if (fs::exists(output, ec) && !fs::is_empty(output, ec)) __builtin_trap();
  return 0;
}
