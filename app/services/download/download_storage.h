#pragma once

#include <QCoroTask>
#include <QDir>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane::app {

// The platform has no handler for the storage channel (desktop builds register none).
class MissingChannelHandlerError : public std::runtime_error {
 public:
  explicit MissingChannelHandlerError(const QString& method)
      : std::runtime_error(
            ("No implementation found for method " + method + " on channel " + channelName)
                .toStdString()) {}
  static inline const QString channelName = QStringLiteral("ls.corvane/download_storage");
};

// Where a stored download is and what to do with it. A location is a folder path combined with a
// file name, or a document URI ("content://...") that names the file itself and is served by the
// platform's storage channel instead of the file system.
class DownloadStorage {
 public:
  DownloadStorage() = delete;

  // One call on the storage channel: method name and arguments; the answer may be none.
  using ChannelHandler =
      std::function<QCoro::Task<std::optional<QVariant>>(QString method, QVariantMap arguments)>;
  // Empty unless a platform registers one.
  static ChannelHandler& channelHandler();

  static bool isDocument(const QString& folder);
  static QUrl mediaUri(const QString& folder, const QString& fileName);
  // A document without a channel handler counts as missing.
  static QCoro::Task<bool> exists(QString folder, QString fileName);
  // A plain file that is already gone is no error; a document needs the channel.
  static QCoro::Task<> remove(QString folder, QString fileName);
  // The folder of that path, created when missing so that a download can be written into it.
  static QCoro::Task<QDir> prepareDirectory(QString path);
  // The folder that holds the finished file; the file stays where it is.
  static QCoro::Task<QString> publish(QString filePath);
};

}  // namespace corvane::app
