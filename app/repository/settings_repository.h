#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "app/services/db/dao/settings_dao.h"

namespace corvane::app {

// The settings state holder's way to the stored settings: the settings DAO's four operations.
class SettingsRepository {
 public:
  explicit SettingsRepository(db::SettingsDAO settings) : settings_(std::move(settings)) {}

  QCoro::Task<std::optional<QString>> getSettingStr(
      QString key, std::optional<QString> defaultValue = std::nullopt) const {
    return settings_.getSettingStr(std::move(key), std::move(defaultValue));
  }
  QCoro::Task<> putSettingStr(QString key, QString value) const {
    return settings_.putSettingStr(std::move(key), std::move(value));
  }
  QCoro::Task<std::optional<bool>> getSettingBool(QString key) const {
    return settings_.getSettingBool(std::move(key));
  }
  QCoro::Task<> putSettingBool(QString key, bool value) const {
    return settings_.putSettingBool(std::move(key), value);
  }

 private:
  db::SettingsDAO settings_;
};

}  // namespace corvane::app
