#include "app/blocs/downloader/downloader_cubit.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <algorithm>

#include "app/blocs/library/library_items_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/utils/settle.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/services/db/db_provider.h"
#include "app/services/download/download_storage.h"
#include "app/services/plugin/plugin_exceptions.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {

const char* const kDownloaderCubitLog = DownloaderCubit::logName;

QString orStandard(const QString& given, QStandardPaths::StandardLocation location) {
  return given.isEmpty() ? QStandardPaths::writableLocation(location) : given;
}

QString joinPath(const QString& folder, const QString& name) {
  return QDir::cleanPath(folder + QDir::separator() + name);
}

}  // namespace

DownloadState downloadStateOf(bridge::DownloadTaskState state) {
  switch (state) {
    case bridge::DownloadTaskState::queued:
      return DownloadState::queued;
    case bridge::DownloadTaskState::resolving:
      return DownloadState::resolving;
    case bridge::DownloadTaskState::downloading:
      return DownloadState::downloading;
    case bridge::DownloadTaskState::paused:
      return DownloadState::paused;
    case bridge::DownloadTaskState::retrying:
      return DownloadState::retrying;
    case bridge::DownloadTaskState::writingMetadata:
      return DownloadState::fetchingMetadata;
    case bridge::DownloadTaskState::completedPendingAck:
      return DownloadState::completed;
    case bridge::DownloadTaskState::failed:
      return DownloadState::failed;
    case bridge::DownloadTaskState::cancelled:
      return DownloadState::cancelled;
  }
  return DownloadState::failed;
}

DownloadProgress progressFromSnapshot(const bridge::DownloadTaskSnapshot& snapshot) {
  return DownloadProgress{
      DownloadTask{snapshot.taskId(), snapshot.track(), snapshot.track().id()},
      DownloadStatus{downloadStateOf(snapshot.state()), std::clamp(snapshot.progress(), 0.0, 1.0),
                     snapshot.message()}};
}

DownloaderCubit::DownloaderCubit(std::function<bool()> isOnline, db::DownloadRepository repository,
                                 LibraryItemsCubit* libraryItems,
                                 std::shared_ptr<plugins::PluginService> plugins,
                                 db::SettingsDAO settings, DownloaderFolders folders,
                                 QObject* parent)
    : Cubit<DownloaderState>(DownloaderState{}, parent),
      isOnline_(std::move(isOnline)),
      repository_(std::move(repository)),
      plugins_(std::move(plugins)),
      settings_(std::move(settings)),
      folders_(std::move(folders)),
      controller_(std::make_shared<DownloadEventController>()),
      service_(std::make_unique<NativeDownloadService>(controller_)) {
  libraryTimer_.setSingleShot(true);
  libraryTimer_.setInterval(libraryDebounce);
  connect(&libraryTimer_, &QTimer::timeout, this, [this] {
    if (!isClosed()) plugins::startDetached(loadDownloadedSongs());
  });
  // A burst of library changes costs one reload of the downloaded list.
  if (libraryItems) {
    librarySubscription_ = connect(libraryItems, &StateHolderBase::stateChanged, this,
                                   [this] { libraryTimer_.start(); });
  }
  plugins::startDetached(loadDownloadedSongs());
  plugins::startDetached(warmUp());
}

DownloaderCubit::~DownloaderCubit() { close(); }

void DownloaderCubit::close() {
  if (isClosed()) return;
  libraryTimer_.stop();
  disconnect(librarySubscription_);
  eventSubscription_.cancel();
  service_->dispose();
  Cubit<DownloaderState>::close();
}

void DownloaderCubit::show(bool enabled, const QString& message) const {
  if (enabled) SnackbarService::showMessage(message);
}

QCoro::Task<> DownloaderCubit::warmUp() {
  QPointer<DownloaderCubit> self(this);
  auto preparing = logged(kDownloaderCubitLog, QStringLiteral("Download service warm-up failed"),
                          ensureDownloadServiceReady());
  co_await preparing;
}

QCoro::Task<> DownloaderCubit::ensureDownloadServiceReady() {
  if (service_->hasManager() && eventSubscription_.isActive()) co_return;
  // Held here: a preparation that ends at once forgets itself before this reads it again.
  std::optional<plugins::SharedFuture<void>> pending = preparing_;
  if (!pending) {
    auto future = plugins::SharedFuture<void>::start(initializeDownloadService());
    pending = future;
    preparing_ = future;
    QPointer<DownloaderCubit> self(this);
    future.onDone([self, future] {
      if (!self || !self->preparing_ || !(*self->preparing_ == future)) return;
      // A failed preparation is forgotten so that the next call starts a new one.
      self->preparing_.reset();
    });
  }
  auto waiting = pending->get();
  co_await waiting;
}

