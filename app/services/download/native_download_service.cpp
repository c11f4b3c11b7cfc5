/*
 * Owns one native download manager and passes its events on. initialize() runs create(), which
 * stores the manager and then attaches the event stream; from there each event goes through the
 * controller to its listeners. The task operations fetch the manager through requireManager() and
 * fail until creation has finished. dispose() ends both paths for good.
 */
#include "app/services/download/native_download_service.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/services/plugin/plugin_exceptions.h"

namespace corvane::app {

// Ids only grow, so the map's order is the order of registration. After close() the callbacks are
// discarded and the subscription is empty. The subscription holds the shared state weakly and may
// therefore outlive the controller.
Subscription DownloadEventController::listen(OnEvent onEvent, OnError onError) {
  if (shared_->closed) return {};
  const quint64 id = shared_->next++;
  shared_->listeners.emplace(
      id, std::make_shared<Listener>(Listener{std::move(onEvent), std::move(onError)}));
  std::weak_ptr<Shared> weak = shared_;
  return Subscription([weak, id] {
    if (auto shared = weak.lock()) shared->listeners.erase(id);
  });
}

void DownloadEventController::add(const bridge::DownloadManagerEvent& event) {
  if (shared_->closed) return;
  // A copy: a listener may cancel itself or others while being called.
  const auto listeners = shared_->listeners;
  // A listener may even destroy the controller. The weak pointer has then expired, and testing it
  // first keeps the loop from reading shared_ again.
  std::weak_ptr<Shared> weak = shared_;
  for (const auto& [id, listener] : listeners) {
    if (!weak.lock() || !shared_->listeners.contains(id)) continue;
    if (listener->onEvent) listener->onEvent(event);
  }
}

void DownloadEventController::addError(std::exception_ptr error) {
  if (shared_->closed) return;
  const auto listeners = shared_->listeners;
  for (const auto& [id, listener] : listeners) {
    if (!shared_->listeners.contains(id)) continue;
    if (listener->onError) listener->onError(error);
  }
}

void DownloadEventController::close() {
  shared_->closed = true;
  shared_->listeners.clear();
}

NativeDownloadService::NativeDownloadService(std::shared_ptr<DownloadEventController> controller)
    : controller_(std::move(controller)) {}

QCoro::Task<> NativeDownloadService::initialize(
    std::shared_ptr<bridge::PluginManager> pluginManager, QString stateDir, QString stagingDir) {
  // With a manager in place the arguments are ignored; only a dropped event stream is attached
  // anew.
  if (manager_) {
    if (!stream_) attachEventStream();
    co_return;
  }
  if (creating_) {
    // The copy keeps the future usable when its completion resets creating_ during the wait.
    auto pending = *creating_;
    auto waiting = pending.get();
    co_await waiting;
    co_return;
  }
  auto future = plugins::SharedFuture<void>::start(
      create(std::move(pluginManager), std::move(stateDir), std::move(stagingDir)));
  creating_ = future;
  // Clearing creating_ lets a later call start afresh. The alive flag is tested before any member
  // is touched, and the comparison keeps an older future from clearing a newer one.
  future.onDone([this, alive = alive_, future] {
    if (*alive && creating_ && *creating_ == future) creating_.reset();
  });
  auto waiting = future.get();
  co_await waiting;
}

QCoro::Task<> NativeDownloadService::create(std::shared_ptr<bridge::PluginManager> pluginManager,
                                            QString stateDir, QString stagingDir) {
  if (manager_) co_return;
  // Taken before the await because the service may be destroyed during it; this copy can still be
  // read afterwards, the members cannot.
  const std::shared_ptr<bool> alive = alive_;
  auto creating =
      bridge::createDownloadManager(pluginManager, stateDir, stagingDir, maxConcurrentDownloads);
  auto manager = co_await creating;
  if (!*alive) co_return;
  manager_ = std::move(manager);
  attachEventStream();
}

void NativeDownloadService::attachEventStream() {
  stream_.emplace(bridge::initDownloadEventStream(manager_));
  // The port identifies this stream in its closing callback: if it was 5 and the current stream
  // has 6, the ending of 5 is ignored. An ending after an error does not attach again either.
  const std::int64_t port = stream_->port();
  auto failed = std::make_shared<bool>(false);
  std::weak_ptr<DownloadEventController> controller = controller_;
  stream_->listen(
      [controller](const bridge::DownloadManagerEvent& event) {
        if (auto c = controller.lock()) c->add(event);
      },
      [controller, failed](std::exception_ptr error) {
        *failed = true;
        if (auto c = controller.lock()) c->addError(error);
      },
      [this, port, failed] {
        // The native side ends a stream when another one takes its place. Attach calls are not
        // ordered, so that other one may be an older stream already dropped here.
        if (*failed || !manager_ || !stream_ || stream_->port() != port) return;
        attachEventStream();
      });
}

// Callers copy the returned pointer into a local, so the manager stays alive through their await
// even if dispose() releases it meanwhile.
const std::shared_ptr<bridge::DownloadManager>& NativeDownloadService::requireManager() const {
  if (!manager_) throw plugins::StateError(notInitializedMessage);
  return manager_;
}

QCoro::Task<QList<bridge::DownloadTaskSnapshot>> NativeDownloadService::restoreTasks() {
  auto manager = requireManager();
  auto call = bridge::restoreDownloadTasks(manager);
  co_return co_await call;
}

QCoro::Task<QString> NativeDownloadService::enqueue(bridge::EnqueueDownloadRequest request) {
  auto manager = requireManager();
  auto call = bridge::enqueueDownloadTask(manager, request);
  co_return co_await call;
}

QCoro::Task<bool> NativeDownloadService::pause(QString taskId) {
  auto manager = requireManager();
  auto call = bridge::pauseDownloadTask(manager, taskId);
  co_return co_await call;
}

QCoro::Task<bool> NativeDownloadService::resume(QString taskId) {
  auto manager = requireManager();
  auto call = bridge::resumeDownloadTask(manager, taskId);
  co_return co_await call;
}

QCoro::Task<bool> NativeDownloadService::cancel(QString taskId) {
  auto manager = requireManager();
  auto call = bridge::cancelDownloadTask(manager, taskId, true);
  co_return co_await call;
}

QCoro::Task<QList<bridge::DownloadTaskSnapshot>> NativeDownloadService::getSnapshots() {
  auto manager = requireManager();
  auto call = bridge::getDownloadTaskSnapshots(manager);
  co_return co_await call;
}

QCoro::Task<bool> NativeDownloadService::acknowledgePersisted(QString taskId) {
  auto manager = requireManager();
  auto call = bridge::acknowledgeDownloadPersisted(manager, taskId);
  co_return co_await call;
}

// Leaves the controller open, since it is shared and may have other owners; dispose() is what
// closes it.
NativeDownloadService::~NativeDownloadService() { *alive_ = false; }

// Final: alive_ is not set to true again, so a creation that finishes later drops its manager.
void NativeDownloadService::dispose() {
  *alive_ = false;
  if (stream_) stream_->cancel();
  stream_.reset();
  creating_.reset();
  controller_->close();
  manager_.reset();
}

}  // namespace corvane::app
