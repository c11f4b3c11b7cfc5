#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "native/api/downloader/download_manager.h"

// The worker of one download task: waits for a permit, finds a stream, runs the transfer and
// retries it with growing pauses.
namespace corvane::native::downloader {

// Starts the worker on the manager's runtime; nobody waits for it.
void start_download_worker(DownloadManager manager, std::string task_id);

// One stream for the task's track: the stored one while it is usable, else one chosen from
// the plug-in's answer (or the track's own address) by the preferred quality. Stores the
// choice, and the file name and target path when they are not set yet. Blocking.
std::expected<plugin::StreamSource, std::string> resolve_stream(DownloadManager& manager,
                                                                DownloadTask& task);

// The stream of `streams` that the preference picks; none when none is usable.
std::optional<plugin::StreamSource> choose_stream(const std::vector<plugin::StreamSource>& streams,
                                                  std::string_view preferred_quality);

}  // namespace corvane::native::downloader