QCoro::Task<> DownloaderCubit::initializeDownloadService() {
  QPointer<DownloaderCubit> self(this);
  auto pluginInit = plugins_->initialize();
  co_await pluginInit;
  if (!self || self->isClosed()) co_return;
  const QString appSupport =
      folders_.appSupport.isEmpty()
          ? (db::DBProvider::appSuppDir.isEmpty()
                 ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                 : db::DBProvider::appSuppDir)
          : folders_.appSupport;
  const QString temp = orStandard(folders_.temp, QStandardPaths::TempLocation);
  if (!plugins_->hasManager())
    throw plugins::StateError(plugins::PluginService::notInitializedMessage);
  auto initializing = service_->initialize(plugins_->manager(),
                                           joinPath(appSupport, QStringLiteral("download_manager")),
                                           joinPath(temp, QStringLiteral("corvane_downloads")));
  co_await initializing;
  if (!self || self->isClosed()) co_return;
  if (!eventSubscription_.isActive()) {
    eventSubscription_ = service_->events().listen(
        [this](const bridge::DownloadManagerEvent& event) { handleDownloadEvent(event); },
        [](std::exception_ptr error) {
          log::error(kDownloaderCubitLog, QStringLiteral("Download event stream error"), error);
        });
  }
  if (!restored_) {
    auto restoring = service_->restoreTasks();
    const auto snapshots = co_await restoring;
    if (!self || self->isClosed()) co_return;
    restored_ = true;
    if (!snapshots.isEmpty()) {
      for (const auto& snapshot : snapshots) upsertSnapshot(snapshot, false);
      emitUpdatedState();
    }
  }
}

void DownloaderCubit::upsertSnapshot(const bridge::DownloadTaskSnapshot& snapshot, bool emit) {
  DownloadProgress progress = progressFromSnapshot(snapshot);
  const auto it = std::find_if(active_.begin(), active_.end(), [&](const DownloadProgress& p) {
    return p.task.taskId == snapshot.taskId();
  });
  if (it != active_.end()) {
    *it = std::move(progress);
  } else {
    active_.prepend(std::move(progress));
  }
  if (emit) emitUpdatedState();
}

void DownloaderCubit::emitUpdatedState() {
  if (isClosed()) return;
  emitState(DownloaderState{DownloaderState::Kind::tasksUpdated, active_, downloaded_});
}

void DownloaderCubit::handleDownloadEvent(const bridge::DownloadManagerEvent& event) {
  event.map<void>({
      .taskUpdated =
          [this](const bridge::DownloadManagerEvent_TaskUpdated& e) {
            const auto& snapshot = e.field0();
            upsertSnapshot(snapshot);
            if (snapshot.state() == bridge::DownloadTaskState::failed) {
              SnackbarService::showMessage(snapshot.lastError().value_or(
                  l10n::snackbarTexts().downloaderFailed(snapshot.track().title())));
            }
          },
      .taskCompletedPendingAck =
          [this](const bridge::DownloadManagerEvent_TaskCompletedPendingAck& e) {
            upsertSnapshot(e.field0());
            plugins::startDetached(persistCompletedSnapshot(e.field0()));
          },
      .taskRemoved =
          [this](const bridge::DownloadManagerEvent_TaskRemoved& e) {
            active_.removeIf(
                [&](const DownloadProgress& p) { return p.task.taskId == e.taskId(); });
            emitUpdatedState();
          },
      .recoverySummary =
          [](const bridge::DownloadManagerEvent_RecoverySummary& e) {
            const quint32 n = e.restored();
            if (n == 0) return;
            SnackbarService::showMessage(l10n::snackbarTexts().downloaderRestored(n));
          },
  });
}

