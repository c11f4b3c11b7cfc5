#pragma once

#include <QFile>
#include <QString>
#include <optional>

// File steps shared by the backup modules: files that must never be seen half-written are
// written beside their target, flushed to disk and moved over it.
namespace corvane::app::backup::file_ops {

// Flushes the file's content to the disk (a file closed by then is reopened for appending).
void syncToDisk(const QString& path);
// Moves `from` to `to`, replacing a file there; throws db::FileSystemError.
void moveReplacing(const QString& from, const QString& to);
// Removes the file when it exists; never fails.
void removeQuietly(const QString& path);
// Writes the bytes to a new file (made with `permissions` where given) and flushes them to disk;
// throws db::FileSystemError.
void writeSynced(const QString& path, const QByteArray& bytes,
                 std::optional<QFileDevice::Permissions> permissions = std::nullopt);

}  // namespace corvane::app::backup::file_ops
