#include "app/blocs/backup/backup_cubit.h"

#include "app/core/models/backup/backup_errors.h"
#include "app/core/utils/settle.h"
#include "app/repository/backup/backup_repository.h"
#include "app/services/backup/backup_files.h"
#include "app/core/log/named_log.h"

namespace corvane::app::backup {

namespace {
constexpr const char* kLog = "BackupCubit";
}

BackupCubit::BackupCubit(BackupRepository& repository, BackupFiles& files, ReloadPreferences reload,
                         QObject* parent)
    : Cubit(BackupState{},
            {Publishing::Replay::currentFirst, Delivery::direct, Publishing::EqualStates::publish},
            parent),
      repository_(repository),
      files_(files),
      reload_(std::move(reload)) {}

void BackupCubit::refuseWhenBusy() const {
  if (state().busy) throw BackupStateError(busyMessage);
}

void BackupCubit::publishBusy(bool busy) {
  if (isClosed()) return;
  emitState(BackupState{busy, resetPending_});
  Q_EMIT stateChanged(state());
}

QCoro::Task<std::optional<BackupDocument>> BackupCubit::prepareTask(std::optional<QString> path) {
  refuseWhenBusy();
  publishBusy(true);
  auto preparing = settle([&]() -> QCoro::Task<std::optional<BackupDocument>> {
    if (!path) {
      auto pick = files_.pick();
      path = co_await std::move(pick);
    }
    stagedPath_ = path;
    if (!path) co_return std::nullopt;
    auto delivery = files_.deliveryId(*path);
    deliveryId_ = co_await std::move(delivery);
    auto prepared = repository_.prepare(*path);
    co_return co_await std::move(prepared);
  });
  auto prepared = co_await preparing;
  // A prepared import stays open until finish(); a refusal or failure closes it at once.
  if (prepared.value && *prepared.value) co_return std::move(*prepared.value);
  auto done = finish();
  co_await std::move(done);
  if (prepared.failed()) std::rethrow_exception(prepared.error);
  co_return std::nullopt;
}

QCoro::Task<BackupCounters> BackupCubit::applyTask(BackupDocument document, BackupSelection selection) {
  auto applied = repository_.apply(document, selection, deliveryId_);
  BackupCounters counters = co_await std::move(applied);
  if (selection.settings && reload_) {
    auto reloading =
        logged(kLog, QStringLiteral("Preferences committed but player refresh failed"), reload_);
    if (!co_await reloading) counters.insert(QStringLiteral("refreshFailed"), 1);
  }
  co_return counters;
}

QCoro::Task<> BackupCubit::finish() {
  const auto staged = stagedPath_;
  stagedPath_.reset();
  deliveryId_.reset();
  if (staged) {
    auto releasing = logged(kLog, QStringLiteral("Could not remove import staging file"),
                            files_.release(*staged));
    co_await releasing;
  }
  publishBusy(false);
}

QCoro::Task<std::optional<QString>> BackupCubit::exportTask(std::optional<QRect> anchor,
                                                              std::optional<QString> playlistName,
                                                              bool share) {
  refuseWhenBusy();
  publishBusy(true);
  try {
    auto exported = repository_.exportBackup(playlistName);
    const QString path = co_await std::move(exported);
    std::optional<QString> result;
    if (share) {
      auto shared = files_.share(path, anchor);
      co_await std::move(shared);
      result = path;
    } else {
      auto saved = files_.save(path);
      result = co_await std::move(saved);
    }
    publishBusy(false);
    co_return result;
  } catch (...) {
    publishBusy(false);
    throw;
  }
}

QCoro::Task<> BackupCubit::requestReset() {
  refuseWhenBusy();
  publishBusy(true);
  try {
    auto request = repository_.requestReset();
    co_await std::move(request);
  } catch (...) {
    publishBusy(false);
    throw;
  }
  resetPending_ = true;
  publishBusy(false);
}

QCoro::Task<> BackupCubit::cancelReset() {
  auto cancel = repository_.cancelReset();
  co_await std::move(cancel);
  resetPending_ = false;
  publishBusy(false);
}

QCoro::Task<QList<RecoveryCopy>> BackupCubit::recoverySnapshots() {
  auto list = repository_.recoverySnapshots();
  co_return co_await std::move(list);
}

QCoro::Task<QList<LibraryRecoverySource>> BackupCubit::libraryRecoverySources() {
  auto list = repository_.libraryRecoverySources();
  co_return co_await std::move(list);
}

QCoro::Task<LibraryRecoveryPlan> BackupCubit::prepareRecoveryTask(QString path) {
  refuseWhenBusy();
  publishBusy(true);
  auto preparing = settle(repository_.prepareLibraryRecovery(path));
  auto prepared = co_await preparing;
  if (!prepared.failed()) co_return std::move(*prepared.value);
  auto done = finish();
  co_await std::move(done);
  std::rethrow_exception(prepared.error);
}

QCoro::Task<BackupCounters> BackupCubit::recoverTask(LibraryRecoveryPlan plan) {
  auto recovered = repository_.recoverLibrary(std::move(plan));
  co_return co_await std::move(recovered);
}

}  // namespace corvane::app::backup
