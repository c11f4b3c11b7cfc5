#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "native/api/downloader/download_records.h"
#include "native/api/plugin/plugin.h"
#include "native/api/runtime/runtime.h"

// The download manager: the app's track downloads as tasks, kept in a state file so they
// survive a restart, reported to the app as events, at most a given number downloading at once.
namespace corvane::native::downloader {

// One task. The persisted fields come first, in the order of the state file.
struct DownloadTaskEntry {
  std::string task_id;
  plugin::Track track;
  std::string download_dir;
  std::string preferred_quality;
  std::string file_name;
  std::string target_path;
  std::string temp_path;
  DownloadTaskState state = DownloadTaskState::Queued;
  double progress = 0;
  std::uint64_t bytes_downloaded = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> message;
  std::optional<std::string> last_error;
  std::uint32_t retry_attempt = 0;
  std::optional<plugin::StreamSource> selected_stream;

  // Run-time only; read and written under the task's mutex.
  bool pause_requested = false;
  bool cancel_requested = false;
  bool delete_files_on_cancel = false;
  bool worker_active = false;

  DownloadTaskSnapshot snapshot() const;
};

// A task behind its own mutex, shared by the map, the worker and the transfer.
struct DownloadTask {
  explicit DownloadTask(DownloadTaskEntry e) : entry(std::move(e)) {}
  std::mutex mutex;
  DownloadTaskEntry entry;
};
using DownloadTaskHandle = std::shared_ptr<DownloadTask>;

// Receives the events once the app's stream is attached. A sink answers false when its
// receiver is gone (the app dropped that stream); one that answers nothing is taken to deliver
// every event. Called with the event channel locked: it must not call back into the manager.
class DownloadEventSink {
 public:
  DownloadEventSink() = default;
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, DownloadEventSink> &&
             std::invocable<F&, const DownloadManagerEvent&>)
  DownloadEventSink(F f) {  // NOLINT(google-explicit-constructor): lambdas stand for sinks
    if constexpr (std::same_as<std::invoke_result_t<F&, const DownloadManagerEvent&>, bool>) {
      deliver_ = std::move(f);
    } else {
      deliver_ = [f = std::move(f)](const DownloadManagerEvent& event) mutable {
        f(event);
        return true;
      };
    }
  }
  bool operator()(const DownloadManagerEvent& event) const { return deliver_(event); }
  explicit operator bool() const { return static_cast<bool>(deliver_); }

 private:
  std::function<bool(const DownloadManagerEvent&)> deliver_;
};

// What a transfer reports through update_task_progress.
struct ProgressUpdate {
  DownloadTaskState state = DownloadTaskState::Downloading;
  std::uint64_t bytes_downloaded = 0;
  std::optional<std::uint64_t> total_bytes;
  std::string message;
  // None leaves the stored error as it is.
  std::optional<std::string> last_error;
};

// A counting semaphore whose waiters give up no thread: a waiter is resumed through the
// callback it left, in arrival order.
class ConcurrencyLimiter : public std::enable_shared_from_this<ConcurrencyLimiter> {
 public:
  explicit ConcurrencyLimiter(std::uint32_t permits) : available_(permits) {}

  // Holds one permit until it goes away.
  class Permit {
   public:
    Permit() = default;
    explicit Permit(std::shared_ptr<ConcurrencyLimiter> owner) : owner_(std::move(owner)) {}
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
      }
      return *this;
    }
    ~Permit() { release(); }
    void release() {
      if (auto owner = std::move(owner_)) owner->release();
    }

   private:
    std::shared_ptr<ConcurrencyLimiter> owner_;
  };

  // Calls `granted` with a permit: at once when one is free, else when one is given back.
  void acquire(std::move_only_function<void(Permit)> granted);
  std::uint32_t available() const;

 private:
  void release();

  mutable std::mutex mutex_;
  std::uint32_t available_;
  std::deque<std::move_only_function<void(Permit)>> waiting_;
};

class DownloadManager {
 public:
  static constexpr std::size_t kMaxPendingEvents = 1024;

  // Creates both folders; the state file is not read until restore_tasks.
  static std::expected<DownloadManager, std::string> create(
      plugin::PluginManager plugins, const std::string& state_dir, const std::string& temp_dir,
      std::uint32_t concurrency, runtime::BridgeRuntime& runtime = runtime::force_bridge_runtime());

  // --- Operations of the app. Each writes the state file on the calling thread, so call
  // them off the runtime's workers.
  std::string enqueue_task(EnqueueDownloadRequest request);
  bool pause_task(std::string_view task_id);
  bool resume_task(std::string_view task_id);
  bool cancel_task(std::string_view task_id, bool delete_files);
  // Ends a cancelled task: removes `part_path` when given, announces the task as cancelled and
  // forgets it.
  void finish_cancelled(std::string_view task_id, const std::string& part_path);
  bool acknowledge_persisted(std::string_view task_id);
  std::vector<DownloadTaskSnapshot> get_task_snapshots() const;
  std::optional<DownloadTaskSnapshot> get_task_snapshot(std::string_view task_id) const;
  std::expected<std::vector<DownloadTaskSnapshot>, std::string> restore_tasks();
  void init_event_stream(DownloadEventSink sink);

  // --- Used by the worker and the transfer.
  DownloadTaskHandle find_task(std::string_view task_id) const;
  void set_task_state(std::string_view task_id, DownloadTaskState state, std::string message,
                      std::optional<std::string> last_error);
  void update_task_progress(std::string_view task_id, ProgressUpdate update);
  void fail_task(std::string_view task_id, std::string error);
  bool remove_task(std::string_view task_id);
  void persist_tasks() const;
  void emit_event(DownloadManagerEvent event) const;
  void spawn_worker(std::string_view task_id);

  plugin::PluginManager& plugins() const { return shared_->plugins; }
  runtime::BridgeRuntime& runtime() const { return *shared_->runtime; }
  ConcurrencyLimiter& limiter() const { return *shared_->limiter; }
  const std::string& temp_dir() const { return shared_->temp_dir; }
  const std::string& state_file() const { return shared_->state_file; }

  // The pause before retry n is 2^n of this unit (one second; tests shorten it).
  std::chrono::milliseconds retry_delay_unit() const;
  void set_retry_delay_unit(std::chrono::milliseconds unit);

 private:
  struct Shared {
    explicit Shared(plugin::PluginManager p) : plugins(std::move(p)) {}
    plugin::PluginManager plugins;
    runtime::BridgeRuntime* runtime = nullptr;
    std::string state_dir;
    std::string temp_dir;
    std::string state_file;

    mutable std::shared_mutex map_mutex;
    std::unordered_map<std::string, DownloadTaskHandle> tasks;

    mutable std::mutex event_mutex;
    std::deque<DownloadManagerEvent> pending_events;
    DownloadEventSink sink;

    // Makes each write of the state file reflect the map as it was when that write began,
    // and keeps the temporary file of two writers apart.
    mutable std::mutex persist_mutex;

    std::shared_ptr<ConcurrencyLimiter> limiter;
    std::atomic<std::int64_t> retry_delay_unit_ms{1000};
  };

  explicit DownloadManager(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void emit_snapshot(std::string_view task_id) const;

  std::shared_ptr<Shared> shared_;
};

// The state file's array, two spaces of indentation; the entries' run-time fields are left out.
std::string serialize_persisted_tasks(const std::vector<DownloadTaskEntry>& tasks);
// Reads the state file's array; the error is the reader's message with its place in the text.
std::expected<std::vector<DownloadTaskEntry>, std::string> parse_persisted_tasks(
    std::string_view text);

}  // namespace corvane::native::downloader
