#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "app/services/db/db_future.h"

namespace corvane::app::db {

// Named text and boolean settings, in two separate collections. Names match exactly.
class SettingsDAO {
 public:
  explicit SettingsDAO(DbFuture db) : db_(std::move(db)) {}

  // The stored value, also an empty text; `defaultValue` when the name was never written.
  QCoro::Task<std::optional<QString>> getSettingStr(
      QString name, std::optional<QString> defaultValue = std::nullopt) const;
  // Replaces the value of that name; an empty name writes nothing.
  QCoro::Task<> putSettingStr(QString name, QString value) const;
  QCoro::Task<std::optional<bool>> getSettingBool(
      QString name, std::optional<bool> defaultValue = std::nullopt) const;
  QCoro::Task<> putSettingBool(QString name, bool value) const;

 private:
  DbFuture db_;
};

}  // namespace corvane::app::db
