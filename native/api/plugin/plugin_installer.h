#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "native/api/plugin/manifest.h"
#include "native/api/plugin/plugin.h"

// Installing packed plug-ins (".cvx") into the plug-ins folder, and reading their manifest.
namespace corvane::native::plugin {

enum class PluginInstallStatus : std::uint32_t {
  installed = 0,         // no comparable installed version was there
  updated = 1,           // replaced a lower version
  downgraded = 2,        // replaced a higher version
  alreadyInstalled = 3,  // the same version was there; its files were replaced all the same
  pluginLoaded = 4,      // nothing installed: the plug-in is loaded at the moment
  failed = 5,            // nothing installed: the package was refused
};

struct PluginInstallResult {
  PluginInstallStatus status = PluginInstallStatus::installed;
  std::string plugin_id;
  std::optional<std::string> message;  // with pluginLoaded and failed only

  bool operator==(const PluginInstallResult&) const = default;
};

// The number a version text stands for: trimmed of white space, decimal digits only, within
// 64 bits.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text);

// Unpacks the package under `temp_dir`, checks it (manifest version, the user's country, with
// `load_after` whether the plug-in is loaded now, the id as a folder name), puts its
// "manifest.json", "plugin.wasm" and "plugin.wit" into "{plugins_dir}/{id}" and, with
// `load_after`, loads it through `manager`. A refused package is a result; a breakdown is an
// error text "Failed to install packed plugin: ...". The new files are made complete beside
// the plug-ins folder first and swapped in whole, so that a failed installation leaves the
// version that was installed before in place. Blocking.
std::expected<PluginInstallResult, std::string> install_packed_plugin(
    const std::string& archive_path, const std::string& plugins_dir, const std::string& temp_dir,
    bool load_after, const std::string& country_code, PluginManager& manager);

// The package's manifest, without installing anything. Blocking.
std::expected<Manifest, std::string> inspect_packed_plugin(const std::string& archive_path,
                                                           const std::string& temp_dir);

}  // namespace corvane::native::plugin
