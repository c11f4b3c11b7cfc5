/*
 * Keeps the download tasks as a map in memory, a state file written from that map and a stream of
 * events to the app. A change is usually made to one entry under its task mutex, then saved by
 * persist_tasks and announced by emit_snapshot; the task mutex must be free by then, because both
 * lock it again. Locks nest in the order persist_mutex, map_mutex, task mutex. Pausing, and
 * cancelling a running task, only set flags for the worker, and restore_tasks rebuilds the map
 * from the state file and the files found on disk.
 */
#include "native/api/downloader/download_manager.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "native/api/downloader/resolver.h"
#include "native/api/downloader/utils.h"
#include "native/utils/json_reader.h"

namespace corvane::native::downloader {
namespace {

namespace fs = std::filesystem;
using utils::Json;

// Joins the time in milliseconds to 32 random bits in hex, so tasks made in the same millisecond
// still get different ids in practice. At 1700000000000 ms with a random value of 42 the id is
// dl-1700000000000-0000002a.
std::string new_task_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // One generator per thread, so drawing a number needs no lock.
  thread_local std::mt19937 random{std::random_device{}()};
  // Eight hex digits and the terminating zero.
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return "dl-" + std::to_string(ms > 0 ? ms : 0) + "-" + suffix;
}

// An empty path, a directory and a path that cannot be examined all count as no file; nothing is
// thrown.
bool is_existing_file(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whatever the caller gets back is a copy: the entry may change as soon as its lock goes.
DownloadTaskEntry persisted_copy(const DownloadTaskEntry& e) {
  // worker_active and the pause, cancel and delete flags are left at their defaults, since they
  // describe a running worker and not the saved task. A new field that should be saved has to be
  // copied here too.
  DownloadTaskEntry out;
  out.task_id = e.task_id;
  out.track = e.track;
  out.download_dir = e.download_dir;
  out.preferred_quality = e.preferred_quality;
  out.file_name = e.file_name;
  out.target_path = e.target_path;
  out.temp_path = e.temp_path;
  out.state = e.state;
  out.progress = e.progress;
  out.bytes_downloaded = e.bytes_downloaded;
  out.total_bytes = e.total_bytes;
  out.message = e.message;
  out.last_error = e.last_error;
  out.retry_attempt = e.retry_attempt;
  out.selected_stream = e.selected_stream;
  return out;
}

}  // namespace

// The values are matched by position, so their order has to follow the members of
// DownloadTaskSnapshot. For an entry already in the map, the caller holds the task's mutex.
DownloadTaskSnapshot DownloadTaskEntry::snapshot() const {
  return DownloadTaskSnapshot{task_id,     track,   file_name, target_path,
                              temp_path,   state,   progress,  bytes_downloaded,
                              total_bytes, message, last_error};
}

// --- limiter ---------------------------------------------------------------------------------

void ConcurrencyLimiter::acquire(std::move_only_function<void(Permit)> granted) {
  {
    std::lock_guard lock(mutex_);
    // A newcomer also queues when others are waiting, so permits are granted in order of arrival.
    if (available_ == 0 || !waiting_.empty()) {
      waiting_.push_back(std::move(granted));
      return;
    }
    --available_;
  }
  // Called after the lock is gone, so the callback may use the limiter itself. A free permit runs
  // it on the caller's thread; a queued callback runs later, on the thread that releases a permit.
  granted(Permit(shared_from_this()));
}

void ConcurrencyLimiter::release() {
  std::move_only_function<void(Permit)> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      // The count rises only when nobody waits. With one permit, A running and B queued, A's
      // release starts B and available_ stays 0.
      ++available_;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  // The permit passes straight to the next waiter.
  next(Permit(shared_from_this()));
}

std::uint32_t ConcurrencyLimiter::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

// --- the manager -----------------------------------------------------------------------------

std::expected<DownloadManager, std::string> DownloadManager::create(
    plugin::PluginManager plugins, const std::string& state_dir, const std::string& temp_dir,
    std::uint32_t concurrency, runtime::BridgeRuntime& runtime) {
  std::error_code ec;
  // Directories that already exist are not an error.
  fs::create_directories(state_dir, ec);
  if (ec) return std::unexpected("Failed to create download state dir: " + ec.message());
  fs::create_directories(temp_dir, ec);
  if (ec) return std::unexpected("Failed to create download temp dir: " + ec.message());
  auto shared = std::make_shared<Shared>(std::move(plugins));
  shared->runtime = &runtime;
  shared->state_dir = state_dir;
  shared->temp_dir = temp_dir;
  shared->state_file = (fs::path(state_dir) / "downloads_state.json").string();
  // A concurrency of 0 would leave every task waiting forever, so at least one permit exists. The
  // limiter has to be owned by a shared_ptr, because it calls shared_from_this for each permit.
  shared->limiter = std::make_shared<ConcurrencyLimiter>(std::max<std::uint32_t>(concurrency, 1));
  return DownloadManager(std::move(shared));
}

std::chrono::milliseconds DownloadManager::retry_delay_unit() const {
  return std::chrono::milliseconds(shared_->retry_delay_unit_ms.load());
}

void DownloadManager::set_retry_delay_unit(std::chrono::milliseconds unit) {
  shared_->retry_delay_unit_ms.store(unit.count());
}

// The map lock ends with this call, but the returned handle shares ownership, so the task stays
// valid even if it is removed from the map meanwhile. Null means that the id is unknown.
DownloadTaskHandle DownloadManager::find_task(std::string_view task_id) const {
  std::shared_lock lock(shared_->map_mutex);
  auto it = shared_->tasks.find(std::string(task_id));
  return it == shared_->tasks.end() ? nullptr : it->second;
}

std::optional<DownloadTaskSnapshot> DownloadManager::get_task_snapshot(
    std::string_view task_id) const {
  auto task = find_task(task_id);
  if (!task) return std::nullopt;
  std::lock_guard lock(task->mutex);
  return task->entry.snapshot();
}

std::vector<DownloadTaskSnapshot> DownloadManager::get_task_snapshots() const {
  std::vector<DownloadTaskSnapshot> out;
  // Held for the whole walk so that no task is added or removed; the tasks themselves are locked
  // one at a time.
  std::shared_lock map_lock(shared_->map_mutex);
  out.reserve(shared_->tasks.size());
  for (const auto& [id, task] : shared_->tasks) {
    std::lock_guard lock(task->mutex);
    out.push_back(task->entry.snapshot());
  }
  return out;
}

void DownloadManager::emit_snapshot(std::string_view task_id) const {
  // A task that has been removed in the meantime produces no event.
  if (auto snapshot = get_task_snapshot(task_id)) {
    emit_event(DownloadManagerEvent::TaskUpdated{std::move(*snapshot)});
  }
}

std::string DownloadManager::enqueue_task(EnqueueDownloadRequest request) {
  DownloadTaskEntry entry;
  entry.task_id = new_task_id();
  entry.track = std::move(request.track);
  entry.download_dir = std::move(request.download_dir);
  entry.preferred_quality = normalize_quality_label(request.preferred_quality);
  entry.temp_path = (fs::path(shared_->temp_dir) / (entry.task_id + ".part")).string();
  entry.state = DownloadTaskState::Queued;
  entry.message = "Queued";
  // Copied now, because the entry is moved into the map below.
  const std::string id = entry.task_id;
  {
    std::unique_lock lock(shared_->map_mutex);
    shared_->tasks.insert_or_assign(id, std::make_shared<DownloadTask>(std::move(entry)));
  }
  // The task must be in the map before these three steps, as each of them looks there. The Queued
  // event goes out before the worker starts and can report anything newer.
  persist_tasks();
  emit_snapshot(id);
  spawn_worker(id);
  return id;
}

void DownloadManager::spawn_worker(std::string_view task_id) {
  auto task = find_task(task_id);
  if (!task) return;
  {
    std::lock_guard lock(task->mutex);
    // Testing and setting the flag under one lock keeps a task to a single worker, even when two
    // calls arrive together.
    if (task->entry.worker_active) return;
    task->entry.worker_active = true;
    task->entry.pause_requested = false;
    task->entry.cancel_requested = false;
  }
  start_download_worker(*this, std::string(task_id));
}

bool DownloadManager::pause_task(std::string_view task_id) {
  auto task = find_task(task_id);
  if (!task) return false;
  std::lock_guard lock(task->mutex);
  // Only a request: the state does not change here, and true means that the task exists, not that
  // it has paused.
  task->entry.pause_requested = true;
  return true;
}

bool DownloadManager::cancel_task(std::string_view task_id, bool delete_files) {
  auto task = find_task(task_id);
  if (!task) return false;
  std::string temp_path;
  {
    std::lock_guard lock(task->mutex);
    const DownloadTaskState s = task->entry.state;
    // A file being tagged or waiting for the app is finished: it is past cancelling, and an
    // answer of true would promise what cannot happen.
    if (s == DownloadTaskState::WritingMetadata || s == DownloadTaskState::CompletedPendingAck ||
        s == DownloadTaskState::Cancelled) {
      return false;
    }
    task->entry.cancel_requested = true;
    task->entry.delete_files_on_cancel = delete_files;
    // The worker ends the task as cancelled at its next check.
    if (task->entry.worker_active) return true;
    temp_path = task->entry.temp_path;
  }
  // With no active worker, nobody else would end the task, so it is done here. The block above has
  // released the task mutex, which finish_cancelled needs. An empty path keeps the part file.
  finish_cancelled(task_id, delete_files ? temp_path : std::string());
  return true;
}

void DownloadManager::finish_cancelled(std::string_view task_id, const std::string& part_path) {
  // Only the task's own part file: whatever sits at the final name may be an earlier download
  // of the same track, which a cancel must never touch.
  if (!part_path.empty()) (void)remove_file_if_exists(part_path);
  // The state is set while the entry still exists, so the app receives the Cancelled update first
  // and the removal after it.
  set_task_state(task_id, DownloadTaskState::Cancelled, "Cancelled", std::nullopt);
  remove_task(task_id);
}

bool DownloadManager::resume_task(std::string_view task_id) {
  auto task = find_task(task_id);
  if (!task) return false;
  {
    std::lock_guard lock(task->mutex);
    const DownloadTaskState s = task->entry.state;
    // Only a task at rest can be resumed. Queued is included because restore_tasks can bring back
    // queued tasks without starting a worker.
    if (s != DownloadTaskState::Queued && s != DownloadTaskState::Paused &&
        s != DownloadTaskState::Failed) {
      return false;
    }
    // Cleared here as well as in spawn_worker, which returns before clearing them if a worker is
    // still active.
    task->entry.pause_requested = false;
    task->entry.cancel_requested = false;
    task->entry.delete_files_on_cancel = false;
    task->entry.state = DownloadTaskState::Queued;
    task->entry.message = "Queued";
    task->entry.last_error.reset();
  }
  persist_tasks();
  emit_snapshot(task_id);
  spawn_worker(task_id);
  return true;
}

bool DownloadManager::acknowledge_persisted(std::string_view task_id) {
  return remove_task(task_id);
}

bool DownloadManager::remove_task(std::string_view task_id) {
  {
    std::unique_lock lock(shared_->map_mutex);
    // Removing an unknown id, or the same id twice, returns false without a save or an event.
    if (shared_->tasks.erase(std::string(task_id)) == 0) return false;
  }
  persist_tasks();
  emit_event(DownloadManagerEvent::TaskRemoved{std::string(task_id)});
  return true;
}

void DownloadManager::set_task_state(std::string_view task_id, DownloadTaskState state,
                                     std::string message, std::optional<std::string> last_error) {
  if (auto task = find_task(task_id)) {
    std::lock_guard lock(task->mutex);
    task->entry.state = state;
    task->entry.message = std::move(message);
    // Replaces the old error even with nothing, so passing nullopt clears it.
    // update_task_progress, in contrast, keeps the old error unless it is given a new one.
    task->entry.last_error = std::move(last_error);
  }
  persist_tasks();
  emit_snapshot(task_id);
}

void DownloadManager::fail_task(std::string_view task_id, std::string error) {
  set_task_state(task_id, DownloadTaskState::Failed, "Download failed", std::move(error));
}

void DownloadManager::update_task_progress(std::string_view task_id, ProgressUpdate update) {
  const DownloadTaskState state = update.state;
  if (auto task = find_task(task_id)) {
    std::lock_guard lock(task->mutex);
    DownloadTaskEntry& e = task->entry;
    e.state = state;
    e.bytes_downloaded = update.bytes_downloaded;
    e.total_bytes = update.total_bytes;
    // 30 of 120 bytes gives 0.25, and 130 of 120 is held at 1.0. With a missing or zero total no
    // ratio exists, so progress is 0.0 until the task is complete and 1.0 then.
    if (update.total_bytes && *update.total_bytes != 0) {
      e.progress = std::min(1.0, static_cast<double>(update.bytes_downloaded) /
                                     static_cast<double>(*update.total_bytes));
    } else {
      e.progress = state == DownloadTaskState::CompletedPendingAck ? 1.0 : 0.0;
    }
    e.message = std::move(update.message);
    if (update.last_error) e.last_error = std::move(update.last_error);
  }
  // Progress ticks are not worth a rewrite of the state file.
  if (state != DownloadTaskState::Downloading) persist_tasks();
  // No TaskUpdated is sent for a completed task; restore_tasks likewise reports that state with
  // its own event, TaskCompletedPendingAck.
  if (state != DownloadTaskState::CompletedPendingAck) emit_snapshot(task_id);
}

void DownloadManager::persist_tasks() const {
  // Held from the copying to the rename, so two saves cannot write the same temporary file and an
  // older copy cannot replace a newer one.
  std::lock_guard persist_lock(shared_->persist_mutex);
  std::vector<DownloadTaskEntry> copies;
  {
    // The map is locked only while copying, so slow disk work does not hold up other users of the
    // tasks.
    std::shared_lock map_lock(shared_->map_mutex);
    copies.reserve(shared_->tasks.size());
    for (const auto& [id, task] : shared_->tasks) {
      std::lock_guard lock(task->mutex);
      copies.push_back(persisted_copy(task->entry));
    }
  }
  std::string text;
  try {
    text = serialize_persisted_tasks(copies);
  } catch (const std::exception&) {
    return;  // a text that is not UTF-8; the previous file stays
  }
  fs::path target(shared_->state_file);
  fs::path temporary = target;
  // downloads_state.json is written as downloads_state.tmp first and then renamed over the old
  // file. If writing fails partway, the previous state file is still whole.
  temporary.replace_extension("tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) return;
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
}

void DownloadManager::emit_event(DownloadManagerEvent event) const {
  // Released after the lock: releasing the app's end of a stream posts its close.
  DownloadEventSink gone;
  std::lock_guard lock(shared_->event_mutex);
  if (shared_->sink) {
    // The sink runs under event_mutex, so events reach it one at a time and in order. False means
    // that it no longer accepts any.
    if (shared_->sink(event)) return;
    // The app dropped this stream: the event waits for the stream it attaches next.
    gone = std::exchange(shared_->sink, {});
  }
  // When the queue is full the oldest event is dropped, so the newest ones survive.
  if (shared_->pending_events.size() >= kMaxPendingEvents) shared_->pending_events.pop_front();
  shared_->pending_events.push_back(std::move(event));
}

void DownloadManager::init_event_stream(DownloadEventSink sink) {
  // Both are declared before the lock and are therefore destroyed after it is released, for the
  // same reason as in emit_event.
  DownloadEventSink previous;
  DownloadEventSink gone;
  std::lock_guard lock(shared_->event_mutex);
  previous = std::exchange(shared_->sink, std::move(sink));
  auto& pending = shared_->pending_events;
  while (!pending.empty()) {
    if (!shared_->sink(pending.front())) {
      gone = std::exchange(shared_->sink, {});
      return;
    }
    // Removed only after the sink has accepted it. If the sink refuses, the event stays at the
    // front and the next stream starts with it.
    pending.pop_front();
  }
}

std::expected<std::vector<DownloadTaskSnapshot>, std::string> DownloadManager::restore_tasks() {
  std::error_code ec;
  if (!fs::exists(shared_->state_file, ec)) {
    // With no state file there is nothing to restore, but the app still gets its summary, with
    // zero counts.
    emit_event(DownloadManagerEvent::RecoverySummary{0, 0});
    return std::vector<DownloadTaskSnapshot>{};
  }
  std::string text;
  {
    std::ifstream in(shared_->state_file, std::ios::binary);
    if (!in) {
      return std::unexpected("Failed to read download manifest: " +
                             std::error_code(errno, std::generic_category()).message());
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
      return std::unexpected("Failed to read download manifest: " +
                             std::error_code(errno, std::generic_category()).message());
    }
    text = std::move(buffer).str();
  }
  auto parsed = parse_persisted_tasks(text);
  if (!parsed) return std::unexpected("Corrupt download manifest: " + parsed.error());

  std::uint32_t restored = 0;
  std::uint32_t cleaned = 0;
  std::set<std::string> seen;
  std::vector<DownloadTaskEntry> kept;
  for (DownloadTaskEntry& e : *parsed) {
    // If an id appears twice, the first entry wins.
    if (!seen.insert(e.task_id).second) continue;
    const bool target = is_existing_file(e.target_path);
    const bool part = is_existing_file(e.temp_path);
    // Used when a part file exists without the final file: the task waits for resume_task and is
    // not started by itself.
    auto paused_after_restart = [&] {
      e.state = DownloadTaskState::Paused;
      e.message = "Paused after restart";
      ++restored;
    };
    switch (e.state) {
      case DownloadTaskState::CompletedPendingAck:
        // The finished file is still there, so the entry is kept as it is, still waiting for the
        // app's acknowledgement.
        if (target) {
        } else if (part) {
          paused_after_restart();
        } else {
          // Neither file is left, so there is nothing to hand over or continue, and the entry is
          // dropped.
          ++cleaned;
          continue;
        }
        break;
      default:
        if (e.state == DownloadTaskState::Cancelled && !target && !part) {
          ++cleaned;
          continue;
        }
        if (part && !target) {
          paused_after_restart();
        } else if (target) {
          // The final file outweighs the saved state: a task saved as Downloading whose target
          // exists comes back as complete, even if a part file is there too.
          e.state = DownloadTaskState::CompletedPendingAck;
          e.progress = 1.0;
          e.message = "Ready to finalize";
        } else if (e.state == DownloadTaskState::Resolving ||
                   e.state == DownloadTaskState::Downloading ||
                   e.state == DownloadTaskState::Retrying ||
                   e.state == DownloadTaskState::WritingMetadata) {
          // The task was in progress but has left no file. Queued, Paused and Failed entries
          // without files fall through and keep their state, so they can still be resumed.
          e.state = DownloadTaskState::Failed;
          e.message = "Partial data was lost after restart";
          e.last_error = "Download could not be recovered";
        }
        break;
    }
    kept.push_back(std::move(e));
  }

  std::vector<DownloadTaskSnapshot> snapshots;
  snapshots.reserve(kept.size());
  {
    std::unique_lock lock(shared_->map_mutex);
    for (DownloadTaskEntry& e : kept) {
      // Taken before the entry is moved into the map, which is also why the id is copied first.
      snapshots.push_back(e.snapshot());
      const std::string id = e.task_id;
      shared_->tasks.insert_or_assign(id, std::make_shared<DownloadTask>(std::move(e)));
    }
  }
  // Saved before any event goes out and after the map lock is released, since persist_tasks takes
  // that lock itself.
  persist_tasks();
  for (const DownloadTaskSnapshot& s : snapshots) {
    if (s.state == DownloadTaskState::CompletedPendingAck) {
      emit_event(DownloadManagerEvent::TaskCompletedPendingAck{s});
    } else {
      emit_event(DownloadManagerEvent::TaskUpdated{s});
    }
  }
  // Sent last, after the events for the single tasks. The first count covers only tasks set to
  // paused, the second only dropped entries, so together they can be fewer than the entries read.
  emit_event(DownloadManagerEvent::RecoverySummary{restored, cleaned});
  return snapshots;
}

}  // namespace corvane::native::downloader