QCoro::Task<> DownloaderCubit::downloadSong(bridge::Track track, bool showSnackbar) {
  QPointer<DownloaderCubit> self(this);
  const QString title = track.title();
  auto preparing =
      logged(kDownloaderCubitLog, QStringLiteral("Failed to prepare download service for ") + title,
             ensureDownloadServiceReady());
  if (!co_await preparing) {
    show(showSnackbar, l10n::snackbarTexts().downloaderServiceUnavailable());
    co_return;
  }
  if (!self || self->isClosed()) co_return;
  if (!isOnline_ || !isOnline_()) {
    show(showSnackbar, l10n::snackbarTexts().downloaderNoInternet());
    co_return;
  }
  const auto existing =
      std::find_if(active_.cbegin(), active_.cend(),
                   [&](const DownloadProgress& p) { return p.task.mediaId == track.id(); });
  if (existing != active_.cend()) {
    const DownloadState state = existing->status.state;
    if (state == DownloadState::paused || state == DownloadState::failed) {
      const QString taskId = existing->task.taskId;
      auto resuming = resumeDownload(taskId);
      co_await resuming;
      show(showSnackbar, l10n::snackbarTexts().downloaderResuming(title));
    } else {
      show(showSnackbar, l10n::snackbarTexts().downloaderAlreadyQueued(title));
    }
    co_return;
  }
  auto checking = isAlreadyDownloaded(track);
  const bool downloaded = co_await checking;
  if (!self || self->isClosed()) co_return;
  if (downloaded) {
    show(showSnackbar, l10n::snackbarTexts().downloaderAlreadyDownloaded(title));
    co_return;
  }
  show(showSnackbar, l10n::snackbarTexts().downloaderPreparing(title));
  const auto enqueue = [&]() -> QCoro::Task<> {
    auto directory = getDownloadDirectory();
    const QString folder = co_await directory;
    auto reading = settings_.getSettingStr(QStringLiteral("downloadQuality"));
    const std::optional<QString> quality = co_await reading;
    if (!self || self->isClosed()) co_return;
    auto enqueueing = service_->enqueue(
        bridge::EnqueueDownloadRequest(track, folder, quality.value_or(QStringLiteral("Medium"))));
    co_await enqueueing;
    show(showSnackbar, l10n::snackbarTexts().downloaderAdded(title));
  };
  auto queueing =
      logged(kDownloaderCubitLog, QStringLiteral("Failed to queue download for ") + title, enqueue);
  if (!co_await queueing) show(showSnackbar, l10n::snackbarTexts().downloaderStartFailed());
}

QCoro::Task<bool> DownloaderCubit::isAlreadyDownloaded(const bridge::Track& track) {
  const QString title = track.title();
  auto lookup = repository_.getDownload(track.id());
  const std::optional<db::DownloadDB> record = co_await lookup;
  if (!record) co_return false;
  auto checking = DownloadStorage::exists(record->filePath, record->fileName);
  if (co_await checking) {
    log::info(kDownloaderCubitLog,
              title + QStringLiteral(" is already downloaded and file exists."));
    co_return true;
  }
  log::info(kDownloaderCubitLog,
            QStringLiteral("Downloaded file unavailable for ") + title + QStringLiteral("."));
  co_return false;
}

QCoro::Task<QString> DownloaderCubit::getDownloadDirectory() {
  auto reading = settings_.getSettingStr(QStringLiteral("downloadPath"));
  const std::optional<QString> stored = co_await reading;
  const QString path = stored && !stored->isEmpty()
                           ? *stored
                           : orStandard(folders_.documents, QStandardPaths::DocumentsLocation);
  // The native manager writes into the folder but does not make it.
  auto preparing = DownloadStorage::prepareDirectory(path);
  const QDir dir = co_await preparing;
  co_return dir.path();
}

QCoro::Task<> DownloaderCubit::resumeDownload(QString taskId) {
  QPointer<DownloaderCubit> self(this);
  auto preparing = ensureDownloadServiceReady();
  co_await preparing;
  if (!self || self->isClosed()) co_return;
  auto listing = service_->getSnapshots();
  const auto snapshots = co_await listing;
  if (!self || self->isClosed()) co_return;
  for (const auto& snapshot : snapshots) {
    if (snapshot.taskId() != taskId) continue;
    if (snapshot.state() == bridge::DownloadTaskState::completedPendingAck) {
      auto persisting = persistCompletedSnapshot(snapshot);
      co_await persisting;
      co_return;
    }
    break;
  }
  auto resuming = service_->resume(taskId);
  co_await resuming;
}

QCoro::Task<> DownloaderCubit::pauseDownload(QString taskId) {
  QPointer<DownloaderCubit> self(this);
  auto preparing = ensureDownloadServiceReady();
  co_await preparing;
  if (!self || self->isClosed()) co_return;
  auto pausing = service_->pause(taskId);
  co_await pausing;
}

QCoro::Task<> DownloaderCubit::cancelDownload(QString taskId) {
  QPointer<DownloaderCubit> self(this);
  auto preparing = ensureDownloadServiceReady();
  co_await preparing;
  if (!self || self->isClosed()) co_return;
  auto cancelling = service_->cancel(taskId);
  co_await cancelling;
}

