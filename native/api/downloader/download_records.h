/*
 * Plain value types that pass downloads between the manager and the app. A request brings in the
 * track, folder and quality for a new task; a snapshot carries part of a task's stored fields back
 * out; an event wraps a snapshot, a bare task id or two counts. Everything is held by value, so a
 * record stays as it was when the task behind it moves on.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "native/api/downloader/download_task_state.h"
#include "native/api/plugin/models.h"

// The download records the app sees, in their wire order.
namespace corvane::native::downloader {

struct DownloadTaskSnapshot {
  std::string task_id;
  plugin::Track track;
  std::string file_name;
  std::string target_path;
  std::string temp_path;
  DownloadTaskState state = DownloadTaskState::Queued;
  double progress = 0;
  std::uint64_t bytes_downloaded = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> message;
  std::optional<std::string> last_error;

  bool operator==(const DownloadTaskSnapshot&) const = default;
};

struct EnqueueDownloadRequest {
  plugin::Track track;
  std::string download_dir;
  std::string preferred_quality;

  bool operator==(const EnqueueDownloadRequest&) const = default;
};

// A base of its own, so the variant can list these types before the event is complete and callers
// can still write DownloadManagerEvent::TaskUpdated.
struct DownloadManagerEventCases {
  struct TaskUpdated {
    DownloadTaskSnapshot value;
    bool operator==(const TaskUpdated&) const = default;
  };
  struct TaskCompletedPendingAck {
    DownloadTaskSnapshot value;
    bool operator==(const TaskCompletedPendingAck&) const = default;
  };
  struct TaskRemoved {
    std::string task_id;
    bool operator==(const TaskRemoved&) const = default;
  };
  struct RecoverySummary {
    std::uint32_t restored = 0;
    std::uint32_t cleaned = 0;
    bool operator==(const RecoverySummary&) const = default;
  };
};

// The alternative index of an event is its wire tag.
struct DownloadManagerEvent : DownloadManagerEventCases,
                              std::variant<DownloadManagerEventCases::TaskUpdated,
                                           DownloadManagerEventCases::TaskCompletedPendingAck,
                                           DownloadManagerEventCases::TaskRemoved,
                                           DownloadManagerEventCases::RecoverySummary> {
  using Base = variant;
  using Base::Base;
  // Both casts are needed: without them the comparison would choose this same operator and recurse
  // without end.
  bool operator==(const DownloadManagerEvent& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

}  // namespace corvane::native::downloader
