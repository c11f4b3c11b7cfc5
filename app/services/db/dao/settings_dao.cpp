/*
 * Reads and writes named settings, with text and booleans in separate collections, so one name can
 * hold a value of each kind. Reads fall back to the caller's default only when no row has the
 * name. Writes are awaited, and an empty name is ignored.
 */
#include "app/services/db/dao/settings_dao.h"

namespace corvane::app::db {

QCoro::Task<std::optional<QString>> SettingsDAO::getSettingStr(
    QString name, std::optional<QString> defaultValue) const {
  auto future = db_;
  auto db = co_await future.get();
  auto row = appSettingsStrDBs(db).filter().settingNameEqualTo(name).findFirst();
  if (row) co_return row->settingValue;
  co_return defaultValue;
}

QCoro::Task<> SettingsDAO::putSettingStr(QString name, QString value) const {
  auto future = db_;
  auto db = co_await future.get();
  if (name.isEmpty()) co_return;
  // The unique name index replaces the row that held the name.
  auto txn = db->writeTxn([db, name, value] {
    AppSettingsStrDB row;
    row.settingName = name;
    row.settingValue = value;
    appSettingsStrDBs(db).put(row);
  });
  co_await std::move(txn);
}

QCoro::Task<std::optional<bool>> SettingsDAO::getSettingBool(
    QString name, std::optional<bool> defaultValue) const {
  auto future = db_;
  auto db = co_await future.get();
  auto row = appSettingsBoolDBs(db).filter().settingNameEqualTo(name).findFirst();
  // The row's presence decides, not its value: a stored false is returned even when the default is
  // true.
  if (row) co_return row->settingValue;
  co_return defaultValue;
}

QCoro::Task<> SettingsDAO::putSettingBool(QString name, bool value) const {
  auto future = db_;
  auto db = co_await future.get();
  // Tested after the await, so even an ignored call waits for the database.
  if (name.isEmpty()) co_return;
  auto txn = db->writeTxn([db, name, value] {
    AppSettingsBoolDB row;
    row.settingName = name;
    row.settingValue = value;
    appSettingsBoolDBs(db).put(row);
  });
  co_await std::move(txn);
}

}  // namespace corvane::app::db
