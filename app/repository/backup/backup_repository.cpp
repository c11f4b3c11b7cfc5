/*
 * Keeps recovery copies of the library database, reads and applies backups, writes JSON exports
 * and records a requested reset. The public operations run through executor_, while helpers such
 * as _snapshot and _libraryRecoverySources are called from inside a running task. An import goes
 * from prepare to apply; a recovery goes from libraryRecoverySources through
 * prepareLibraryRecovery to recoverLibrary. Both apply and recoverLibrary refuse to run while a
 * reset request file exists, and take a snapshot before they write. Files are built under a
 * partial name and moved into place once complete.
 */
#include "app/repository/backup/backup_repository.h"

#include "app/core/utils/user_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include "app/core/log/named_log.h"
#include "app/core/models/backup/backup_date.h"
#include "app/core/models/backup/backup_errors.h"
#include "app/core/utils/settle.h"
#include "app/services/backup/backup_files.h"
#include "app/services/backup/file_ops.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_errors.h"
#include "app/services/db/global_db.h"

namespace corvane::app::backup {


namespace {

// The dot is part of the constant. The partial suffix is added after it, so an unfinished copy
// does not end in this extension and the folder scans below pass over it.
const QString kExtension = QLatin1Char('.') + QLatin1String(db::store::Database::fileExtension);
const QString kPartial = QStringLiteral(".partial");
constexpr qint64 kDayMicros = 86400000000LL;
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Works on the text of the path alone: it is made absolute and "." and ".." are folded, but links
// are not resolved. It therefore also works for files that do not exist.
QString normalised(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void makeFolder(const QString& path) {
  if (!QDir().mkpath(path)) {
    throw db::FileSystemError(QStringLiteral("Cannot create the folder ") + path);
  }
}

// Equal cleaned paths are enough, even for missing files. Otherwise both files must exist and lead
// to the same place once links are resolved; the canonical path of a missing file is empty, and
// two empty ones must not count as a match.
bool sameFile(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  if (normalised(a) == normalised(b)) return true;
  return fa.exists() && fb.exists() && !fa.canonicalFilePath().isEmpty() &&
         fa.canonicalFilePath() == fb.canonicalFilePath();
}

// Deletes the folder when the scope ends, by return or by exception. The empty check matters: QDir
// with an empty path means the working directory, which would then be deleted.
struct FolderGuard {
  QString path;
  ~FolderGuard() {
    if (!path.isEmpty()) QDir(path).removeRecursively();
  }
};

}  // namespace

BackupRepository::BackupRepository(BackupDAO dao, db::DbFuture db, QString documentsDir,
                                   QString appSupportDir)
    : dao_(std::move(dao)),
      db_(std::move(db)),
      appSupportDir_(std::move(appSupportDir)),
      documentsDir_(std::move(documentsDir)),
      cacheDir_(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)) {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // Without a download folder on this system the member is left alone, and _libraryRecoverySources
  // then skips that place.
  if (!downloads.isEmpty()) downloadsDir_ = downloads;
}

QString BackupRepository::snapshotDirectory() const {
  return QDir(appSupportDir_).filePath(QStringLiteral("backups"));
}
QString BackupRepository::exportDirectory() const {
  return QDir(cacheDir_).filePath(QStringLiteral("corvane_exports"));
}
QString BackupRepository::stagingDirectory() const {
  return QDir(appSupportDir_).filePath(QStringLiteral("import_staging"));
}
QString BackupRepository::resetRequestPath() const {
  return QDir(appSupportDir_).filePath(QStringLiteral("reset_requested"));
}

// Microseconds since the epoch, an underscore and eight random bytes as 16 hex digits; a byte of
// 10 is padded to "0a". The time comes first so that names with the same prefix sort by age.
// _rotate and the pattern in recoverySnapshots depend on this form.
QString BackupRepository::_id() {
  QString hex;
  for (int i = 0; i < 8; ++i) {
    hex += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QChar(u'0'));
  }
  return QString::number(DateTime::now().microsecondsSinceEpoch()) + u'_' + hex;
}

