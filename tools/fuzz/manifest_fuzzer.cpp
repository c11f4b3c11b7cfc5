// libFuzzer target for the plug-in manifest reader: any text must read or fail with a message,
// and a manifest that reads must go through the checks and the errors' texts without faults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "native/api/plugin/manifest.h"

namespace plugin = corvane::native::plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = plugin::read_manifest_json(text);
  if (!manifest) {
    (void)manifest.error().size();
    return 0;
  }
  if (const auto checked = plugin::validate_manifest(*manifest); !checked) {
    (void)checked.error().to_string();
    (void)checked.error().debug();
  }
  // Reading is a function of the text alone.
  if (plugin::read_manifest_json(text) != manifest) __builtin_trap();
  return 0;
}
