// libFuzzer target for the download manager's state file, which is read back at every start:
// any text must read or fail with a message, and a list that reads must write back to a text
// that reads to the same list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "native/api/downloader/download_manager.h"

namespace downloader = corvane::native::downloader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tasks = downloader::parse_persisted_tasks(text);
  if (!tasks) {
    if (tasks.error().empty()) __builtin_trap();
    return 0;
  }
  const std::string written = downloader::serialize_persisted_tasks(*tasks);
  const auto reread = downloader::parse_persisted_tasks(written);
  if (!reread || downloader::serialize_persisted_tasks(*reread) != written) __builtin_trap();
  return 0;
}
