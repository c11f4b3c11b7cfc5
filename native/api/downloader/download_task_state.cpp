/*
 * Turns a state into its stored name by indexing the table with its ordinal; ordinals past the
 * table give "Unknown".
 */
#include "native/api/downloader/download_task_state.h"

namespace corvane::native::downloader {

std::string_view download_task_state_name(DownloadTaskState state) {
  const auto index = static_cast<std::size_t>(state);
  return index < kDownloadTaskStateNames.size() ? kDownloadTaskStateNames[index]
                                                : std::string_view("Unknown");
}

}  // namespace corvane::native::downloader
