#pragma once

// The plug-ins loaded by themselves at every start, kept as the setting "autoLoadPluginIds"
// (a JSON array of ids). Writes of every instance go through one queue, so that no update is
// lost to another running at the same time.

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/settings_dao.h"

namespace corvane::app::plugins {

// A set of ids that remembers the order they were added in.
class OrderedIdSet {
 public:
  OrderedIdSet() = default;
  explicit OrderedIdSet(const QStringList& ids) {
    for (const auto& id : ids) insert(id);
  }
  void insert(const QString& id) {
    if (!ids_.contains(id)) ids_ << id;
  }
  void remove(const QString& id) { ids_.removeAll(id); }
  bool contains(const QString& id) const { return ids_.contains(id); }
  qsizetype size() const { return ids_.size(); }
  bool isEmpty() const { return ids_.isEmpty(); }
  const QStringList& toList() const { return ids_; }
  auto begin() const { return ids_.begin(); }
  auto end() const { return ids_.end(); }
  // Sets compare without regard to order.
  bool operator==(const OrderedIdSet& other) const;

 private:
  QStringList ids_;
};

class PluginLoadStateService {
 public:
  static inline const QString settingKey = QStringLiteral("autoLoadPluginIds");

  explicit PluginLoadStateService(db::SettingsDAO settingsDao)
      : settingsDao_(std::move(settingsDao)) {}

  // Not queued: a write still waiting in the queue is not seen.
  QCoro::Task<OrderedIdSet> readAutoLoadPluginIds() const;
  // Adds the trimmed, non-empty ids; answers the stored set afterwards.
  QCoro::Task<OrderedIdSet> addAutoLoadPluginIds(QStringList ids) const;
  // Replaces the list with the ids as given.
  QCoro::Task<void> writeAutoLoadPluginIds(OrderedIdSet ids) const;

 private:
  static QCoro::Task<OrderedIdSet> read(db::SettingsDAO dao);
  static QCoro::Task<OrderedIdSet> add(db::SettingsDAO dao, QStringList ids);
  static QCoro::Task<void> write(db::SettingsDAO dao, QStringList ids);
  static SerialChain& mutationChain();
  db::SettingsDAO settingsDao_;
};

}  // namespace corvane::app::plugins
