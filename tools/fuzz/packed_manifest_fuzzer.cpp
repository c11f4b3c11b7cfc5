// libFuzzer target for the app's own reader of a package's manifest, which runs before the
// native installer sees the package: any bytes must give a manifest or a reason, within the
// bounds, and never hold more of the manifest than its bound.
//
// The first input byte chooses how the rest is used: even, the rest is the package as it is;
// odd, the rest is a tar stream that is compressed here first, so that mutations reach the tar
// reader and the entry checks behind the decoder.
#include <unistd.h>
#include <zstd.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/services/plugin/packed_manifest.h"

namespace fs = std::filesystem;
namespace plugins = corvane::app::plugins;

namespace {

// Small bounds, so that one input cannot run for long.
constexpr corvane::packed::Limits kLimits{.max_entry_size = 1u << 20,
                                          .max_total_size = 4u << 20,
                                          .max_entries = 256,
                                          .max_stream_size = 8u << 20,
                                          .max_manifest_size = 64u << 10};

const fs::path& packagePath() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "manifest-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern) / "input.cvx";
  }();
  return path;
}

std::string packageBytes(const std::uint8_t* data, std::size_t size) {
  const auto* rest = reinterpret_cast<const char*>(data + 1);
  if ((data[0] & 1) == 0) return std::string(rest, size - 1);
  std::string compressed(ZSTD_compressBound(size - 1), '\0');
  const std::size_t written = ZSTD_compress(compressed.data(), compressed.size(), rest, size - 1, 1);
  if (ZSTD_isError(written)) std::abort();
  compressed.resize(written);
  return compressed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  {
    std::ofstream file(packagePath(), std::ios::binary | std::ios::trunc);
    const std::string bytes = packageBytes(data, size);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto manifest =
      plugins::readPackedManifest(QString::fromStdString(packagePath().string()), kLimits);
  if (manifest) {
    if (manifest->id.isNull()) __builtin_trap();
    for (const QString& code : manifest->countryAllowlist) {
      if (code.size() != 2) __builtin_trap();
    }
  } else if (manifest.error().message.isEmpty()) {
    __builtin_trap();
  }
  return 0;
}
