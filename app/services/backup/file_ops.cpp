/*
 * Provides the file steps behind a replace-by-move: write or copy to a side file, flush it, then
 * move it over the target. Failures to open, write or move are thrown as db::FileSystemError,
 * while removeQuietly reports nothing.
 */
#include "app/services/backup/file_ops.h"

#include <QFileInfo>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/services/db/db_errors.h"

namespace corvane::app::backup::file_ops {

namespace {

void flushHandle(QFile& file) {
  // Qt's own buffer has to reach the system first, since the call below covers only what the
  // system already holds.
  file.flush();
#ifdef Q_OS_WIN
  _commit(file.handle());
#else
  ::fsync(file.handle());
#endif
}

}  // namespace

void syncToDisk(const QString& path) {
  QFile file(path);
  // Append opens the file for writing without truncating it, so the content to be flushed stays
  // intact.
  if (!file.open(QIODevice::Append)) {
    throw db::FileSystemError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
  }
  flushHandle(file);
}

void moveReplacing(const QString& from, const QString& to) {
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                          std::filesystem::path(to.toStdU16String()), error);
  if (error) {
    throw db::FileSystemError(QStringLiteral("Cannot move %1 to %2: %3")
                                  .arg(from, to, QString::fromStdString(error.message())));
  }
}

void removeQuietly(const QString& path) {
  if (QFileInfo::exists(path)) QFile::remove(path);
}

void writeSynced(const QString& path, const QByteArray& bytes,
                 std::optional<QFileDevice::Permissions> permissions) {
  QFile file(path);
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
  // Permissions go in with the open call, so a newly created file does not first exist with the
  // default ones.
  if (!(permissions ? file.open(mode, *permissions) : file.open(mode))) {
    throw db::FileSystemError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  }
  if (file.write(bytes) != bytes.size()) {
    throw db::FileSystemError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  }
  flushHandle(file);
}

}  // namespace corvane::app::backup::file_ops
