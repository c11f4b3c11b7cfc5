#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "native/api/downloader/download_manager.h"
#include "native/api/downloader/tagging.h"

// One attempt of one download: the stream into the task's part file (resuming after what is
// there), then the finished file moved to its name and tagged.
namespace corvane::native::downloader {

enum class TransferOutcome { Completed, Paused, Cancelled };

// Bytes gathered before one write of the part file.
inline constexpr std::size_t kPartBufferBytes = 524288;
// The largest cover picture taken from the network; a larger answer leaves the file untagged
// with a cover.
inline constexpr std::uint64_t kMaxArtworkBytes = 8u * 1024u * 1024u;

// Blocking: runs on one of the runtime's blocking threads.
std::expected<TransferOutcome, std::string> transfer_download(DownloadManager& manager,
                                                              const std::string& task_id,
                                                              const DownloadTaskHandle& task,
                                                              const plugin::StreamSource& stream);

// Moves the part file to the download folder under the name of the container its bytes
// hold; answers the final path and, when the bytes could not be identified, a warning.
std::expected<std::pair<std::string, std::optional<std::string>>, std::string>
finalize_download_file(DownloadTask& task, const std::string& part_path,
                       const plugin::StreamSource& stream);

}  // namespace corvane::native::downloader
