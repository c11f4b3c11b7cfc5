#pragma once

#include <QCoroTask>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/blocs/cubit.h"
#include "app/core/models/backup/backup_document.h"
#include "app/core/models/backup/recovery_copy.h"
#include "app/services/db/dao/backup_dao.h"

namespace corvane::app::backup {

class BackupRepository;
class BackupFiles;

// A plain value; every emitted state is delivered, also one equal to the last.
struct BackupState {
  bool busy = false;
  bool resetPending = false;
};

// The app-wide holder of user-facing backup work: at most one import, export, reset request or
// library recovery is open at a time; it remembers the staged import file and its delivery id
// while an import is open.
class BackupCubit : public Cubit<BackupState> {
  Q_OBJECT

 public:
  using ReloadPreferences = std::function<QCoro::Task<>()>;

  BackupCubit(BackupRepository& repository, BackupFiles& files, ReloadPreferences reload,
              QObject* parent = nullptr);

  // Refuse when busy, then busy until `finish`; none when the user picked nothing.
  QCoro::Task<std::optional<BackupDocument>> prepare(std::optional<QString> path = std::nullopt) {
    return prepareTask(std::move(path));
  }
  QCoro::Task<BackupCounters> apply(BackupDocument document, BackupSelection selection) {
    return applyTask(std::move(document), selection);
  }
  QCoro::Task<> finish();
  QCoro::Task<std::optional<QString>> exportBackup(std::optional<QRect> anchor,
                                                   std::optional<QString> playlistName,
                                                   bool share) {
    return exportTask(anchor, std::move(playlistName), share);
  }
  QCoro::Task<> requestReset();
  QCoro::Task<> cancelReset();
  QCoro::Task<QList<RecoveryCopy>> recoverySnapshots();
  QCoro::Task<QList<LibraryRecoverySource>> libraryRecoverySources();
  QCoro::Task<LibraryRecoveryPlan> prepareLibraryRecovery(QString path) {
    return prepareRecoveryTask(std::move(path));
  }
  QCoro::Task<BackupCounters> recoverLibrary(LibraryRecoveryPlan plan) {
    return recoverTask(std::move(plan));
  }

  static inline const QString busyMessage =
      QStringLiteral("Another backup operation is already open.");

 Q_SIGNALS:
  // Every published state, right after the common stateChanged() of the base; the backup's
  // listeners have always been handed the state with the signal.
  void stateChanged(const corvane::app::backup::BackupState& state);

 private:
  // The coroutine bodies; g++ 12 destroys a temporary made to convert a coroutine's argument
  // twice, so callers reach them through the plain functions above.
  QCoro::Task<std::optional<BackupDocument>> prepareTask(std::optional<QString> path);
  QCoro::Task<BackupCounters> applyTask(BackupDocument document, BackupSelection selection);
  QCoro::Task<std::optional<QString>> exportTask(std::optional<QRect> anchor,
                                                 std::optional<QString> playlistName, bool share);
  QCoro::Task<LibraryRecoveryPlan> prepareRecoveryTask(QString path);
  QCoro::Task<BackupCounters> recoverTask(LibraryRecoveryPlan plan);
  void refuseWhenBusy() const;
  void publishBusy(bool busy);

  BackupRepository& repository_;
  BackupFiles& files_;
  ReloadPreferences reload_;
  std::optional<QString> stagedPath_;
  std::optional<QString> deliveryId_;
  bool resetPending_ = false;
};

}  // namespace corvane::app::backup
