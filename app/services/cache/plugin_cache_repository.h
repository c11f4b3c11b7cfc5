#pragma once

// Cached plug-in answers on two levels: decoded values in small least-recently-used maps in
// memory, and their JSON text in the database's cache table, written in debounced batches.
// Reads answer from memory when they can, else from the table, and say whether the answer is
// stale.

#include <QList>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <any>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/core/utils/date_time.h"

namespace corvane::app::plugins {

using CacheTime = DateTime;

enum class CacheType { chart, sections, chartList };

// The application's states as the cache sees them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

struct LruEntry {
  std::any value;
  CacheTime storedAt;
};

class LruMap {
 public:
  explicit LruMap(qsizetype capacity) : capacity_(capacity) {}

  // Inserts as the newest, then drops the oldest beyond the capacity.
  void put(const QString& key, LruEntry entry);
  // Makes the key the newest.
  std::optional<LruEntry> get(const QString& key);
  void trimTo(qsizetype n);
  void clear() { entries_.clear(); }
  qsizetype size() const { return entries_.size(); }
  bool contains(const QString& key) const;
  qsizetype capacity() const { return capacity_; }

 private:
  qsizetype capacity_;
  QList<std::pair<QString, LruEntry>> entries_;  // oldest first
};

class PluginCacheStore {
 public:
  PluginCacheStore() : maps_{LruMap(8), LruMap(5), LruMap(5)} {}

  void put(const QString& key, std::any value, CacheType type,
           std::optional<CacheTime> storedAt = std::nullopt);
  // The value and its time of storing; none when absent or not a T.
  template <class T>
  std::optional<std::pair<T, CacheTime>> getWithAge(CacheType type, const QString& key) {
    auto entry = map(type).get(key);
    if (!entry) return std::nullopt;
    const T* value = std::any_cast<T>(&entry->value);
    if (!value) return std::nullopt;
    return std::make_pair(*value, entry->storedAt);
  }
  // Each map to its trim target (4, 2, 2), oldest first.
  void trimToHalf();
  void clearAll();
  LruMap& map(CacheType type) { return maps_[static_cast<std::size_t>(type)]; }

 private:
  std::array<LruMap, 3> maps_;
};

class PluginCacheWriter {
 public:
  static inline const char* const logName = "PluginCacheWriter";
  static constexpr std::chrono::milliseconds debounce{2000};
  static constexpr qsizetype burstSize = 10;

  explicit PluginCacheWriter(db::CacheDAO dao) : dao_(std::move(dao)) {}
  PluginCacheWriter(const PluginCacheWriter&) = delete;
  PluginCacheWriter& operator=(const PluginCacheWriter&) = delete;

  // Returns at once; the write happens 2 s after the last schedule, or at once at 10 keys.
  void schedule(const QString& key, const QString& value);
  QCoro::Task<void> flushNow();
  // For the app's end, before the database closes: writes what is waiting now and runs the
  // event loop until every write of this writer has reached the database, for `limit` at most
  // so that an exit never hangs on it. True when no write is left waiting or under way.
  bool finish(std::chrono::milliseconds limit);
  qsizetype pendingCount() const { return pending_.size(); }
  // Batches taken from the waiting ones and not yet committed.
  int writingCount() const { return writing_; }

 private:
  QCoro::Task<void> flush();

  db::CacheDAO dao_;
  QList<std::pair<QString, QString>> pending_;
  std::unique_ptr<QTimer> timer_;
  int writing_ = 0;
  // Told when the last write under way has ended.
  std::function<void()> idle_;
};

class PluginCacheRepository {
 public:
  static inline const char* const logName = "PluginCacheRepository";
  using Clock = std::function<CacheTime()>;

  PluginCacheRepository(db::CacheDAO dao, std::shared_ptr<PluginCacheStore> store,
                        std::shared_ptr<PluginCacheWriter> writer);
  PluginCacheRepository(const PluginCacheRepository&) = delete;
  PluginCacheRepository& operator=(const PluginCacheRepository&) = delete;

  template <class T>
  struct Cached {
    bool isStale = true;
    std::optional<T> value;
  };

  template <class T>
  QCoro::Task<Cached<T>> getCachedWithStaleness(QString key, std::chrono::seconds staleAfter,
                                                std::function<QCoro::Task<T>(QString)> decode,
                                                CacheType type);
  // Stores the decoded value in memory now and its JSON text in the table soon.
  void put(const QString& key, std::any value, CacheType type, const QString& encoded);

  // Called by the app's lifecycle (app/platform/app_lifecycle.h) for the whole run.
  void didChangeAppLifecycleState(AppLifecycleState state);
  void didHaveMemoryPressure();

  PluginCacheStore& store() { return *store_; }
  PluginCacheWriter& writer() { return *writer_; }
  // The time used for staleness; the wall clock unless a test sets another.
  Clock now = &CacheTime::now;

 private:
  bool staleAt(CacheTime storedAt, std::chrono::seconds staleAfter) const {
    return storedAt.addSeconds(staleAfter.count()) < now();
  }

  db::CacheDAO dao_;
  std::shared_ptr<PluginCacheStore> store_;
  std::shared_ptr<PluginCacheWriter> writer_;
  // Ends the lifecycle's connections with the repository.
  std::unique_ptr<QObject> lifecycle_;
};

template <class T>
QCoro::Task<PluginCacheRepository::Cached<T>> PluginCacheRepository::getCachedWithStaleness(
    QString key, std::chrono::seconds staleAfter, std::function<QCoro::Task<T>(QString)> decode,
    CacheType type) {
  if (auto hit = store_->getWithAge<T>(type, key)) {
    co_return Cached<T>{staleAt(hit->second, staleAfter), std::move(hit->first)};
  }
  auto reading = logged(logName, QStringLiteral("L2 read failed for ") + key + QStringLiteral(":"),
                        dao_.getCache(key));
  const auto read = co_await reading;
  const std::optional<db::CacheEntryDB> row = read.value_or(std::nullopt);
  if (row && !row->value.isEmpty()) {
    auto decoding = decode(row->value);
    T value = co_await decoding;
    store_->put(key, value, type, row->lastUpdated ? *row->lastUpdated : now());
    const CacheTime written = row->lastUpdated ? *row->lastUpdated : CacheTime::epoch();
    co_return Cached<T>{staleAt(written, staleAfter), std::move(value)};
  }
  co_return Cached<T>{true, std::nullopt};
}

}  // namespace corvane::app::plugins
