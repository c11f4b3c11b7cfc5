#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::native::downloader {

// The state of one download task. The ordinals are fixed: the task file stores the names.
enum class DownloadTaskState : std::uint32_t {
  Queued = 0,
  Resolving = 1,
  Downloading = 2,
  Paused = 3,
  Retrying = 4,
  WritingMetadata = 5,
  CompletedPendingAck = 6,
  Failed = 7,
  Cancelled = 8,
};

// The state's name in the task file, "WritingMetadata".
std::string_view download_task_state_name(DownloadTaskState state);

}  // namespace corvane::native::downloader
