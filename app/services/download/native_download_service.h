#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/bridge/generated/api.h"
#include "app/core/streams/streams.h"
#include "app/plugins/utils/async_utils.h"

namespace corvane::app {

// Download manager events sent to any number of listeners, in the order they were added, with
// the native stream's errors passed along as errors. Once closed it sends nothing more.
class DownloadEventController {
 public:
  using OnEvent = std::function<void(const bridge::DownloadManagerEvent&)>;
  using OnError = std::function<void(std::exception_ptr)>;

  DownloadEventController() : shared_(std::make_shared<Shared>()) {}
  DownloadEventController(const DownloadEventController&) = delete;
  DownloadEventController& operator=(const DownloadEventController&) = delete;

  Subscription listen(OnEvent onEvent, OnError onError = {});
  void add(const bridge::DownloadManagerEvent& event);
  void addError(std::exception_ptr error);
  void close();
  bool isClosed() const { return shared_->closed; }

 private:
  struct Listener {
    OnEvent onEvent;
    OnError onError;
  };
  struct Shared {
    std::map<quint64, std::shared_ptr<Listener>> listeners;
    quint64 next = 1;
    bool closed = false;
  };
  std::shared_ptr<Shared> shared_;
};

// The one native download manager of the app: created once, its event stream rebroadcast, its
// task operations forwarded. It keeps no task data and decides nothing about tasks.
class NativeDownloadService {
 public:
  static inline const QString notInitializedMessage =
      QStringLiteral("NativeDownloadService not initialized. Call initialize() first.");
  static constexpr quint32 maxConcurrentDownloads = 2;

  explicit NativeDownloadService(std::shared_ptr<DownloadEventController> controller);
  ~NativeDownloadService();
  NativeDownloadService(const NativeDownloadService&) = delete;
  NativeDownloadService& operator=(const NativeDownloadService&) = delete;

  // Concurrent callers share one creation; a failed one leaves the service to be tried again.
  QCoro::Task<> initialize(std::shared_ptr<bridge::PluginManager> pluginManager, QString stateDir,
                           QString stagingDir);
  DownloadEventController& events() { return *controller_; }
  bool hasManager() const { return manager_ != nullptr; }
  bool hasEventSubscription() const { return stream_.has_value(); }

  QCoro::Task<QList<bridge::DownloadTaskSnapshot>> restoreTasks();
  QCoro::Task<QString> enqueue(bridge::EnqueueDownloadRequest request);
  QCoro::Task<bool> pause(QString taskId);
  QCoro::Task<bool> resume(QString taskId);
  // Also deletes the partial file.
  QCoro::Task<bool> cancel(QString taskId);
  QCoro::Task<QList<bridge::DownloadTaskSnapshot>> getSnapshots();
  QCoro::Task<bool> acknowledgePersisted(QString taskId);
  void dispose();

  // Drops the event subscription only, as when the native stream went away.
  void _dropEventSubscription() { stream_.reset(); }

 private:
  QCoro::Task<> create(std::shared_ptr<bridge::PluginManager> pluginManager, QString stateDir,
                       QString stagingDir);
  void attachEventStream();
  const std::shared_ptr<bridge::DownloadManager>& requireManager() const;

  std::shared_ptr<DownloadEventController> controller_;
  std::shared_ptr<bridge::DownloadManager> manager_;
  std::optional<plugins::SharedFuture<void>> creating_;
  std::optional<bridge::NativeStream<bridge::DownloadManagerEvent>> stream_;
  // False once the service is disposed or gone: a creation still waiting for the native side
  // then drops its manager instead of writing into the service.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::app
