/*
 * Runs one download task from start to end: wait for a permit, pick a stream, transfer it, and
 * retry failed transfers after growing pauses. The coroutine itself only waits; each attempt is
 * blocking code that runs on the runtime's blocking threads. Worker and app meet in the task's
 * entry, read and changed under its mutex, and cancel requests are checked there before an
 * attempt, around stream resolution and after a failed transfer. Stream resolution either asks the
 * plugin named in the track's id or uses the track's direct URL.
 */
#include "native/api/downloader/resolver.h"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <utility>

#include "native/api/downloader/transfer.h"
#include "native/api/downloader/utils.h"
#include "native/api/runtime/fatal.h"

namespace corvane::native::downloader {
namespace {

using plugin::Quality;
using plugin::StreamSource;

// Counts retries after the first attempt, so a worker makes up to four attempts.
constexpr std::uint32_t kMaxRetries = 3;

// Runs blocking work on the runtime's blocking threads and resumes the task afterwards.
asio::awaitable<void> on_blocking(runtime::BridgeRuntime& runtime,
                                  std::move_only_function<void()> work) {
  // The lambda may refer to `work` because it lives in this coroutine's frame, which stays
  // suspended until the handler runs.
  auto running = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&runtime, &work](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        runtime.spawn_blocking(
            [work = std::move(work), handler = std::move(handler), executor]() mutable {
              work();
              // Posting brings the coroutine back to its own executor; calling the handler here
              // would resume it on the blocking thread.
              asio::post(executor, std::move(handler));
            });
      },
      asio::use_awaitable);
  co_await std::move(running);
}

asio::awaitable<ConcurrencyLimiter::Permit> acquire_permit(ConcurrencyLimiter& limiter) {
  auto waiting =
      asio::async_initiate<const asio::use_awaitable_t<>&, void(ConcurrencyLimiter::Permit)>(
          [&limiter](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            limiter.acquire([handler = std::move(handler),
                             executor](ConcurrencyLimiter::Permit permit) mutable {
              // The limiter may grant at once or later from whichever thread gives a permit back.
              // Posting resumes the waiter on its own executor in both cases, and the permit
              // travels inside the posted handler so it stays held meanwhile.
              asio::post(executor, [h = std::move(handler), p = std::move(permit)]() mutable {
                std::move(h)(std::move(p));
              });
            });
          },
          asio::use_awaitable);
  co_return co_await std::move(waiting);
}

// What one attempt leaves the worker to do.
struct AttemptEnd {
  bool retry = false;
  std::uint32_t retry_number = 0;
};

void emit_updated(DownloadManager& manager, const std::string& task_id) {
  if (auto snapshot = manager.get_task_snapshot(task_id)) {
    manager.emit_event(DownloadManagerEvent::TaskUpdated{std::move(*snapshot)});
  }
}

// Whether a cancel came for the task; it then ends as cancelled, with its part file removed
// when the cancel asked for that.
bool ended_by_cancel(DownloadManager& manager, const std::string& task_id,
                     const DownloadTaskHandle& task) {
  std::string part;
  {
    // Only the request and the path are read under the lock, which is dropped before
    // finish_cancelled so that the manager can take this mutex again. The path stays empty when
    // the files are to be kept.
    std::lock_guard lock(task->mutex);
    if (!task->entry.cancel_requested) return false;
    if (task->entry.delete_files_on_cancel) part = task->entry.temp_path;
  }
  manager.finish_cancelled(task_id, part);
  return true;
}

