#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

#include "app/core/models/backup/backup_document.h"
#include "app/services/db/db_future.h"

namespace corvane::app::backup {

enum class BackupImportMode { merge, replace, newCopy };
// "BackupImportMode.merge" ...
QString toString(BackupImportMode mode);

// What an import applies and how it treats what already exists.
struct BackupSelection {
  bool library = false;
  bool histories = false;
  bool settings = false;
  BackupImportMode mode = BackupImportMode::merge;
  bool operator==(const BackupSelection&) const = default;
};

// A download record read from an old database; `filePath` is the folder that holds the file.
struct RecoveredDownload {
  QString mediaId;
  QString fileName;
  QString filePath;
  std::optional<DateTime> lastDownloaded;
  bool operator==(const RecoveredDownload&) const = default;
};

// What merging an old database would restore.
struct LibraryRecoveryPlan {
  BackupDocument document;  // kind "backup", "sourceFormat" "legacy"
  QList<RecoveredDownload> downloads;
  qint64 unavailableFiles = 0;
  qint64 brokenReferences = 0;
};

struct LibraryRecoverySource {
  QString path;
  QDateTime modified;
  qint64 size = 0;
};

// The counters of an apply: "addedTracks", "addedPlaylists", "addedEntries", "addedHistory",
// "addedSearches", "changedSettings", "addedDownloads" (and "refreshFailed" where the flow adds
// it).
using BackupCounters = QMap<QString, qint64>;

// A recovered track record in the order the old database held it.
struct RecoveredTrack {
  QString mediaId;
  JsonValue record;
};

// Backup documents into and out of the database. With `useWorker` the heavy work (apply and
// snapshot) runs on a background worker that opens the same database file on its own.
class BackupDAO {
 public:
  static constexpr qint64 maxRecoveryFileBytes = 268435456;  // 256 MiB

  BackupDAO(db::DbFuture db, bool useWorker) : db_(std::move(db)), useWorker_(useWorker) {}

  // Writes the document in one write transaction; all or nothing. A receipt key already stored
  // makes it a no-op that answers seven zeros.
  QCoro::Task<BackupCounters> apply(BackupDocument document, BackupSelection selection,
                                    std::optional<QString> receiptKey = std::nullopt,
                                    QList<RecoveredDownload> recoveredDownloads = {}) const {
    return applyTask(std::move(document), selection, std::move(receiptKey),
                     std::move(recoveredDownloads));
  }
  // The library (kind "backup") or one playlist by its exact stored name (kind "playlist").
  QCoro::Task<BackupDocument> snapshot(std::optional<QString> playlistName = std::nullopt) const {
    return snapshotTask(std::move(playlistName));
  }
  QCoro::Task<bool> hasLibraryData() const;

  static void validateEntities(const BackupDocument& document);
  static QCoro::Task<> validateInBackground(BackupDocument document);

  // Reads a copy of an old database file (never the file itself) on a background worker.
  static QCoro::Task<LibraryRecoveryPlan> readRecoveryFile(QString path, QString appSupportDir,
                                                           QString documentsDir);
  static LibraryRecoveryPlan readLocalRecovery(const db::DatabasePtr& db);
  static LibraryRecoveryPlan recoveryPlan(const std::vector<RecoveredTrack>& tracks,
                                          const JsonValue::Array& playlists,
                                          QList<RecoveredDownload> downloads,
                                          qint64 brokenReferences);

  // The synchronous bodies, run on whichever thread owns `db`.
  static BackupCounters applyTo(const db::DatabasePtr& db, const BackupDocument& document,
                                const BackupSelection& selection,
                                const std::optional<QString>& receiptKey,
                                const QList<RecoveredDownload>& recoveredDownloads);
  static BackupDocument snapshotOf(const db::DatabasePtr& db,
                                   const std::optional<QString>& playlistName);

  static BackupCounters zeroCounters();

 private:
  // The coroutine bodies of the entries above. g++ 12 destroys a temporary made to convert a
  // coroutine's argument twice, so callers reach them only through plain functions.
  QCoro::Task<BackupCounters> applyTask(BackupDocument document, BackupSelection selection,
                                        std::optional<QString> receiptKey,
                                        QList<RecoveredDownload> recoveredDownloads) const;
  QCoro::Task<BackupDocument> snapshotTask(std::optional<QString> playlistName) const;

  db::DbFuture db_;
  bool useWorker_;
};

}  // namespace corvane::app::backup
