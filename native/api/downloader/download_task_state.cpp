#include "native/api/downloader/download_task_state.h"

#include <array>

namespace corvane::native::downloader {

std::string_view download_task_state_name(DownloadTaskState state) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "Queued",          "Resolving",           "Downloading", "Paused",   "Retrying",
      "WritingMetadata", "CompletedPendingAck", "Failed",      "Cancelled"};
  const auto index = static_cast<std::size_t>(state);
  return index < kNames.size() ? kNames[index] : std::string_view("Unknown");
}

}  // namespace corvane::native::downloader