// Hashing gives a key of fixed length, 64 hex digits after the prefix, whatever the delivery id
// contains. The same id gives the same key again.
QString BackupRepository::receiptKey(const QString& deliveryId) {
  return QStringLiteral("_backupReceipt/") +
         QString::fromLatin1(
             QCryptographicHash::hash(deliveryId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Copies the open database to a new file named after the prefix and returns its full path. On
// failure it throws, so a caller that awaits it first does not go on to change data.
QCoro::Task<QString> BackupRepository::_snapshot(QString prefix) {
  makeFolder(snapshotDirectory());
  const QString target = QDir(snapshotDirectory()).filePath(prefix + u'_' + _id() + kExtension);
  const QString temp = target + kPartial;
  try {
    auto future = db_;
    auto db = co_await future.get();
    db->copyToFile(temp);
    const QFileInfo written(temp);
    if (!written.isFile() || written.size() == 0) {
      throw db::FileSystemError(QStringLiteral("Recovery snapshot was not completed."));
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave a
    // finished name on an incomplete file.
    file_ops::syncToDisk(temp);
    file_ops::moveReplacing(temp, target);
  } catch (...) {
    file_ops::removeQuietly(temp);
    throw;
  }
  co_return target;
}

// Keeps the newest keptSnapshots copies of one prefix. Callers run it after their work has
// succeeded, so a failed import removes no older copy. The underscore is part of the match, which
// keeps the prefixes apart.
void BackupRepository::_rotate(const QString& prefix) const {
  QDir dir(snapshotDirectory());
  if (!dir.exists()) return;
  QStringList paths;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
    if (info.fileName().startsWith(prefix + u'_') && info.filePath().endsWith(kExtension)) {
      paths << info.filePath();
    }
  }
  // Descending names mean newest first, because the prefix is the same and the microsecond count
  // has 16 digits for present-day times. With a limit of 3 and five files, indexes 3 and 4 are
  // deleted.
  std::sort(paths.begin(), paths.end(), std::greater<>());
  for (qsizetype i = keptSnapshots; i < paths.size(); ++i) {
    // A file that cannot be removed ends the rotation; the next one tries again.
    if (!QFile::remove(paths[i])) return;
  }
}

// Removes what a run that ended midway left behind: staging folders, partial snapshots and old
// exports. Finished snapshots stay.
QCoro::Task<> BackupRepository::cleanInterruptedWork() {
  return executor_.run<void>([this]() -> QCoro::Task<> {
    QDir staging(stagingDirectory());
    if (staging.exists()) {
      for (const QFileInfo& info :
           staging.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // This prefix covers both kinds of staging folder made below, "snapshot_" and
        // "snapshot_live_". Other entries are left alone.
        if (!info.fileName().startsWith(QLatin1String("snapshot_"))) continue;
        // A link is removed as a link; going through it recursively would delete the contents of
        // the folder it points to.
        if (info.isSymLink() || !info.isDir()) {
          QFile::remove(info.filePath());
        } else {
          QDir(info.filePath()).removeRecursively();
        }
      }
    }
    QDir backups(snapshotDirectory());
    if (backups.exists()) {
      for (const QFileInfo& info : backups.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (info.filePath().endsWith(kExtension + kPartial)) QFile::remove(info.filePath());
      }
    }
    // An export of an earlier run was saved, shared or given up since: it holds the user's
    // library and is not kept.
    QDir exports(exportDirectory());
    if (exports.exists()) {
      for (const QFileInfo& info : exports.entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile::remove(info.filePath());
      }
    }
    co_return;
  });
}

// Lets a caller run its own task through the same executor as the backup work.
QCoro::Task<> BackupRepository::runMaintenance(std::function<QCoro::Task<>()> task) {
  return executor_.run<void>(std::move(task));
}

QCoro::Task<> BackupRepository::automaticIfDue() {
  return executor_.run<void>([this]() -> QCoro::Task<> {
    db::SettingsDAO settings(db_);
    const auto enabled = co_await settings.getSettingBool(QStringLiteral("autoBackup"));
    // The setting is optional, so a missing value counts as switched off.
    if (enabled != true) co_return;
    const auto last = co_await settings.getSettingStr(QStringLiteral("lastBackupTimestamp"));
    const DateTime now = DateTime::now();
    if (last) {
      const auto when = parseBackupDate(*last);
      // A copy made 23 hours ago is 82,800,000,000 microseconds old, below the day's
      // 86,400,000,000, so nothing is done; at exactly 24 hours a new one is due. An unreadable
      // time or one in the future also counts as due, so a clock that was set back cannot hold
      // backups off.
      if (when && *when <= now &&
          now.microsecondsSinceEpoch() - when->microsecondsSinceEpoch() < kDayMicros) {
        co_return;
      }
    }
    auto snapshot = _snapshot(QStringLiteral("automatic"));
    co_await std::move(snapshot);
    // Written after the snapshot exists: if the copy fails, the old time stays and the next call
    // tries again.
    co_await settings.putSettingStr(QStringLiteral("lastBackupTimestamp"), formatBackupDate(now));
    _rotate(QStringLiteral("automatic"));
  });
}

// Reads and validates a backup without changing the library; the document returned is what apply
// takes later. The size limits are checked before any content is read.
QCoro::Task<BackupDocument> BackupRepository::prepare(QString path) {
  return executor_.run<BackupDocument>([this, path]() -> QCoro::Task<BackupDocument> {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0 || info.size() > maxImportBytes) {
      throw BackupFormatError(QStringLiteral("Empty or oversized backup."));
    }
    QByteArray head;
    {
      const auto file = openUserFile(path);
      if (!file) throw db::FileSystemError(file.error());
      // The first 256 bytes are enough to tell the format. A character cut off at the end of them
      // does no harm, since only the first visible one is looked at.
      head = (*file)->read(256);
    }
    QString text = QString::fromUtf8(head);
    // A byte order mark that survives decoding is not a space and would hide the opening brace
    // from the test below.
    const qsizetype bom = text.indexOf(QChar(0xFEFF));
    if (bom >= 0) text.remove(bom, 1);
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    const QString suffix = info.suffix().toLower();
    // Content outranks the file name: a .db file that begins with "{" is read as JSON. A database
    // needs one of the two known suffixes as well, so any other name, such as .txt, goes to the
    // JSON reader.
    const bool asDatabase = !text.mid(start).startsWith(u'{') && suffix != QLatin1String("json") &&
                            (suffix == QLatin1String(db::store::Database::fileExtension) ||
                             suffix == QLatin1String("db"));
    std::optional<BackupDocument> document;
    if (asDatabase) {
      auto read = readDatabaseSnapshot(path);
      document.emplace(co_await std::move(read));
    } else {
      auto read = BackupFiles::readJson(path);
      document.emplace(co_await std::move(read));
    }
    auto validation = BackupDAO::validateInBackground(*document);
    co_await std::move(validation);
    co_return BackupDocument(*document);
  });
}

// Opens a copy in a staging folder, so the user's own file is never opened as a database. The
// steps are wrapped in settle, which holds back an error until the copy has been closed.
QCoro::Task<BackupDocument> BackupRepository::readDatabaseSnapshot(QString path) {
  db::DatabasePtr instance;
  FolderGuard folder;
  std::optional<BackupDocument> document;
  auto attempt = settle([&]() -> QCoro::Task<> {
    makeFolder(stagingDirectory());
    QTemporaryDir temp(QDir(stagingDirectory()).filePath(QStringLiteral("snapshot_XXXXXX")));
    if (!temp.isValid()) throw db::FileSystemError(temp.errorString());
    // The temporary folder object ends with the attempt, while the database in it is still open.
    // The guard outside takes over the deletion, which then comes after close.
    temp.setAutoRemove(false);
    folder.path = temp.path();
    try {
      const QString name = QStringLiteral("import_") + _id();
      if (!QFile::copy(path, QDir(temp.path()).filePath(name + kExtension))) {
        throw db::FileSystemError(QStringLiteral("Cannot copy ") + path);
      }
      instance = db::store::Database::open(temp.path(), name, db::globalDbSchemas());
      BackupDAO snapshotDao(db::DbFuture::ready(instance), true);
      auto has = snapshotDao.hasLibraryData();
      if (!co_await std::move(has)) {
        throw BackupFormatError(QStringLiteral(
            "Snapshot has no supported library data. Export JSON from the original app version."));
      }
      auto snapshot = snapshotDao.snapshot();
      document.emplace(co_await std::move(snapshot));
    } catch (...) {
      // Failures to copy, open or read, including the missing library data above, become one
      // format error carrying the cause as text. Failures to create the folder lie outside this
      // block and keep their own type.
      throw BackupFormatError(
          QStringLiteral("Cannot read this database snapshot. It may be incompatible or damaged. "
                         "Original data was not changed. ") +
          log::describeError(std::current_exception()));
    }
  });
  const auto outcome = co_await attempt;
  // Close comes before the rethrow, so that on both paths the database is shut by the time the
  // guard deletes its folder.
  if (instance) instance->close();
  if (outcome.failed()) std::rethrow_exception(outcome.error);
  co_return BackupDocument(*document);
}

// Writes the selected sections of a prepared document into the library. The order is fixed: refuse
// if a reset is waiting, check the selection, take a snapshot, write, then rotate.
QCoro::Task<BackupCounters> BackupRepository::apply(BackupDocument document,
                                                    BackupSelection selection,
                                                    std::optional<QString> deliveryId) {
  return executor_.run<BackupCounters>(
      [this, document, selection, deliveryId]() -> QCoro::Task<BackupCounters> {
        if (QFileInfo::exists(resetRequestPath())) {
          throw BackupStateError(QStringLiteral("Cancel the scheduled reset before importing data."));
        }
        // At least one section must be both selected and present. A document holding only
        // settings, with only the library selected, is refused here, before a snapshot is spent on
        // it.
        const bool usable =
            (selection.library && document.has(QStringLiteral("playlists"))) ||
            (selection.histories &&
             (document.has(QStringLiteral("history")) || document.has(QStringLiteral("searchHistory")))) ||
            (selection.settings && document.has(QStringLiteral("settings")));
        if (!usable) throw BackupFormatError(QStringLiteral("Select at least one available data section."));
        auto snapshot = _snapshot(QStringLiteral("before_import"));
        co_await std::move(snapshot);
        std::optional<QString> receipt;
        if (deliveryId) receipt = receiptKey(*deliveryId);
        // The receipt key is passed along with the data, and is empty when the import came without
        // a delivery id.
        auto applied = dao_.apply(document, selection, receipt);
        BackupCounters counters = co_await std::move(applied);
        // Reached only after a successful import; if writing throws, the copy just made and the
        // older ones all remain.
        _rotate(QStringLiteral("before_import"));
        co_return counters;
      });
}

// Writes the library, or what the snapshot yields for the given playlist name, as JSON and returns
// the path of the file. The file gets its final name only after the size check and a trial read.
QCoro::Task<QString> BackupRepository::exportBackup(std::optional<QString> playlistName) {
  return executor_.run<QString>([this, playlistName]() -> QCoro::Task<QString> {
    auto snapshot = dao_.snapshot(playlistName);
    const BackupDocument document = co_await std::move(snapshot);
    makeFolder(exportDirectory());
    // Made by an older version, the folder may be open to others.
    if (!QFile::setPermissions(exportDirectory(), kOwnerOnly | QFileDevice::ExeOwner)) {
      throw db::FileSystemError(QStringLiteral("Cannot make the folder %1 private")
                                    .arg(exportDirectory()));
    }
    const QString base =
        playlistName ? BackupFiles::safeName(*playlistName) : QStringLiteral("Corvane_Backup");
    const QString target =
        QDir(exportDirectory()).filePath(base + u'_' + _id() + QStringLiteral(".json"));
    const QString temp = target + kPartial;
    try {
      file_ops::writeSynced(temp, document.toJson().toUtf8(), kOwnerOnly);
      // Measured on the written file, since the limit is in bytes and UTF-8 may need several for
      // one character.
      if (QFileInfo(temp).size() > maxExportBytes) {
        throw BackupFormatError(QStringLiteral(
            "Export exceeds the supported 32 MB JSON limit. Export smaller playlists."));
      }
      // Reads the file back with the reader that prepare uses for JSON; the result is dropped, as
      // only a failure matters here.
      auto check = BackupFiles::readJson(temp);
      co_await std::move(check);
      file_ops::moveReplacing(temp, target);
    } catch (...) {
      file_ops::removeQuietly(temp);
      throw;
    }
    file_ops::removeQuietly(temp);
    co_return QString(target);
  });
}

// Lists finished copies, newest first, or nothing when the folder does not exist yet.
QCoro::Task<QList<RecoveryCopy>> BackupRepository::recoverySnapshots() {
  return executor_.run<QList<RecoveryCopy>>([this]() -> QCoro::Task<QList<RecoveryCopy>> {
    QList<RecoveryCopy> copies;
    QDir dir(snapshotDirectory());
    if (!dir.exists()) co_return copies;
    // For "before_import_1700000000000000_0a1b2c3d4e5f6071" plus the extension, the captured part
    // is 1700000000000000 microseconds. The creation time comes from the name, so copying or
    // touching a file does not change its place in the list. Names of another form are skipped.
    static const QRegularExpression form(QStringLiteral("_([0-9]+)_[0-9a-f]+") +
                                         QRegularExpression::escape(kExtension) + u'$');
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
      if (!info.filePath().endsWith(kExtension)) continue;
      const auto match = form.match(info.fileName());
      if (!match.hasMatch()) continue;
      bool ok = false;
      const qint64 micros = match.captured(1).toLongLong(&ok);
      // A run of digits too long for 64 bits matches the pattern but has no usable time.
      if (!ok) continue;
      copies.push_back({info.filePath(), DateTime::fromMicrosecondsSinceEpoch(micros),
                        recoveryReasonOf(info.fileName())});
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    co_return copies;
  });
}

// Deletes no library data itself: it takes a snapshot and then leaves a request file naming it. If
// the snapshot fails, no request is written. While the file exists, apply and recoverLibrary
// refuse to run.
QCoro::Task<> BackupRepository::requestReset() {
  return executor_.run<void>([this]() -> QCoro::Task<> {
    auto snapshot = _snapshot(QStringLiteral("before_reset"));
    const QString path = co_await std::move(snapshot);
    const QString request = resetRequestPath();
    const QString temp = request + kPartial;
    // The bare file name is stored, not the path, so a reader has to look for it in the snapshot
    // folder.
    const JsonValue body(JsonValue::Members{{QStringLiteral("version"), 1},
                                            {QStringLiteral("snapshot"), QFileInfo(path).fileName()}});
    try {
      file_ops::writeSynced(temp, body.toJson().toUtf8());
      file_ops::removeQuietly(request);
      file_ops::moveReplacing(temp, request);
    } catch (...) {
      file_ops::removeQuietly(temp);
      throw;
    }
  });
}

// Removing the request file lifts the block on imports and recovery. The snapshot taken for the
// reset stays.
QCoro::Task<> BackupRepository::cancelReset() {
  return executor_.run<void>([this]() -> QCoro::Task<> {
    file_ops::removeQuietly(resetRequestPath());
    co_return;
  });
}

// Gathers places where a library database may lie, then keeps those that hold a non-empty file. It
// does not go through executor_ itself, because prepareLibraryRecovery awaits it from a task
// already running there.
QCoro::Task<QList<LibraryRecoverySource>> BackupRepository::_libraryRecoverySources() {
  QStringList candidates;
  auto future = db_;
  auto live = co_await future.get();
  candidates << live->path();
  QStringList roots{appSupportDir_};
  if (normalised(documentsDir_) != normalised(appSupportDir_)) roots << documentsDir_;
  const QString backupFile = QStringLiteral("corvane_backup_dbv3") + kExtension;
  for (const QString& root : roots) {
    candidates << QDir(root).filePath(QStringLiteral("dbv3") + kExtension)
               << QDir(root).filePath(backupFile)
               << QDir(root).filePath(QStringLiteral("corvaneBackup/") + backupFile);
  }
  if (downloadsDir_) {
    candidates << QDir(*downloadsDir_).filePath(QStringLiteral("corvaneBackup/") + backupFile);
  }
  QDir backups(snapshotDirectory());
  if (backups.exists()) {
    for (const QFileInfo& info : backups.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
      if (info.filePath().endsWith(kExtension)) candidates << info.filePath();
    }
  }
  QList<LibraryRecoverySource> sources;
  QSet<QString> seen;
  for (const QString& candidate : candidates) {
    const QString path = normalised(candidate);
    // The live database is added first and may turn up again under one of the roots. Comparing
    // cleaned paths keeps the first entry and drops the repeat.
    if (seen.contains(path)) continue;
    seen.insert(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < 1) continue;
    sources.push_back({path, info.lastModified(), info.size()});
  }
  // Newest first; files with the same time keep the order in which they were gathered, the live
  // database ahead of the rest.
  std::stable_sort(sources.begin(), sources.end(),
                   [](const auto& a, const auto& b) { return a.modified > b.modified; });
  co_return sources;
}

QCoro::Task<QList<LibraryRecoverySource>> BackupRepository::libraryRecoverySources() {
  return executor_.run<QList<LibraryRecoverySource>>(
      [this]() { return _libraryRecoverySources(); });
}

// Reads one listed source into a plan for recoverLibrary without changing the library. The list is
// built afresh, so a file that has vanished or become empty since the user saw it is refused, as
// is a path that was never on it.
QCoro::Task<LibraryRecoveryPlan> BackupRepository::prepareLibraryRecovery(QString path) {
  return executor_.run<LibraryRecoveryPlan>(
      [this, path]() -> QCoro::Task<LibraryRecoveryPlan> {
        auto listing = _libraryRecoverySources();
        const auto sources = co_await std::move(listing);
        const bool known = std::any_of(sources.begin(), sources.end(), [&](const auto& s) {
          return normalised(s.path) == normalised(path);
        });
        if (!known) throw BackupFormatError(QStringLiteral("Recovery source is no longer available."));
        auto future = db_;
        auto live = co_await future.get();
        // This comparison follows links, so a link to the live database also takes the copying
        // route below.
        if (!sameFile(path, live->path())) {
          auto read = BackupDAO::readRecoveryFile(path, appSupportDir_, documentsDir_);
          co_return co_await std::move(read);
        }
        // The open database is never read as a file: a consistent copy of it is.
        makeFolder(stagingDirectory());
        // Here the folder may delete itself: no database object of this method is open in it, and
        // the read is awaited to its end before the object goes out of scope.
        QTemporaryDir temp(QDir(stagingDirectory()).filePath(QStringLiteral("snapshot_live_XXXXXX")));
        if (!temp.isValid()) throw db::FileSystemError(temp.errorString());
        const QString copy = QDir(temp.path()).filePath(QStringLiteral("current") + kExtension);
        live->copyToFile(copy);
        auto read = BackupDAO::readRecoveryFile(copy, appSupportDir_, documentsDir_);
        co_return co_await std::move(read);
      });
}

// Merges a recovery plan into the library, with the same order of steps as apply but no check of
// sections and no receipt.
QCoro::Task<BackupCounters> BackupRepository::recoverLibrary(LibraryRecoveryPlan plan) {
  return executor_.run<BackupCounters>([this, plan]() -> QCoro::Task<BackupCounters> {
    if (QFileInfo::exists(resetRequestPath())) {
      throw BackupStateError(QStringLiteral("Cancel the scheduled reset before recovering data."));
    }
    // Shares its prefix with apply, so copies from imports and recoveries count towards one limit.
    auto snapshot = _snapshot(QStringLiteral("before_import"));
    co_await std::move(snapshot);
    auto applied = dao_.apply(plan.document, {true, false, false, BackupImportMode::merge},
                              std::nullopt, plan.downloads);
    BackupCounters counters = co_await std::move(applied);
    _rotate(QStringLiteral("before_import"));
    co_return counters;
  });
}

}  // namespace corvane::app::backup
