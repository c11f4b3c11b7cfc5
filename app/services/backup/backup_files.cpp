/*
 * Copies a chosen import into a staging folder of its own and brings an export out to the user.
 * pick makes the folder under tempDir_, records it in staging_ and returns the copy's path, which
 * readJson can decode on a worker and release later deletes with its folder. Delivered files lie
 * in folders of the same shape but are known by a marker file. save and share leave staging_
 * alone.
 */
#include "app/services/backup/backup_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include "app/core/models/backup/backup_errors.h"
#include "app/core/utils/user_files.h"
#include "app/services/backup/background_worker.h"
#include "app/services/backup/file_ops.h"
#include "app/services/db/db_errors.h"
#include "app/services/file_pickers.h"
#include "app/utils/launch_url.h"

namespace corvane::app::backup {

namespace {

const QString kStagingPrefix = QStringLiteral("corvane_import_");
const QString kPendingMarker = QStringLiteral(".pending");
constexpr qsizetype kMaxNameBytes = 160;
constexpr qint64 kChunk = 64 * 1024;

// Paths are compared as text below, so they are first made absolute and cleaned; symbolic links
// are not resolved.
QString backupFilesNormalised(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QCoro::Task<std::optional<BackupFiles::PickedFile>> systemOpenDialog() {
  const std::optional<QString> path = file_pickers::openFile();
  if (!path) co_return std::nullopt;
  co_return BackupFiles::PickedFile{QFileInfo(*path).fileName(), QFileInfo(*path).size(), nullptr,
                                    *path};
}

QCoro::Task<std::optional<QString>> systemSaveDialog(QString suggestedName) {
  co_return file_pickers::saveFile(QDir::home().filePath(suggestedName),
                                   QStringLiteral("JSON (*.json)"));
}

QCoro::Task<> systemShare(QString path, QString, QString, std::optional<QRect>) {
  // A desktop with nothing to show the folder with is said so, with the file's place, so the
  // user can still take it from there.
  const QString folder = QFileInfo(path).absolutePath();
  if (!launch_Url(QUrl::fromLocalFile(folder))) {
    throw db::FileSystemError(
        QStringLiteral("this desktop has no application to show its folder; the file is %1")
            .arg(QDir::toNativeSeparators(path)));
  }
  co_return;
}

}  // namespace

BackupFiles::BackupFiles(QSet<QString> stagingFolders, OpenDialog openDialog, SaveDialog saveDialog,
                         ShareSheet shareSheet, QString temporaryDir)
    : staging_(std::move(stagingFolders)),
      openDialog_(openDialog ? std::move(openDialog) : OpenDialog(systemOpenDialog)),
      saveDialog_(saveDialog ? std::move(saveDialog) : SaveDialog(systemSaveDialog)),
      shareSheet_(shareSheet ? std::move(shareSheet) : ShareSheet(systemShare)),
      tempDir_(backupFilesNormalised(temporaryDir.isEmpty() ? QDir::tempPath() : temporaryDir)) {}

QCoro::Task<std::optional<QString>> BackupFiles::pick() {
  auto dialog = openDialog_();
  std::optional<PickedFile> picked = co_await std::move(dialog);
  if (!picked) co_return std::nullopt;
  // The reported size may be missing, so this only refuses early, before a folder is made; the
  // copy loop counts the real bytes.
  if (picked->size && *picked->size > pickLimit_) {
    throw BackupFormatError(QStringLiteral("Selected file is too large."));
  }
  QTemporaryDir folder(QDir(tempDir_).filePath(kStagingPrefix + QStringLiteral("XXXXXX")));
  if (!folder.isValid()) throw db::FileSystemError(folder.errorString());
  // The folder must outlive this call because a path inside it is returned; the catch block or
  // release removes it.
  folder.setAutoRemove(false);
  const QString dir = backupFilesNormalised(folder.path());
  const QString target = QDir(dir).filePath(safeName(picked->name));
  staging_.insert(dir);
  try {
    std::shared_ptr<QIODevice> source = picked->stream;
    if (!source) {
      auto opened = openUserFile(picked->path);
      if (!opened) throw db::FileSystemError(opened.error());
      if ((*opened)->size() > pickLimit_) {
        throw BackupFormatError(QStringLiteral("Selected file is too large."));
      }
      source = std::move(*opened);
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
      throw db::FileSystemError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    }
    qint64 total = 0;
    while (true) {
      const QByteArray chunk = source->read(kChunk);
      if (chunk.isEmpty()) {
        // An empty read ends the copy only at the source's end or when waiting for more fails; a
        // slow stream is waited for without a timeout.
        if (source->atEnd() || !source->waitForReadyRead(-1)) break;
        continue;
      }
      total += chunk.size();
      if (total > pickLimit_) throw BackupFormatError(QStringLiteral("Selected file is too large."));
      if (out.write(chunk) != chunk.size()) {
        throw db::FileSystemError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
      }
    }
  } catch (...) {
    // Unwinding has already closed the output file, so the folder can go with its partial copy,
    // and staging_ forgets it.
    staging_.remove(dir);
    QDir(dir).removeRecursively();
    throw;
  }
  co_return target;
}

// Accepts only a file directly inside a prefixed folder that itself lies directly in tempDir_.
// With tempDir_ /tmp, /tmp/corvane_import_Ab12Cd/x.json gives /tmp/corvane_import_Ab12Cd, but
// /tmp/corvane_import_Ab12Cd/sub/x.json gives none. release relies on this to leave unrelated
// folders alone.
std::optional<QString> BackupFiles::stagingFolderOf(const QString& path) const {
  const QFileInfo parent(QFileInfo(backupFilesNormalised(path)).absolutePath());
  if (!parent.fileName().startsWith(kStagingPrefix)) return std::nullopt;
  if (backupFilesNormalised(parent.absolutePath()) != tempDir_) return std::nullopt;
  return backupFilesNormalised(parent.absoluteFilePath());
}

// The id is the staging folder's name, given only while the marker lies in it; pick writes no
// marker, so its files have no id.
QCoro::Task<std::optional<QString>> BackupFiles::deliveryId(QString path) const {
  const auto folder = stagingFolderOf(path);
  if (!folder) co_return std::nullopt;
  if (!QFileInfo(QDir(*folder).filePath(kPendingMarker)).isFile()) co_return std::nullopt;
  co_return QFileInfo(*folder).fileName();
}

QCoro::Task<> BackupFiles::release(QString path) {
  const auto folder = stagingFolderOf(path);
  if (!folder) co_return;
  // Deleting needs an entry in staging_ or the marker on disk, which covers folders this object
  // has no record of; with neither, nothing is touched.
  if (staging_.contains(*folder)) {
    staging_.remove(*folder);
  } else if (!QFileInfo(QDir(*folder).filePath(kPendingMarker)).isFile()) {
    co_return;
  }
  if (QFileInfo(*folder).isDir()) QDir(*folder).removeRecursively();
}

QString BackupFiles::safeName(const QString& name) {
  QString base = name;
  const qsizetype slash = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
  if (slash >= 0) base = base.mid(slash + 1);
  for (QChar& c : base) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'/' ||
        u == u'\\' || u == u'|' || u == u'?' || u == u'*') {
      c = u'_';
    }
  }
  if (base.toUtf8().size() <= kMaxNameBytes) {
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
      return QStringLiteral("corvane.json");
    }
    return base;
  }
  const qsizetype dot = base.lastIndexOf(u'.');
  QString extension = dot > 0 ? base.mid(dot) : QString();
  const QString stem = dot > 0 ? base.left(dot) : base;
  // The count includes the dot. An extension of 16 UTF-16 units takes at most 48 bytes, which
  // leaves room for the stem.
  if (extension.size() > 16) extension.clear();
  qsizetype bytes = extension.toUtf8().size();
  QString kept;
  // The stem fills what the extension leaves of the 160 bytes, one code point at a time, so no
  // surrogate pair is split. For 100 times é and .json, bytes starts at 5 and 77 letters fit: 5 +
  // 154 = 159, while one more would make 161.
  for (qsizetype i = 0; i < stem.size();) {
    const qsizetype width = stem[i].isHighSurrogate() && i + 1 < stem.size() ? 2 : 1;
    const QString point = stem.mid(i, width);
    const qsizetype pointBytes = point.toUtf8().size();
    if (bytes + pointBytes > kMaxNameBytes) break;
    bytes += pointBytes;
    kept += point;
    i += width;
  }
  return kept + extension;
}

