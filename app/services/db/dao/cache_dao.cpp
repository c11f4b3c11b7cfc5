/*
 * Reads and writes cached texts and api tokens in the database. A call waits for the database
 * future, then queries directly or changes rows in a write transaction that it awaits before
 * returning. Expired cache entries go in two ways: a lookup by key deletes the one it meets, and
 * the purge sweeps the rest. Tokens sit in the text settings table, with their lifetime in seconds
 * as the second value.
 */
#include "app/services/db/dao/cache_dao.h"

#include <QRegularExpression>

#include "app/core/log/named_log.h"

namespace corvane::app::db {

namespace {

constexpr const char* kCacheDaoLog = "CacheDAO";

// A decimal whole number, or none.
std::optional<qint64> parseWhole(const QString& text) {
  // The pattern comes first because toLongLong() tolerates surrounding spaces: " 12" is refused,
  // "+5" gives 5. A number too large for 64 bits passes the pattern but fails the conversion.
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
  if (!whole.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 v = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

}  // namespace

QCoro::Task<> CacheDAO::putCache(QString key, QString value) const {
  if (key.isEmpty()) co_return;
  auto future = db_;
  auto db = co_await future.get();
  const DateTime now = DateTime::now();
  auto txn = db->writeTxn([db, key, value, now] {
    CacheEntryDB row;
    row.key = key;
    row.value = value;
    row.lastUpdated = now;
    cacheEntryDBs(db).put(row);
  });
  co_await std::move(txn);
}

QCoro::Task<> CacheDAO::putCacheBatch(CacheBatch entries) const {
  if (entries.isEmpty()) co_return;
  auto future = db_;
  auto db = co_await future.get();
  const DateTime now = DateTime::now();
  QList<CacheEntryDB> rows;
  rows.reserve(entries.size());
  for (const auto& [key, entry] : entries) {
    CacheEntryDB row;
    row.key = key;
    row.value = entry.value;
    row.lastUpdated = now;
    rows.push_back(std::move(row));
  }
  auto txn = db->writeTxn([db, rows]() mutable { cacheEntryDBs(db).putAll(rows); });
  co_await std::move(txn);
}

QCoro::Task<std::optional<CacheEntryDB>> CacheDAO::getCache(QString key) const {
  auto future = db_;
  auto db = co_await future.get();
  auto row = cacheEntryDBs(db).filter().keyEqualTo(key).findFirst();
  if (!row) co_return std::nullopt;
  if (!row->isExpired()) co_return row;
  const qint64 id = row->id;
  auto txn = db->writeTxn([db, id] { cacheEntryDBs(db).deleteId(id); });
  co_await std::move(txn);
  log::info(kCacheDaoLog, QStringLiteral("Cache miss (expired): ") + key);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CacheDAO::getCacheValue(QString key) const {
  // Goes through getCache, so reading a value can delete an expired entry too.
  auto row = co_await getCache(std::move(key));
  if (!row) co_return std::nullopt;
  co_return row->value;
}

QCoro::Task<QList<CacheKeyValue>> CacheDAO::getCacheByPrefix(QString prefix,
                                                             std::optional<qint64> limit) const {
  auto future = db_;
  auto db = co_await future.get();
  auto query = cacheEntryDBs(db).filter().keyStartsWith(prefix).sortByKey();
  // A negative limit is raised to 0 before it reaches the query.
  if (limit) query.limit(std::max<qint64>(*limit, 0));
  QList<CacheKeyValue> out;
  for (const auto& row : query.findAll()) out.push_back({row.key, row.value});
  co_return out;
}

QCoro::Task<> CacheDAO::removeCacheKeys(QStringList keys) const {
  if (keys.isEmpty()) co_return;
  auto future = db_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, keys] {
    // One transaction covers all the keys. A key without an entry matches nothing and is no error.
    for (const auto& key : keys) cacheEntryDBs(db).filter().keyEqualTo(key).deleteAll();
  });
  co_await std::move(txn);
}

QCoro::Task<qint64> CacheDAO::purgeExpiredCache() const {
  auto future = db_;
  auto db = co_await future.get();
  const DateTime now = DateTime::now();
  // Entries without expiry are left out by the first condition. The comparison is strict: a ttl
  // equal to now stays.
  auto txn = db->writeTxn(
      [db, now] { return cacheEntryDBs(db).filter().ttlIsNotNull().ttlLessThan(now).deleteAll(); });
  const qint64 deleted = co_await std::move(txn);
  if (deleted > 0) {
    log::info(kCacheDaoLog, QStringLiteral("Purged %1 expired cache entries").arg(deleted));
  }
  co_return deleted;
}

QCoro::Task<std::optional<QString>> CacheDAO::getApiToken(QString name) const {
  auto future = db_;
  auto db = co_await future.get();
  auto row = appSettingsStrDBs(db).filter().settingNameEqualTo(name).findFirst();
  if (!row) co_return std::nullopt;
  const QString lifetimeText =
      row->settingValue2.value_or(QString()).isEmpty() ? QStringLiteral("0") : *row->settingValue2;
  const qint64 lifetime = parseWhole(lifetimeText).value_or(0);
  if (lifetime == 0) co_return row->settingValue;
  // A missing time counts as 1970, which makes the token look decades old.
  const DateTime written = row->lastUpdated.value_or(DateTime::epoch());
  const qint64 micros = DateTime::now().microsecondsSinceEpoch() - written.microsecondsSinceEpoch();
  // The absolute value also counts a time of writing in the future as age: 40 seconds ahead gives
  // 40.
  const qint64 age = std::abs(micros / 1000000);  // whole seconds, truncated towards zero
  // With a lifetime of 3600 the token is returned up to age 3569 and refused from 3570. The row
  // itself stays stored.
  if (age >= lifetime - 30) co_return std::nullopt;
  co_return row->settingValue;
}

QCoro::Task<> CacheDAO::putApiToken(QString name, QString value) const {
  auto future = db_;
  auto db = co_await future.get();
  const DateTime now = DateTime::now();
  auto txn = db->writeTxn([db, name, value, now] {
    AppSettingsStrDB row;
    row.settingName = name;
    row.settingValue = value;
    // A lifetime of 0 makes getApiToken return the value without looking at lastUpdated.
    row.settingValue2 = QStringLiteral("0");
    row.lastUpdated = now;
    appSettingsStrDBs(db).put(row);
  });
  co_await std::move(txn);
}

}  // namespace corvane::app::db
