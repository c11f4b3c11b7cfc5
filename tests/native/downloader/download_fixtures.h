#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/api/downloader/download_manager.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::downloader::testing {

// Every event the manager sends, and a way to wait for one.
class EventLog {
 public:
  DownloadEventSink sink() {
    return [this](const DownloadManagerEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }

  std::vector<DownloadManagerEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until some event satisfies `match` and answers the first that does. The limit only
  // keeps a broken build from hanging; nothing here measures time.
  std::optional<DownloadManagerEvent> wait_for(
      const std::function<bool(const DownloadManagerEvent&)>& match) {
    std::unique_lock lock(mutex_);
    std::optional<DownloadManagerEvent> found;
    const bool ok = changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& e : events_) {
        if (match(e)) {
          found = e;
          return true;
        }
      }
      return false;
    });
    if (!ok) {
      std::string seen;
      for (const auto& e : events_) {
        if (const DownloadTaskSnapshot* s = snapshot_of(e)) {
          seen += "\n  " + s->task_id + ": " + s->message.value_or("-") + " / " +
                  s->last_error.value_or("-");
        }
      }
      ADD_FAILURE() << "the awaited event did not come; updates:" << seen;
    }
    return found;
  }

  // The first update of the task in `state`.
  std::optional<DownloadTaskSnapshot> wait_for_state(const std::string& task_id,
                                                     DownloadTaskState state) {
    auto event = wait_for([&](const DownloadManagerEvent& e) {
      const DownloadTaskSnapshot* s = snapshot_of(e);
      return s && s->task_id == task_id && s->state == state;
    });
    if (!event) return std::nullopt;
    return *snapshot_of(*event);
  }

  std::vector<std::string> messages_of(const std::string& task_id) const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      const DownloadTaskSnapshot* s = snapshot_of(e);
      if (s && s->task_id == task_id && s->message && (out.empty() || out.back() != *s->message)) {
        out.push_back(*s->message);
      }
    }
    return out;
  }

  static const DownloadTaskSnapshot* snapshot_of(const DownloadManagerEvent& e) {
    if (auto* u = std::get_if<DownloadManagerEvent::TaskUpdated>(&e)) return &u->value;
    if (auto* c = std::get_if<DownloadManagerEvent::TaskCompletedPendingAck>(&e)) return &c->value;
    return nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DownloadManagerEvent> events_;
};

inline plugin::Track direct_track(std::string id, std::string title, std::string url) {
  plugin::Track t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.artists.emplace_back();
  t.artists.back().id = "ar";
  t.artists.back().name = "Artist";
  t.url = std::move(url);
  return t;
}

// A manager over fresh folders, its events logged from the start.
struct ManagerFixture {
  explicit ManagerFixture(std::uint32_t concurrency = 2)
      : manager(*DownloadManager::create(plugin::PluginManager("unused-plugins"),
                                         (dir / "state").string(), (dir / "temp").string(),
                                         concurrency)) {
    manager.set_retry_delay_unit(std::chrono::milliseconds(1));
    std::filesystem::create_directories(dir / "music");
    manager.init_event_stream(log.sink());
  }

  // Workers that outlive the test must not reach the log.
  ~ManagerFixture() {
    manager.init_event_stream([](const DownloadManagerEvent&) {});
  }

  std::string downloads() const { return (dir / "music").string(); }

  corvane::testing::TempDir dir;
  EventLog log;
  DownloadManager manager;
};

}  // namespace corvane::native::downloader::testing
