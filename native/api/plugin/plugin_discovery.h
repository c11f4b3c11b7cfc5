#pragma once

#include <string>
#include <vector>

#include "native/api/plugin/plugin_info.h"

namespace corvane::native::plugin {

// Every valid plug-in folder directly inside `plugins_dir`, in the order the file system lists
// them. Files, symbolic links (also links to folders) and folders that fail the checks of
// PluginInfo::from_directory are left out silently; a folder that cannot be listed gives an
// empty list. Reads the disk on every call (blocking; run it on the blocking pool).
std::vector<PluginInfo> discover_plugins(const std::string& plugins_dir);

}  // namespace corvane::native::plugin
