#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "app/services/db/db_future.h"

namespace corvane::app::db {

struct CacheBatchEntry {
  QString value;
  // Not stored: every entry is written without expiry.
  std::optional<std::chrono::seconds> ttl;
};

// Entries of a batch, in the order they are written.
using CacheBatch = QList<QPair<QString, CacheBatchEntry>>;

struct CacheKeyValue {
  QString key;
  QString value;
  bool operator==(const CacheKeyValue&) const = default;
};

// Text values under text keys with their time of writing and an optional expiry, and api
// tokens (text settings with a lifetime). Keys and names match exactly.
class CacheDAO {
 public:
  explicit CacheDAO(DbFuture db) : db_(std::move(db)) {}

  // An empty key writes nothing.
  QCoro::Task<> putCache(QString key, QString value) const;
  // All entries or none, with one time of writing; an empty batch writes nothing.
  QCoro::Task<> putCacheBatch(CacheBatch entries) const;
  // An expired entry is deleted on the way and reads as none.
  QCoro::Task<std::optional<CacheEntryDB>> getCache(QString key) const;
  QCoro::Task<std::optional<QString>> getCacheValue(QString key) const;
  // Entries whose key begins with the prefix, in ascending key order; expiry is not looked at.
  QCoro::Task<QList<CacheKeyValue>> getCacheByPrefix(QString prefix,
                                                     std::optional<qint64> limit = {}) const;
  QCoro::Task<> removeCacheKeys(QStringList keys) const;
  // Answers how many expired entries were deleted.
  QCoro::Task<qint64> purgeExpiredCache() const;

  // The token while its lifetime ("0" or empty: none) has more than 30 seconds left.
  QCoro::Task<std::optional<QString>> getApiToken(QString name) const;
  // Stores the token without expiry, replacing any text setting of that name.
  QCoro::Task<> putApiToken(QString name, QString value) const;

 private:
  DbFuture db_;
};

}  // namespace corvane::app::db
