#include "app/services/feed/feed_service.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QStringDecoder>
#include <memory>

#include "app/core/log/named_log.h"
#include "app/utils/http_fetch.h"

namespace corvane::app::feed {
namespace {
constexpr char kFeedServiceLog[] = "FeedService";

QList<FeedItem> itemsOf(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    throw FeedFormatError(QStringLiteral("Invalid JSON: ") + error.errorString());
  }
  return parseFeed(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
}

QString errorOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

QString FeedService::configuredSource() {
  const QString given = qEnvironmentVariable(sourceVariable);
  return given.isEmpty() ? defaultSource : given;
}

FeedService::FeedService(QString source, QString supportDir, Clock clock)
    : source_(std::move(source)), supportDir_(std::move(supportDir)), clock_(std::move(clock)) {}

QString FeedService::cachePath() const {
  const QString dir = supportDir_.isEmpty()
                          ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                          : supportDir_;
  return dir + QLatin1Char('/') + cacheFileName;
}

QCoro::Task<QList<FeedItem>> FeedService::cached() {
  if (_isFile()) {
    auto refreshing = doRefresh(true);
    co_return (co_await refreshing).value_or(QList<FeedItem>{});
  }
  const std::optional<CacheEntry> entry = readCache();
  if (!entry) co_return QList<FeedItem>{};
  try {
    co_return itemsOf(entry->body.toUtf8());
  } catch (const std::exception&) {
    co_return QList<FeedItem>{};
  }
}

std::optional<FeedService::CacheEntry> FeedService::readCache() {
  if (memory_) return memory_;
  if (_isFile()) return std::nullopt;
  QFile file(cachePath());
  if (!file.exists()) return std::nullopt;
  try {
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      throw std::runtime_error("the cache is not a JSON object");
    }
    const QJsonObject o = document.object();
    const QJsonValue body = o.value(QStringLiteral("body"));
    const QJsonValue fetched = o.value(QStringLiteral("fetchedAt"));
    const QDateTime fetchedAt = QDateTime::fromString(fetched.toString(), Qt::ISODateWithMs);
    if (!body.isString() || !fetched.isString() || !fetchedAt.isValid()) {
      throw std::runtime_error("the cache lacks its body or its time");
    }
    const auto optionalText = [&](const char* key) -> std::optional<QString> {
      const QJsonValue v = o.value(QLatin1String(key));
      if (v.isNull() || v.isUndefined()) return std::nullopt;
      if (!v.isString()) throw std::runtime_error(std::string(key) + " is not a text");
      return v.toString();
    };
    memory_ = CacheEntry{body.toString(), fetchedAt.toUTC(), optionalText("etag"),
                         optionalText("lastModified")};
    return memory_;
  } catch (const std::exception& e) {
    log::info(kFeedServiceLog, QStringLiteral("Feed cache unreadable: ") + errorOf(e));
    return std::nullopt;
  }
}

QCoro::Task<> FeedService::writeCache(CacheEntry entry) {
  memory_ = entry;
  try {
    const QString path = cachePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
      throw std::runtime_error("cannot create the application-support folder");
    }
    QJsonObject o;
    o.insert(QStringLiteral("body"), entry.body);
    o.insert(QStringLiteral("fetchedAt"), entry.fetchedAt.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("etag"), entry.etag ? QJsonValue(*entry.etag) : QJsonValue());
    o.insert(QStringLiteral("lastModified"),
             entry.lastModified ? QJsonValue(*entry.lastModified) : QJsonValue());
    // Written beside the cache, synced, and renamed over it: the old file stays until the new
    // one is whole, so a reader (or a crash) sees one or the other, never neither.
    // Unbuffered, so a short write (a full disk) shows in the count instead of vanishing in a
    // flush whose shortfall goes unreported.
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
      const QString reason = file.errorString();
      file.cancelWriting();
      throw std::runtime_error(reason.toStdString());
    }
  } catch (const std::exception& e) {
    log::info(kFeedServiceLog, QStringLiteral("Feed cache not saved: ") + errorOf(e));
  }
  co_return;
}

QCoro::Task<std::optional<QList<FeedItem>>> FeedService::refresh(bool force) {
  // Overlapping calls share the running refresh and its result.
  using Result = plugins::SharedFuture<std::optional<QList<FeedItem>>>;
  const bool joining = inFlight_.has_value();
  Result running = joining ? *inFlight_ : Result::start(doRefresh(force));
  if (!joining && !running.isDone()) {
    inFlight_ = running;
    running.onDone([this, running] {
      if (inFlight_ == running) inFlight_.reset();
    });
  }
  auto result = running.get();
  co_return co_await result;
}

QCoro::Task<std::optional<QList<FeedItem>>> FeedService::doRefresh(bool force) {
  try {
    if (_isFile()) {
      QFile file(source_);
      if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
      co_return itemsOf(file.readAll());
    }
    const std::optional<CacheEntry> entry = readCache();
    const QDateTime now = clock_();
    if (!force && entry &&
        std::abs(entry->fetchedAt.secsTo(now)) <
            std::chrono::duration_cast<std::chrono::seconds>(freshFor).count()) {
      co_return std::nullopt;
    }

    QNetworkRequest request{QUrl(source_)};
    if (entry && entry->etag) request.setRawHeader("If-None-Match", entry->etag->toUtf8());
    if (entry && entry->lastModified) {
      request.setRawHeader("If-Modified-Since", entry->lastModified->toUtf8());
    }
    auto sending = httpSend(request, std::nullopt, requestLimit);
    const HttpAnswer answer = co_await sending;
    const int status = answer.status;

    if (status == 304 && entry) {
      CacheEntry revalidated = *entry;
      revalidated.fetchedAt = now;
      auto writing = writeCache(revalidated);
      co_await writing;
      co_return itemsOf(entry->body.toUtf8());
    }
    if (status != 200) {
      throw std::runtime_error("Feed returned " + std::to_string(status));
    }
    const QByteArray& bytes = answer.body;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) throw std::runtime_error("the feed is not UTF-8");
    QList<FeedItem> items = itemsOf(text.toUtf8());
    const auto header = [&](const char* name) -> std::optional<QString> {
      const auto value = answer.header(name);
      if (!value) return std::nullopt;
      return QString::fromUtf8(*value);
    };
    auto writing = writeCache(CacheEntry{text, now, header("etag"), header("last-modified")});
    co_await writing;
    co_return items;
  } catch (const std::exception& e) {
    log::info(kFeedServiceLog, QStringLiteral("Feed refresh failed: ") + errorOf(e));
    co_return std::nullopt;
  }
}

}  // namespace corvane::app::feed
