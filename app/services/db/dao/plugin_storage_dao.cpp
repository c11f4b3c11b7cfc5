/*
 * Stores and finds plug-in values by a composite key made from plug-in id and key. Each method
 * awaits a local copy of the shared database future, then runs one query or one write transaction.
 * Writes are awaited to their end, so a caller that resumes finds the change made.
 */
#include "app/services/db/dao/plugin_storage_dao.h"

#include "app/core/log/named_log.h"

namespace corvane::app::db {

namespace {

// Plug-in "lyrics" with key "lang" gives "lyrics/lang". Lookups compare this text with the stored
// key, so another form would leave existing rows unfound.
QString compositeKeyOf(const QString& pluginId, const QString& key) {
  return pluginId + u'/' + key;
}

}  // namespace

QCoro::Task<std::optional<PluginStorageEntity>> PluginStorageDao::getEntry(QString pluginId,
                                                                           QString key) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return pluginStorageEntitys(db)
      .filter()
      .compositeKeyEqualTo(compositeKeyOf(pluginId, key))
      .findFirst();
}

QCoro::Task<QList<PluginStorageEntity>> PluginStorageDao::getAll() const {
  auto future = db_;
  auto db = co_await future.get();
  co_return pluginStorageEntitys(db).filter().findAll();
}

QCoro::Task<> PluginStorageDao::putEntry(QString pluginId, QString key, QString value) const {
  auto future = db_;
  auto db = co_await future.get();
  PluginStorageEntity row(
      {.key = key, .pluginId = pluginId, .updatedAt = DateTime::now(), .value = value});
  // The lambda owns copies and is mutable so that put receives a modifiable row.
  auto txn = db->writeTxn([db, row]() mutable { pluginStorageEntitys(db).put(row); });
  co_await std::move(txn);
}

QCoro::Task<> PluginStorageDao::deleteEntry(QString pluginId, QString key) const {
  auto future = db_;
  auto db = co_await future.get();
  const QString compositeKey = compositeKeyOf(pluginId, key);
  auto txn = db->writeTxn([db, compositeKey] {
    pluginStorageEntitys(db).filter().compositeKeyEqualTo(compositeKey).deleteAll();
  });
  co_await std::move(txn);
}

QCoro::Task<> PluginStorageDao::clearPlugin(QString pluginId) const {
  auto future = db_;
  auto db = co_await future.get();
  // Matches the whole plug-in id, not a key prefix: clearing "ab" leaves the rows of "abc".
  auto txn = db->writeTxn(
      [db, pluginId] { pluginStorageEntitys(db).filter().pluginIdEqualTo(pluginId).deleteAll(); });
  co_await std::move(txn);
  log::info("PluginStorageDao", QStringLiteral("Cleared storage for plugin: ") + pluginId);
}

}  // namespace corvane::app::db