// Makes one blocking attempt. Only a failed transfer can ask for a retry; a stream that can't be
// resolved fails the task at once, and the default result tells the worker to stop.
AttemptEnd run_attempt(DownloadManager& manager, const std::string& task_id,
                       std::uint32_t attempt) {
  auto task = manager.find_task(task_id);
  if (!task) return {};
  if (ended_by_cancel(manager, task_id, task)) return {};
  manager.set_task_state(task_id, DownloadTaskState::Resolving, "Resolving stream", std::nullopt);
  auto stream = resolve_stream(manager, *task);
  if (!stream) {
    // A cancel during resolution also comes back as an error, so it is checked first, or the task
    // would end as failed.
    if (ended_by_cancel(manager, task_id, task)) return {};
    manager.fail_task(task_id, std::move(stream.error()));
    return {};
  }
  // Saves the chosen stream and file names before the transfer starts.
  manager.persist_tasks();
  emit_updated(manager, task_id);

  auto outcome = transfer_download(manager, task_id, task, *stream);
  if (outcome) {
    switch (*outcome) {
      case TransferOutcome::Completed:
        manager.persist_tasks();
        if (auto snapshot = manager.get_task_snapshot(task_id)) {
          manager.emit_event(DownloadManagerEvent::TaskCompletedPendingAck{std::move(*snapshot)});
        }
        break;
      case TransferOutcome::Paused:
        manager.persist_tasks();
        break;
      case TransferOutcome::Cancelled:
        manager.finish_cancelled(task_id, std::string());
        break;
    }
    return {};
  }
  // A failure that came while a cancel was pending is no reason to retry.
  if (ended_by_cancel(manager, task_id, task)) return {};
  // If attempt 0 fails, n is 1 and the message reads "Retrying (1/3)"; after attempt 3 the task
  // fails. The count comes from this worker's loop, so a new worker starts again at zero whatever
  // retry_attempt holds.
  if (attempt < kMaxRetries) {
    const std::uint32_t n = attempt + 1;
    {
      std::lock_guard lock(task->mutex);
      task->entry.retry_attempt = n;
      task->entry.state = DownloadTaskState::Retrying;
      task->entry.message =
          "Retrying (" + std::to_string(n) + "/" + std::to_string(kMaxRetries) + ")";
      task->entry.last_error = outcome.error();
    }
    manager.persist_tasks();
    emit_updated(manager, task_id);
    return {true, n};
  }
  manager.fail_task(task_id, std::move(outcome.error()));
  return {};
}

// Clears the worker mark. A resume that came while this worker was ending found the mark still
// set and started nothing, so the queued task is started here.
void finish_worker(DownloadManager& manager, const std::string& task_id) {
  auto task = manager.find_task(task_id);
  if (!task) return;
  bool queued;
  {
    // The mark is cleared and the state read under one lock. Were they split, a resume in between
    // could start a worker and this one would ask for a second.
    std::lock_guard lock(task->mutex);
    task->entry.worker_active = false;
    queued = task->entry.state == DownloadTaskState::Queued;
  }
  if (queued) manager.spawn_worker(task_id);
}

// Takes the manager and id by value, since the coroutine outlives its caller; the manager's copy
// keeps the shared state alive.
asio::awaitable<void> run_download_task(DownloadManager manager, std::string task_id) {
  auto acquiring = acquire_permit(manager.limiter());
  ConcurrencyLimiter::Permit permit = co_await std::move(acquiring);
  for (std::uint32_t attempt = 0; attempt <= kMaxRetries; ++attempt) {
    AttemptEnd end;
    // The lambda writes to locals by reference; they stay valid because the coroutine is suspended
    // until the attempt is over.
    auto running =
        on_blocking(manager.runtime(), [&] { end = run_attempt(manager, task_id, attempt); });
    co_await std::move(running);
    if (!end.retry) break;
    // With the default unit of one second the pauses are 2, 4 and 8 seconds. The permit is kept
    // through them, so a retrying task still counts towards the limit.
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             manager.retry_delay_unit() * (1u << end.retry_number));
    auto sleeping = timer.async_wait(asio::use_awaitable);
    co_await std::move(sleeping);
  }
  // The permit goes only after the mark, so a task restarted here waits for it behind others.
  finish_worker(manager, task_id);
  permit.release();
}

// "High" tries Lossless before High. Text other than "Low" and "High" gets the Medium order.
std::array<Quality, 4> preference_order(std::string_view preferred) {
  if (preferred == "Low") return {Quality::Low, Quality::Medium, Quality::High, Quality::Lossless};
  if (preferred == "High") return {Quality::Lossless, Quality::High, Quality::Medium, Quality::Low};
  return {Quality::Medium, Quality::High, Quality::Low, Quality::Lossless};
}

}  // namespace

