#include "app/core/utils/user_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bridge/file_opening.h"

namespace corvane::app {

std::expected<std::unique_ptr<QFile>, QString> openUserFile(const QString& path) {
  const auto refused = [&](const QString& reason) {
    return std::unexpected(QStringLiteral("Cannot read %1: %2").arg(path, reason));
  };
  const auto fd = files::open_without_waiting(QFile::encodeName(path).toStdString());
  if (!fd) return refused(QString::fromStdString(fd.error()));
  // The native helper lets folders through for its own listing; no reader here takes one.
  struct stat st {};
  if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(*fd);
    return refused(QStringLiteral("not a regular file"));
  }
  auto file = std::make_unique<QFile>(path);
  if (!file->open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(*fd);
    return refused(file->errorString());
  }
  return file;
}

std::expected<QByteArray, UserFileError> readUserFile(const QString& path, qint64 maxBytes) {
  auto file = openUserFile(path);
  if (!file) return std::unexpected(UserFileError{file.error(), std::nullopt});
  const auto tooLarge = [&](qint64 size) {
    return std::unexpected(UserFileError{
        QStringLiteral("%1 is %2 bytes, more than %3")
            .arg(path, QString::number(size), QString::number(maxBytes)),
        size});
  };
  if ((*file)->size() > maxBytes) return tooLarge((*file)->size());
  // One byte past the bound tells a file that grew since it was measured.
  QByteArray bytes = (*file)->read(maxBytes + 1);
  if (bytes.size() > maxBytes) return tooLarge(std::max<qint64>(bytes.size(), (*file)->size()));
  if ((*file)->error() != QFileDevice::NoError) {
    return std::unexpected(UserFileError{
        QStringLiteral("Cannot read %1: %2").arg(path, (*file)->errorString()), std::nullopt});
  }
  return bytes;
}

}  // namespace corvane::app
