#pragma once

// The user's list of plug-in repository addresses (setting "user_plugin_repositories", a JSON
// array) and the reading of repository documents. Changes of the list from every instance run
// one at a time.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

#include "app/plugins/models/plugin_repository_model.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/settings_dao.h"

namespace corvane::app::plugins {

class PluginRepositoryService {
 public:
  static inline const QString settingKey = QStringLiteral("user_plugin_repositories");
  static constexpr std::chrono::milliseconds fetchTimeout{15000};

  explicit PluginRepositoryService(db::SettingsDAO settingsDao)
      : settingsDao_(std::move(settingsDao)) {}

  // In stored order; empty when the setting is absent, empty or no JSON array.
  QCoro::Task<QStringList> getSavedRepositoryUrls() const;
  // Adds the acceptable new addresses (absolute, no fragment, not stored yet); answers how many.
  QCoro::Task<int> ensureRepositoryUrls(QStringList urls) const;
  QCoro::Task<void> addRepositoryUrl(QString url) const;
  // Removes the first stored address equal to `url`.
  QCoro::Task<void> removeRepositoryUrl(QString url) const;
  // Downloads and reads one repository document.
  QCoro::Task<PluginRepositoryModel> fetchRepository(QString url) const;

  const db::SettingsDAO& settingsDao() const { return settingsDao_; }

 private:
  static QCoro::Task<QStringList> readUrls(db::SettingsDAO dao);
  static QCoro::Task<void> writeUrls(db::SettingsDAO dao, QStringList urls);
  static QCoro::Task<int> ensure(db::SettingsDAO dao, QStringList urls);
  static QCoro::Task<void> remove(db::SettingsDAO dao, QString url);
  static QCoro::Task<PluginRepositoryModel> fetch(QString url);
  static SerialChain& mutationChain();

  db::SettingsDAO settingsDao_;
};

}  // namespace corvane::app::plugins