void start_download_worker(DownloadManager manager, std::string task_id) {
  // Fetched before the call below, whose arguments move `manager` away.
  auto& io = manager.runtime().io_context();
  asio::co_spawn(io, run_download_task(std::move(manager), std::move(task_id)),
                 [](std::exception_ptr failure) {
                   if (!failure) return;
                   try {
                     std::rethrow_exception(failure);
                   } catch (const std::exception& e) {
                     runtime::fatal(std::string("a download worker failed: ") + e.what());
                   } catch (...) {
                     runtime::fatal("a download worker failed");
                   }
                 });
}

// Goes through the qualities in order of preference and takes the first usable stream of each.
// With "Medium" wanted and only Lossless and High usable, High wins, wherever it stands in the
// list. One clock reading serves all the checks.
std::optional<StreamSource> choose_stream(const std::vector<StreamSource>& streams,
                                          std::string_view preferred_quality) {
  const std::uint64_t now = unix_seconds_now();
  for (Quality quality : preference_order(preferred_quality)) {
    for (const StreamSource& s : streams) {
      if (s.quality == quality && is_stream_usable(s, now)) return s;
    }
  }
  // Catches a usable stream whose quality is none of the four in the preference order.
  for (const StreamSource& s : streams) {
    if (is_stream_usable(s, now)) return s;
  }
  return std::nullopt;
}

std::expected<StreamSource, std::string> resolve_stream(DownloadManager& manager,
                                                        DownloadTask& task) {
  static constexpr const char* kCancelled = "Task was cancelled during stream resolution";
  plugin::Track track;
  std::string preferred;
  {
    // The mutex is released before the plugin is asked, so a pause or cancel needn't wait for the
    // answer. A stored stream that is still usable is returned without asking again.
    std::lock_guard lock(task.mutex);
    if (task.entry.cancel_requested) return std::unexpected(kCancelled);
    if (task.entry.selected_stream && is_stream_usable(*task.entry.selected_stream)) {
      return *task.entry.selected_stream;
    }
    track = task.entry.track;
    preferred = task.entry.preferred_quality;
  }

  StreamSource chosen;
  // Splits at the first "::" only: "a::b::c" asks plugin "a" for the streams of "b::c".
  if (const auto sep = track.id.find("::"); sep != std::string::npos) {
    const std::string plugin_id = track.id.substr(0, sep);
    plugin::PluginRequest request = plugin::PluginRequest::ContentResolver{
        plugin::ContentResolverCommand::GetStreams{track.id.substr(sep + 2)}};
    auto answer = manager.plugins().handle_request(plugin_id, std::move(request));
    if (!answer) return std::unexpected(answer.error().to_string());
    const auto* streams = std::get_if<plugin::PluginResponse::Streams>(&*answer);
    if (!streams) return std::unexpected("Unexpected plugin response for GetStreams");
    auto picked = choose_stream(streams->value, preferred);
    if (!picked) return std::unexpected("No usable streams returned for '" + track.title + "'");
    chosen = std::move(*picked);
  } else {
    if (!track.url) return std::unexpected("No stream source available for '" + track.title + "'");
    const std::string& url = *track.url;
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
      return std::unexpected("Invalid direct URL for '" + track.title + "'");
    }
    chosen.url = url;
    chosen.quality = Quality::High;
    chosen.format = download_file_extension(std::nullopt, url);
  }

  std::lock_guard lock(task.mutex);
  // Checked again because a cancel may have come while the lock was free; the stream is then not
  // stored.
  if (task.entry.cancel_requested) return std::unexpected(kCancelled);
  task.entry.selected_stream = chosen;
  // Names already set are kept, so later attempts write to the same target even if the new stream
  // has another format.
  if (task.entry.file_name.empty() || task.entry.target_path.empty()) {
    const std::string ext = download_file_extension(chosen.format, chosen.url);
    task.entry.file_name = build_download_file_name(task.entry.track, ext);
    task.entry.target_path =
        (std::filesystem::path(task.entry.download_dir) / task.entry.file_name).string();
  }
  return chosen;
}

}  // namespace corvane::native::downloader
