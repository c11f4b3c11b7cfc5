#pragma once

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/download/native_download_service.h"

namespace corvane::app {

namespace plugins {
class PluginService;
}
class LibraryItemsCubit;

// Declared in the order the downloading card chooses its buttons by.
enum class DownloadState {
  queued,
  resolving,
  downloading,
  paused,
  retrying,
  fetchingMetadata,
  completed,
  failed,
  cancelled,
};

struct DownloadTask {
  // Made by the native manager; may be empty.
  QString taskId;
  bridge::Track track;
  QString mediaId;
};

struct DownloadStatus {
  DownloadState state = DownloadState::queued;
  double progress = 0;
  std::optional<QString> message;
};

struct DownloadProgress {
  DownloadTask task;
  DownloadStatus status;

  // The task id, or the media id while the task has none.
  const QString& key() const { return task.taskId.isEmpty() ? task.mediaId : task.taskId; }
  // The message takes no part, so a change of the message alone is no new state.
  bool operator==(const DownloadProgress& other) const {
    return key() == other.key() && status.state == other.status.state &&
           status.progress == other.status.progress;
  }
};

struct DownloaderState {
  enum class Kind { initial, tasksUpdated };
  Kind kind = Kind::initial;
  // Newest first.
  QList<DownloadProgress> active;
  QList<bridge::Track> downloaded;

  bool operator==(const DownloaderState&) const = default;
};

DownloadState downloadStateOf(bridge::DownloadTaskState state);
DownloadProgress progressFromSnapshot(const bridge::DownloadTaskSnapshot& snapshot);

// The platform folders the downloader works in; empty ones are looked up at use.
struct DownloaderFolders {
  QString appSupport;
  QString temp;
  QString documents;
};

// The app-wide state of downloads: the active tasks of the native download manager and the
// downloaded tracks. A finished file is stored in the library before the manager is told to
// forget it, so it is never lost between the two.
class DownloaderCubit : public Cubit<DownloaderState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "DownloaderCubit";
  static constexpr std::chrono::milliseconds libraryDebounce{600};

  // `isOnline` answers whether the device is connected now.
  DownloaderCubit(std::function<bool()> isOnline, db::DownloadRepository repository,
                  LibraryItemsCubit* libraryItems, std::shared_ptr<plugins::PluginService> plugins,
                  db::SettingsDAO settings, DownloaderFolders folders = {},
                  QObject* parent = nullptr);
  ~DownloaderCubit() override;

  QCoro::Task<> downloadSong(bridge::Track track, bool showSnackbar = true);
  // Resumes a paused or failed task, or stores one that already finished.
  QCoro::Task<> resumeDownload(QString taskId);
  QCoro::Task<> pauseDownload(QString taskId);
  // Also deletes the partial file.
  QCoro::Task<> cancelDownload(QString taskId);
  QCoro::Task<> removeDownload(bridge::Track track);
  bool isDownloaded(const QString& mediaId) const;
  QCoro::Task<std::optional<db::DownloadDB>> getDownloadInfo(bridge::Track track);
  QCoro::Task<> refreshDownloadedSongs();
  void close() override;

  NativeDownloadService& downloadService() { return *service_; }

 private:
  QCoro::Task<> ensureDownloadServiceReady();
  QCoro::Task<> initializeDownloadService();
  QCoro::Task<> warmUp();
  void handleDownloadEvent(const bridge::DownloadManagerEvent& event);
  void upsertSnapshot(const bridge::DownloadTaskSnapshot& snapshot, bool emit = true);
  void emitUpdatedState();
  QCoro::Task<bool> isAlreadyDownloaded(const bridge::Track& track);
  QCoro::Task<QString> getDownloadDirectory();
  QCoro::Task<> persistCompletedSnapshot(bridge::DownloadTaskSnapshot snapshot);
  QCoro::Task<> loadDownloadedSongs();
  QCoro::Task<> runLoad();
  void show(bool enabled, const QString& message) const;

  std::function<bool()> isOnline_;
  db::DownloadRepository repository_;
  std::shared_ptr<plugins::PluginService> plugins_;
  db::SettingsDAO settings_;
  DownloaderFolders folders_;

  std::shared_ptr<DownloadEventController> controller_;
  std::unique_ptr<NativeDownloadService> service_;
  std::optional<plugins::SharedFuture<void>> preparing_;
  QList<DownloadProgress> active_;
  QList<bridge::Track> downloaded_;
  QSet<QString> persisting_;
  bool restored_ = false;
  QMetaObject::Connection librarySubscription_;
  QTimer libraryTimer_;
  Subscription eventSubscription_;
  std::optional<plugins::SharedFuture<void>> loading_;
  bool reloadRequested_ = false;
};

}  // namespace corvane::app
