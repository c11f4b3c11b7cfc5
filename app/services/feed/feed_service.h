#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "app/plugins/utils/async_utils.h"
#include "app/services/feed/feed_item.h"

namespace corvane::app::feed {

// Fetches the announcement feed and keeps the last good copy in "feed_cache.json", so the
// inbox has something to show at start and revalidates cheaply afterwards. Never fails
// towards its caller.
class FeedService {
 public:
  static inline const QString defaultSource =
      QStringLiteral("https://corvane-audio.github.io/CorvaneAudio/feed.json");
  // Names another address for the feed. Whole-program runs (the journeys, the gallery, the
  // start-up benchmark) point it at a loopback server or a closed port, so that no run of the
  // program's own start fetches from the network.
  static constexpr const char* sourceVariable = "CORVANE_FEED_URL";
  static inline const QString cacheFileName = QStringLiteral("feed_cache.json");
  static constexpr std::chrono::hours freshFor{6};
  static inline std::chrono::milliseconds requestLimit{8000};

  using Clock = std::function<QDateTime()>;

  // The address the app's inbox fetches: the environment's `sourceVariable` when it is set,
  // else the default source.
  static QString configuredSource();

  // `supportDir` empty: the application-support folder.
  explicit FeedService(QString source = configuredSource(), QString supportDir = {},
                       Clock clock = &QDateTime::currentDateTimeUtc);

  const QString& source() const { return source_; }

  QCoro::Task<QList<FeedItem>> cached();
  // The feed when one was fetched or revalidated; none when nothing is new.
  QCoro::Task<std::optional<QList<FeedItem>>> refresh(bool force = false);

  bool _isFile() const { return !source_.startsWith(QStringLiteral("http")); }

 private:
  struct CacheEntry {
    QString body;
    QDateTime fetchedAt;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
  };

  QString cachePath() const;
  std::optional<CacheEntry> readCache();
  QCoro::Task<> writeCache(CacheEntry entry);
  QCoro::Task<std::optional<QList<FeedItem>>> doRefresh(bool force);

  QString source_;
  QString supportDir_;
  Clock clock_;
  std::optional<CacheEntry> memory_;
  std::optional<plugins::SharedFuture<std::optional<QList<FeedItem>>>> inFlight_;
};

}  // namespace corvane::app::feed