QCoro::Task<BackupDocument> BackupFiles::readJson(QString path) {
  auto work = runInBackground([path] {
    const auto bytes = readUserFile(path, maxJsonBytes);
    if (!bytes && bytes.error().size) {
      throw BackupFormatError(QStringLiteral("JSON exceeds the 32 MB import limit: ") +
                              bytes.error().message + u'.');
    }
    if (!bytes) throw db::FileSystemError(bytes.error().message);
    return BackupDocument::decode(QString::fromUtf8(*bytes));
  });
  co_return co_await std::move(work);
}

QCoro::Task<std::optional<QString>> BackupFiles::save(QString path) const {
  // The export holds the user's library: copied where the user chose, or not wanted, it does
  // not stay behind.
  struct Discard {
    // Armed before the dialog opens and kept in the coroutine frame, so cancelling, errors and
    // success all pass through its destructor.
    QString path;
    ~Discard() {
      if (!path.isEmpty()) file_ops::removeQuietly(path);
    }
  } discard{path};
  auto dialog = saveDialog_(QFileInfo(path).fileName());
  std::optional<QString> chosen = co_await std::move(dialog);
  if (!chosen) co_return std::nullopt;
  // Saving onto the export itself needs no copy, and an armed guard would delete the file the user
  // just chose to keep.
  if (backupFilesNormalised(*chosen) == backupFilesNormalised(path)) {
    discard.path.clear();
    co_return chosen;
  }
  // It lies beside the target so that the move stays within one folder. The time and random number
  // make a clash unlikely; QFile::copy does not overwrite.
  const QString temp = *chosen + QStringLiteral(".corvane_") +
                       QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + u'_' +
                       QString::number(QRandomGenerator::system()->generate()) +
                       QStringLiteral(".partial");
  try {
    if (!QFile::copy(path, temp)) {
      throw db::FileSystemError(QStringLiteral("Cannot write %1").arg(temp));
    }
    // The content is flushed before the move, so that the chosen name is not given to data still
    // waiting in memory.
    file_ops::syncToDisk(temp);
    file_ops::moveReplacing(temp, *chosen);
  } catch (...) {
    file_ops::removeQuietly(temp);
    throw;
  }
  file_ops::removeQuietly(temp);
  co_return chosen;
}

QCoro::Task<> BackupFiles::share(QString path, std::optional<QRect> anchor) const {
  auto sheet = shareSheet_(path, QStringLiteral("application/json"),
                           QStringLiteral("Corvane backup"), anchor);
  co_await std::move(sheet);
}

}  // namespace corvane::app::backup