QCoro::Task<> DownloaderCubit::persistCompletedSnapshot(bridge::DownloadTaskSnapshot snapshot) {
  const QString taskId = snapshot.taskId();
  if (persisting_.contains(taskId)) co_return;
  persisting_.insert(taskId);
  QPointer<DownloaderCubit> self(this);
  auto persisting = settle([&]() -> QCoro::Task<bool> {
    if (snapshot.targetPath().isEmpty()) {
      throw plugins::StateError(QStringLiteral("Completed download has no target path"));
    }
    const QString fileName = snapshot.fileName().isEmpty()
                                 ? QFileInfo(snapshot.targetPath()).fileName()
                                 : snapshot.fileName();
    auto publishing = DownloadStorage::publish(snapshot.targetPath());
    const QString folder = co_await publishing;
    auto saving = repository_.saveDownload(fileName, folder, DateTime::now(), snapshot.track());
    co_await saving;
    if (!self || self->isClosed()) co_return false;
    auto acknowledging = service_->acknowledgePersisted(taskId);
    co_await acknowledging;
    if (!self || self->isClosed()) co_return false;
    SnackbarService::showMessage(
        l10n::snackbarTexts().downloaderCompleted(snapshot.track().title()));
    auto reloading = loadDownloadedSongs();
    co_await reloading;
    co_return true;
  });
  const auto outcome = co_await persisting;
  if (!self) co_return;
  // Stopped early: the holder closed on the way.
  if (outcome.value && !*outcome.value) co_return;
  if (outcome.failed()) {
    log::error(kDownloaderCubitLog,
               QStringLiteral("Failed to persist completed download ") + taskId, outcome.error);
    const auto it = std::find_if(active_.begin(), active_.end(), [&](const DownloadProgress& p) {
      return p.task.taskId == taskId;
    });
    if (it != active_.end()) {
      it->status =
          DownloadStatus{DownloadState::failed, 1.0,
                         QStringLiteral("Could not save download: ") + outcome.errorText()};
      emitUpdatedState();
    }
    SnackbarService::showMessage(l10n::snackbarTexts().downloaderSaveFailed());
  }
  persisting_.remove(taskId);
}

QCoro::Task<> DownloaderCubit::removeDownload(bridge::Track track) {
  QPointer<DownloaderCubit> self(this);
  auto removing = repository_.removeDownload(track.id());
  co_await removing;
  if (!self || self->isClosed()) co_return;
  auto reloading = loadDownloadedSongs();
  co_await reloading;
  SnackbarService::showMessage(l10n::snackbarTexts().downloaderRemoved(track.title()));
}

bool DownloaderCubit::isDownloaded(const QString& mediaId) const {
  return std::any_of(downloaded_.cbegin(), downloaded_.cend(),
                     [&](const bridge::Track& t) { return t.id() == mediaId; });
}

QCoro::Task<std::optional<db::DownloadDB>> DownloaderCubit::getDownloadInfo(bridge::Track track) {
  auto lookup = repository_.getDownload(track.id());
  co_return co_await lookup;
}

QCoro::Task<> DownloaderCubit::refreshDownloadedSongs() {
  auto reloading = loadDownloadedSongs();
  co_await reloading;
}

QCoro::Task<> DownloaderCubit::loadDownloadedSongs() {
  if (loading_) {
    reloadRequested_ = true;
  } else {
    auto future = plugins::SharedFuture<void>::start(runLoad());
    // A quick load may already be over here; keep only one that is still running.
    if (!future.isDone()) loading_ = future;
    QPointer<DownloaderCubit> self(this);
    future.onDone([self, future] {
      if (!self || !self->loading_ || !(*self->loading_ == future)) return;
      self->loading_.reset();
      if (self->reloadRequested_ && !self->isClosed()) {
        self->reloadRequested_ = false;
        plugins::startDetached(self->loadDownloadedSongs());
      }
    });
    auto waiting = future.get();
    co_await waiting;
    co_return;
  }
  auto pending = *loading_;
  auto waiting = pending.get();
  co_await waiting;
}

QCoro::Task<> DownloaderCubit::runLoad() {
  QPointer<DownloaderCubit> self(this);
  auto reading = repository_.getDownloadedTracks();
  auto tracks = co_await reading;
  if (!self || self->isClosed()) co_return;
  downloaded_ = std::move(tracks);
  emitUpdatedState();
}

}  // namespace corvane::app
