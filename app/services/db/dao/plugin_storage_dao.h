#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "app/services/db/db_future.h"

namespace corvane::app::db {

// The lasting copy of the plug-ins' key/value storage: one row per plug-in id and key, found by
// the composite key "pluginId/key" (nothing escaped).
class PluginStorageDao {
 public:
  explicit PluginStorageDao(DbFuture db) : db_(std::move(db)) {}

  QCoro::Task<std::optional<PluginStorageEntity>> getEntry(QString pluginId, QString key) const;
  // Every row of every plug-in, in ascending row id.
  QCoro::Task<QList<PluginStorageEntity>> getAll() const;
  QCoro::Task<> putEntry(QString pluginId, QString key, QString value) const;
  QCoro::Task<> deleteEntry(QString pluginId, QString key) const;
  QCoro::Task<> clearPlugin(QString pluginId) const;

 private:
  DbFuture db_;
};

}  // namespace corvane::app::db
