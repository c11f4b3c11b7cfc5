#pragma once

#include <array>
#include <cstdint>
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

// The states' names in the task file, by ordinal.
inline constexpr std::array<std::string_view, 9> kDownloadTaskStateNames = {
    "Queued",          "Resolving",           "Downloading", "Paused",   "Retrying",
    "WritingMetadata", "CompletedPendingAck", "Failed",      "Cancelled"};

// The state's name in the task file, "WritingMetadata".
std::string_view download_task_state_name(DownloadTaskState state);

}  // namespace corvane::native::downloader
