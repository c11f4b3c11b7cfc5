/*
 * Serves image bytes from memory, else from a request already running, else from a new one.
 * fetch() makes that choice; download() does the network work and puts a good result into memory_
 * itself. A failed request throws before that insertion, so it leaves nothing in memory.
 */
#include "app/utils/network_image_cache.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <stdexcept>

#include "app/utils/http_fetch.h"

namespace corvane::app {

namespace {

constexpr int kMemoryKilobytes = 64 * 1024;
constexpr int kTransferTimeoutMs = 30000;

}  // namespace

NetworkImageCache& NetworkImageCache::instance() {
  static NetworkImageCache cache;
  return cache;
}

NetworkImageCache::NetworkImageCache() : memory_(kMemoryKilobytes) {}

bool NetworkImageCache::contains(const QString& url) const { return memory_.contains(url); }

void NetworkImageCache::clearMemory() { memory_.clear(); }

QCoro::Task<QByteArray> NetworkImageCache::fetch(QString url) {
  // Copied out, because the cache owns the object and may delete it on a later insertion.
  if (const QByteArray* kept = memory_.object(url)) co_return *kept;
  auto pending = pending_.constFind(url);
  if (pending == pending_.cend()) {
    auto started = plugins::SharedFuture<QByteArray>::start(download(url));
    // A request that ended at once (a cache hit) leaves nothing pending.
    if (!started.isDone()) {
      pending = pending_.insert(url, started);
      started.onDone([this, url] { pending_.remove(url); });
    }
    auto result = started.get();
    co_return co_await result;
  }
  // Taken before the wait, since the completion callback removes this entry from pending_.
  auto result = pending->get();
  co_return co_await result;
}

QCoro::Task<QByteArray> NetworkImageCache::download(QString url) {
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  request.setTransferTimeout(kTransferTimeoutMs);
  // The app's one manager keeps images in its disk cache across runs.
  QNetworkReply* reply = network().get(request);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
      reply, [](QNetworkReply* r) { r->deleteLater(); });
  co_await reply;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
    throw std::runtime_error(QStringLiteral("Image request failed (%1): %2")
                                 .arg(status)
                                 .arg(reply->errorString())
                                 .toStdString());
  }
  QByteArray bytes = reply->readAll();
  // The cache owns the new copy. The cost is at least 1, so a 500-byte image still counts; 300000
  // bytes cost 292. An image above the whole limit is dropped at once, yet the caller still gets
  // its bytes.
  memory_.insert(url, new QByteArray(bytes), int(std::max<qsizetype>(1, bytes.size() / 1024)));
  co_return bytes;
}

}  // namespace corvane::app
