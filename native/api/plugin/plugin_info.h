#pragma once

#include <expected>
#include <string>

#include "native/api/plugin/manifest.h"
#include "native/api/plugin/plugin_error.h"
#include "native/api/plugin/plugin_type.h"

namespace corvane::native::plugin {

// One installed plug-in: a snapshot of its folder at the time it was read. The plug-in's id is
// its manifest's id; the folder's name plays no part.
struct PluginInfo {
  Manifest manifest;
  std::string name;         // the manifest's name as written
  std::string plugin_path;  // the plug-in's folder
  PluginType plugin_type = PluginType::ContentResolver;

  // The checks of one plug-in folder: it exists, is a folder, holds a valid "manifest.json" and
  // "plugin.wasm", and the manifest names a known kind. Blocking (reads the disk).
  static std::expected<PluginInfo, PluginError> from_directory(const std::string& path);

  // Builds the record after checking it against the disk and the manifest rules, so that no
  // caller can make one for a folder that discovery would not list. Blocking.
  static std::expected<PluginInfo, PluginError> create(Manifest manifest, std::string plugin_path,
                                                       PluginType plugin_type);

  bool operator==(const PluginInfo&) const = default;
};

// plugin_path followed by "/plugin.wasm"; does not look at the disk.
std::string plugin_wasm_path(const PluginInfo& info);

}  // namespace corvane::native::plugin
