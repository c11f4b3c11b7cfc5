/*
 * Turns a plug-in folder on disk into a PluginInfo, or into the PluginError of the first check
 * that fails. from_directory checks the folder and its two files, parses the manifest and derives
 * the kind from its type text, then passes all of it to create. create repeats the disk checks for
 * callers that arrive with a manifest of their own and adds the name, manifest-rule and kind
 * checks before it fills the record. The order of the checks decides which error a folder with
 * several faults reports.
 */
#include "native/api/plugin/plugin_info.h"

#include <filesystem>
#include <system_error>

#include "native/utils/text.h"

namespace corvane::native::plugin {

namespace fs = std::filesystem;

namespace {

// Something of any type is found under that name (a link counts when its target exists).
bool exists(const fs::path& path) {
  // With an error_code the call does not throw; a path that cannot be examined gives false and so
  // counts as absent.
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string joined(const std::string& folder, const char* name) {
  return (fs::path(folder) / name).string();
}

}  // namespace

std::expected<PluginInfo, PluginError> PluginInfo::from_directory(const std::string& path) {
  if (!exists(path)) {
    return std::unexpected(PluginError::PluginNotFound("Plugin directory does not exist: " + path));
  }
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    return std::unexpected(PluginError::InvalidConfiguration("Path is not a directory: " + path));
  }
  const std::string manifest_path = joined(path, "manifest.json");
  if (!exists(manifest_path)) {
    return std::unexpected(PluginError::ManifestParseError("manifest.json not found in: " + path));
  }
  auto manifest = parse_manifest_file(manifest_path);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const std::string wasm_path = joined(path, "plugin.wasm");
  if (!exists(wasm_path)) {
    return std::unexpected(PluginError::WasmLoadFailed("WASM file not found: " + wasm_path +
                                                       " (expected: plugin.wasm)"));
  }
  // Has to come before the return below, which moves the manifest away and leaves its type text
  // unspecified.
  const auto type = parse_plugin_type(manifest->type);
  if (!type) return std::unexpected(type.error());
  return create(std::move(*manifest), path, *type);
}

std::expected<PluginInfo, PluginError> PluginInfo::create(Manifest manifest,
                                                          std::string plugin_path,
                                                          PluginType plugin_type) {
  if (utils::is_blank(manifest.name)) {
    return std::unexpected(PluginError::InvalidConfiguration("Plugin name cannot be empty"));
  }
  if (!exists(plugin_path)) {
    return std::unexpected(
        PluginError::PluginNotFound("Plugin path does not exist: " + plugin_path));
  }
  if (auto valid = validate_manifest(manifest); !valid) return std::unexpected(valid.error());
  const std::string wasm_path = joined(plugin_path, "plugin.wasm");
  if (!exists(wasm_path)) {
    return std::unexpected(PluginError::WasmLoadFailed("WASM file not found: " + wasm_path));
  }
  const auto type = parse_plugin_type(manifest.type);
  if (!type) return std::unexpected(type.error());
  // from_directory passes the kind it parsed from this same manifest, so a mismatch comes from a
  // caller that chose the kind itself.
  if (*type != plugin_type) {
    return std::unexpected(PluginError::InvalidConfiguration("Plugin type mismatch: expected '" +
                                                             std::string(kebab_name(plugin_type)) +
                                                             "', got '" + manifest.type + "'"));
  }
  PluginInfo info;
  // Copied before the manifest is moved on the next line; the other way round the name would be
  // read from a moved-from string.
  info.name = manifest.name;
  info.manifest = std::move(manifest);
  info.plugin_path = std::move(plugin_path);
  info.plugin_type = plugin_type;
  return info;
}

std::string plugin_wasm_path(const PluginInfo& info) { return info.plugin_path + "/plugin.wasm"; }

}  // namespace corvane::native::plugin
