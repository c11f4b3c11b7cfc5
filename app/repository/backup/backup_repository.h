#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/models/backup/backup_document.h"
#include "app/core/models/backup/recovery_copy.h"
#include "app/repository/backup/serial_executor.h"
#include "app/services/db/dao/backup_dao.h"
#include "app/services/db/db_future.h"

namespace corvane::app::backup {

// The one place where backup work touches the database and the backup folders. Every operation
// but `snapshotDirectory` runs on one serial executor, so a snapshot, an apply, an export and
// the database maintenance never overlap.
class BackupRepository {
 public:
  static constexpr int keptSnapshots = 7;
  static constexpr qint64 maxImportBytes = 268435456;  // 256 MiB
  static constexpr qint64 maxExportBytes = 33554432;   // 32 MiB

  BackupRepository(BackupDAO dao, db::DbFuture db, QString documentsDir, QString appSupportDir);

  // Folders the platform gives; tests point them elsewhere. Exports are made in the user's own
  // cache folder: they hold the user's library and history, which no other user may read.
  void setCacheDir(QString dir) { cacheDir_ = std::move(dir); }
  void setDownloadsDir(std::optional<QString> dir) { downloadsDir_ = std::move(dir); }

  QString snapshotDirectory() const;
  QString exportDirectory() const;
  QString stagingDirectory() const;
  QString resetRequestPath() const;

  QCoro::Task<> cleanInterruptedWork();
  QCoro::Task<> runMaintenance(std::function<QCoro::Task<>()> task);
  QCoro::Task<> automaticIfDue();
  QCoro::Task<BackupDocument> prepare(QString path);
  QCoro::Task<BackupCounters> apply(BackupDocument document, BackupSelection selection,
                                    std::optional<QString> deliveryId);
  // Writes the library, or one playlist, as a JSON file in the export folder, which only the
  // user may open (as the file itself); answers its path.
  QCoro::Task<QString> exportBackup(std::optional<QString> playlistName);
  QCoro::Task<QList<RecoveryCopy>> recoverySnapshots();
  QCoro::Task<> requestReset();
  QCoro::Task<> cancelReset();
  QCoro::Task<QList<LibraryRecoverySource>> libraryRecoverySources();
  QCoro::Task<LibraryRecoveryPlan> prepareLibraryRecovery(QString path);
  QCoro::Task<BackupCounters> recoverLibrary(LibraryRecoveryPlan plan);

  // Snapshot ids: UTC microseconds, "_", 16 lowercase hex digits from the secure source.
  static QString _id();
  // The receipt name of a delivery: "_backupReceipt/" and the SHA-256 of its id.
  static QString receiptKey(const QString& deliveryId);

 private:
  QCoro::Task<QString> _snapshot(QString prefix);
  void _rotate(const QString& prefix) const;
  QCoro::Task<QList<LibraryRecoverySource>> _libraryRecoverySources();
  QCoro::Task<BackupDocument> readDatabaseSnapshot(QString path);

  BackupDAO dao_;
  db::DbFuture db_;
  QString appSupportDir_;
  QString documentsDir_;
  SerialExecutor executor_;
  QString cacheDir_;
  std::optional<QString> downloadsDir_;
};

}  // namespace corvane::app::backup
