// libFuzzer target for the app's own reader of a package's manifest, which runs before the
// native installer sees the package: any bytes must give a manifest or a reason, within the
// bounds, and never hold more of the manifest than its bound.
//
// The input is read as tools/fuzz/package_input.h says.
#include <unistd.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/services/plugin/packed_manifest.h"
#include "tools/fuzz/package_input.h"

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
