#include "app/services/download/download_storage.h"

#include <QFile>
#include <QFileInfo>

namespace corvane::app {

namespace {

// A missing handler throws inside the coroutine, so the error reaches whoever awaits the task:
// exists() turns it into false, remove() lets it through.
QCoro::Task<std::optional<QVariant>> callChannel(QString method, QString uri) {
  auto& handler = DownloadStorage::channelHandler();
  if (!handler) throw MissingChannelHandlerError(method);
  QVariantMap arguments{{QStringLiteral("uri"), uri}};
  auto call = handler(method, arguments);
  co_return co_await call;
}

// cleanPath drops a doubled separator: "/music/" and "a.mp3" give "/music/a.mp3".
QString downloadStorageJoined(const QString& folder, const QString& fileName) {
  return QDir::cleanPath(folder + QDir::separator() + fileName);
}

}  // namespace

DownloadStorage::ChannelHandler& DownloadStorage::channelHandler() {
  static ChannelHandler handler;
  return handler;
}

bool DownloadStorage::isDocument(const QString& folder) {
  return folder.startsWith(QStringLiteral("content://"));
}

QUrl DownloadStorage::mediaUri(const QString& folder, const QString& fileName) {
  if (isDocument(folder)) return QUrl(folder);
  return QUrl::fromLocalFile(downloadStorageJoined(folder, fileName));
}

QCoro::Task<bool> DownloadStorage::exists(QString folder, QString fileName) {
  if (isDocument(folder)) {
    std::optional<QVariant> answer;
    try {
      auto call = callChannel(QStringLiteral("exists"), folder);
      answer = co_await call;
    } catch (const MissingChannelHandlerError&) {
      co_return false;
    }
    co_return answer && answer->toBool();
  }
  // A directory of that name does not count as a stored download.
  co_return QFileInfo(downloadStorageJoined(folder, fileName)).isFile();
}

QCoro::Task<> DownloadStorage::remove(QString folder, QString fileName) {
  if (isDocument(folder)) {
    auto call = callChannel(QStringLiteral("delete"), folder);
    co_await call;
    co_return;
  }
  QFile file(downloadStorageJoined(folder, fileName));
  if (!file.exists()) co_return;
  if (!file.remove()) {
    throw std::runtime_error(
        ("Could not delete " + file.fileName() + ": " + file.errorString()).toStdString());
  }
}

QCoro::Task<QDir> DownloadStorage::prepareDirectory(QString path) {
  QDir dir(path);
  // mkpath also creates missing parent folders.
  if (!dir.exists() && !QDir().mkpath(path)) {
    throw std::runtime_error(("Could not create the download folder " + path).toStdString());
  }
  co_return dir;
}

QCoro::Task<QString> DownloadStorage::publish(QString filePath) {
  co_return QFileInfo(filePath).path();
}

}  // namespace corvane::app
