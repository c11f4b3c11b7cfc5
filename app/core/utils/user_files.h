#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace corvane::app {

// Opens a file the user named (a backup, a playlist) to read, without ever waiting for it: a
// FIFO given such a name would hold the thread until something writes to it, and a device such
// as /dev/zero never ends. Anything but a regular file is refused. The error reads "Cannot read
// PATH: REASON".
std::expected<std::unique_ptr<QFile>, QString> openUserFile(const QString& path);

// Why a file the user named was not read: the text, and for a file past the bound, its size.
struct UserFileError {
  QString message;
  std::optional<qint64> size;
};

// The whole content of such a file, when it holds at most `maxBytes`; a longer one is refused
// without being read ("PATH is N bytes, more than M").
std::expected<QByteArray, UserFileError> readUserFile(const QString& path, qint64 maxBytes);

}  // namespace corvane::app
