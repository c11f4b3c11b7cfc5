#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bridge/packed_archive.h"
#include "native/api/plugin/manifest.h"

// Packed plug-ins (".cvx": a zstd-compressed tar archive) and their temporary unpack folders.
// Packages are untrusted downloads: one that holds anything but files and folders below its
// root (a link, a device, a rooted path or one that leads out) is refused whole, as is one past
// the size limits, and nothing is written outside the unpack folder. All functions block; run
// them on the blocking pool.
namespace corvane::native::plugin {

// An unpacking failure: `message` is what callers show; `cause` the text of the error it
// wraps (why the package was refused, a system error, the decoder's or tar reader's text, a
// manifest error), if any.
struct UnpackError {
  std::string message;
  std::string cause;

  // "message: cause".
  std::string to_string() const { return cause.empty() ? message : message + ": " + cause; }
};

// Bounds that keep a hostile package from filling the disk or running the decoder forever;
// the app checks a package's manifest within the same bounds before it asks for an install.
using UnpackLimits = packed::Limits;

struct UnpackedPlugin {
  std::string unpack_dir;  // "{output_dir}/plugin_temp_{nanoseconds since 1970}"
  Manifest manifest;
};

// Unpacks a ".cvx" file into a fresh folder under `output_dir` and reads its "manifest.json".
// On failure the fresh folder is removed again.
std::expected<UnpackedPlugin, UnpackError> unpack_plugin_archive(const std::string& archive_path,
                                                                 const std::string& output_dir,
                                                                 const UnpackLimits& limits = {});

// Checks the paths (and the extension, when one is expected, e.g. "cvx"), creates `output_dir`
// and extracts the archive into it.
std::expected<void, UnpackError> unpack_archive(
    const std::string& archive_path, const std::string& output_dir,
    const std::optional<std::string>& expected_extension, const UnpackLimits& limits = {});

// The extraction alone, into an existing `output_dir`. Entries written before a failure stay.
std::expected<void, UnpackError> unpack_archive_blocking(const std::string& archive_path,
                                                         const std::string& output_dir,
                                                         const UnpackLimits& limits = {});

// Removes the folder with everything in it; failures are dropped.
void remove_unpack_dir(const std::string& path);

// The paths of the entries of `folder` whose extension is exactly "cvx", in listing order.
// Fails with "Failed to scan directory: ...".
std::expected<std::vector<std::string>, std::string> scan_packed_plugins(const std::string& folder);

// The text after the last "." of the path's final name, or none (no dot, or only a leading one).
std::optional<std::string> path_extension(const std::string& path);

}  // namespace corvane::native::plugin
