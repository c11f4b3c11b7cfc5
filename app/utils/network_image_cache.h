#pragma once

#include <QByteArray>
#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include "app/plugins/utils/async_utils.h"

namespace corvane::app {

// The bytes of network images, fetched once and kept: in memory for this run and in the HTTP
// disk cache of the app's network manager across runs. UI thread only.
class NetworkImageCache {
 public:
  static NetworkImageCache& instance();

  // The encoded image at the address. Throws std::runtime_error when it cannot be fetched (a
  // network error or a status outside 2xx). Callers that ask for an address already on its
  // way share that one request.
  QCoro::Task<QByteArray> fetch(QString url);
  // Whether the bytes of the address are in memory.
  bool contains(const QString& url) const;
  void clearMemory();

 private:
  NetworkImageCache();

  QCoro::Task<QByteArray> download(QString url);

  // Cost in kilobytes.
  QCache<QString, QByteArray> memory_;
  QHash<QString, plugins::SharedFuture<QByteArray>> pending_;
};

}  // namespace corvane::app
