// The operations of the download functions. The manager's operations touch the disk (every
// change rewrites its state file), so a task hands them to the runtime's blocking threads and
// waits without holding a worker.

#include <optional>
#include <type_traits>

#include "native/api/bridge/execution.h"
#include "native/api/bridge/generated/operations.h"
#include "native/utils/filename_extractor.h"

namespace corvane::native::bridge::ops {
namespace {

using downloader::DownloadManager;
using downloader::DownloadTaskSnapshot;
using downloader::EnqueueDownloadRequest;

// Dropping the last copy of this sink (a newer stream attached) ends the app's stream. A
// refused post means the app has let go of the stream, so the manager keeps the event.
downloader::DownloadEventSink event_sink(std::shared_ptr<StreamSink> sink) {
  // The closure owns its share of the sink, which therefore lives as long as any copy of this
  // callable; copies share the one sink instead of opening another.
  return [sink = std::move(sink)](const downloader::DownloadManagerEvent& event) {
    return post_download_event(*sink, event);
  };
}

// Both ways of creating a manager below end here. The parameters are taken by value so that they
// live in this coroutine's frame, which stays in place while the blocking thread reads them
// through the by-reference lambda.
asio::awaitable<std::expected<DownloadManager, std::string>> create(plugin::PluginManager plugins,
                                                                    std::string state_dir,
                                                                    std::string temp_dir,
                                                                    std::uint32_t concurrency) {
  auto op = blocking([&] {
    return DownloadManager::create(std::move(plugins), state_dir, temp_dir, concurrency);
  });
  co_return co_await std::move(op);
}

}  // namespace

// `manager` is only a reference, so the caller must keep the object alive until the task finishes,
// whereas `task_id` belongs to the coroutine frame. The same lifetime rule holds for the other
// tasks that take a manager by reference.
asio::awaitable<bool> download_manager_acknowledge_persisted(DownloadManager& manager,
                                                             std::string task_id) {
  // Nothing runs yet: the work starts when `op` is awaited. Capturing by reference works because
  // that happens in this same frame, before the captured names go away.
  auto op = blocking([&] { return manager.acknowledge_persisted(task_id); });
  co_return co_await std::move(op);
}
asio::awaitable<bool> acknowledge_download_persisted(DownloadManager& manager, std::string taskId) {
  // Adds no second thread hop: the inner task makes the only one, and its bool is passed on
  // unchanged.
  auto op = download_manager_acknowledge_persisted(manager, std::move(taskId));
  co_return co_await std::move(op);
}

asio::awaitable<bool> download_manager_cancel_task(DownloadManager& manager, std::string task_id,
                                                   bool delete_partial) {
  auto op = blocking([&] { return manager.cancel_task(task_id, delete_partial); });
  co_return co_await std::move(op);
}
asio::awaitable<bool> cancel_download_task(DownloadManager& manager, std::string taskId,
                                           bool deletePartial) {
  auto op = download_manager_cancel_task(manager, std::move(taskId), deletePartial);
  co_return co_await std::move(op);
}

asio::awaitable<std::expected<std::string, std::string>> download_manager_enqueue_task(
    DownloadManager& manager, EnqueueDownloadRequest request) {
  // The spelled-out return type fixes what `blocking` stores and returns, so the manager's result
  // is converted on the blocking thread and already matches this coroutine's own result type.
  auto op = blocking([&]() -> std::expected<std::string, std::string> {
    // The request is given away here and must not be read after the await.
    return manager.enqueue_task(std::move(request));
  });
  co_return co_await std::move(op);
}
asio::awaitable<std::expected<std::string, std::string>> enqueue_download_task(
    DownloadManager& manager, EnqueueDownloadRequest request) {
  auto op = download_manager_enqueue_task(manager, std::move(request));
  co_return co_await std::move(op);
}

// A plain function, not a task: the snapshots are gathered on the calling thread, without
// suspending, and returned by value.
std::vector<DownloadTaskSnapshot> download_manager_get_task_snapshots(DownloadManager& manager) {
  return manager.get_task_snapshots();
}
std::vector<DownloadTaskSnapshot> get_download_task_snapshots(DownloadManager& manager) {
  return manager.get_task_snapshots();
}

asio::awaitable<void> download_manager_init_event_stream(DownloadManager& manager,
                                                         std::shared_ptr<StreamSink> sink) {
  manager.init_event_stream(event_sink(std::move(sink)));
  // With no await in the body, this statement is what makes the function a coroutine and so gives
  // it an awaitable to return.
  co_return;
}
asio::awaitable<void> init_download_event_stream(DownloadManager& manager,
                                                 std::shared_ptr<StreamSink> sink) {
  auto op = download_manager_init_event_stream(manager, std::move(sink));
  co_await std::move(op);
}

// The app's plug-in manager handle is gone: this manager now holds the only copy.
asio::awaitable<std::expected<DownloadManager, std::string>> download_manager_new(
    plugin::PluginManager plugin_manager, std::string state_dir, std::string temp_dir,
    std::uint32_t concurrency) {
  auto op =
      create(std::move(plugin_manager), std::move(state_dir), std::move(temp_dir), concurrency);
  co_return co_await std::move(op);
}
// The copy shares the loaded plug-ins, storage and events of the app's manager.
asio::awaitable<std::expected<DownloadManager, std::string>> create_download_manager(
    plugin::PluginManager& pluginManager, std::string stateDir, std::string stagingDir,
    std::uint32_t concurrency) {
  // An lvalue is passed, so the by-value parameter is copied as `create` is called, before
  // anything is awaited; the blocking thread then works on that copy, not on the app's object.
  auto op = create(pluginManager, std::move(stateDir), std::move(stagingDir), concurrency);
  co_return co_await std::move(op);
}

asio::awaitable<bool> download_manager_pause_task(DownloadManager& manager, std::string task_id) {
  // Called inline, so the coroutine finishes without waiting for a blocking thread.
  co_return manager.pause_task(task_id);
}
asio::awaitable<bool> pause_download_task(DownloadManager& manager, std::string taskId) {
  co_return manager.pause_task(taskId);
}

asio::awaitable<std::expected<std::vector<DownloadTaskSnapshot>, std::string>>
download_manager_restore_tasks(DownloadManager& manager) {
  // No return type is written here, so the stored result takes its type from `restore_tasks`.
  auto op = blocking([&] { return manager.restore_tasks(); });
  co_return co_await std::move(op);
}
asio::awaitable<std::expected<std::vector<DownloadTaskSnapshot>, std::string>>
restore_download_tasks(DownloadManager& manager) {
  auto op = download_manager_restore_tasks(manager);
  co_return co_await std::move(op);
}

asio::awaitable<bool> download_manager_resume_task(DownloadManager& manager, std::string task_id) {
  auto op = blocking([&] { return manager.resume_task(task_id); });
  co_return co_await std::move(op);
}
asio::awaitable<bool> resume_download_task(DownloadManager& manager, std::string taskId) {
  auto op = download_manager_resume_task(manager, std::move(taskId));
  co_return co_await std::move(op);
}

asio::awaitable<std::pair<std::string, bool>> get_filename_from_url(std::string url) {
  // No manager is involved, but `url` must still outlive the job, which it does as a parameter
  // held in this frame.
  auto op = blocking([&] { return utils::get_filename_from_url(url); });
  co_return co_await std::move(op);
}

}  // namespace corvane::native::bridge::ops
