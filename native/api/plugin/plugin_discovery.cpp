#include "native/api/plugin/plugin_discovery.h"

#include <filesystem>
#include <system_error>

#include "native/utils/text.h"

namespace corvane::native::plugin {

namespace fs = std::filesystem;

std::vector<PluginInfo> discover_plugins(const std::string& plugins_dir) {
  std::vector<PluginInfo> found;
  std::error_code ec;
  fs::directory_iterator it(plugins_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // The entry's own type: a link to a folder is a link, not a folder.
    const auto status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_directory(status)) continue;
    auto info = PluginInfo::from_directory(utils::to_utf8_lossy(it->path().native()));
    if (info) found.push_back(std::move(*info));
  }
  return found;
}

}  // namespace corvane::native::plugin
