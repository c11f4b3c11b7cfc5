#include "app/services/plugin/plugin_load_state_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace corvane::app::plugins {

bool OrderedIdSet::operator==(const OrderedIdSet& other) const {
  if (size() != other.size()) return false;
  return std::all_of(ids_.begin(), ids_.end(),
                     [&](const QString& id) { return other.contains(id); });
}

SerialChain& PluginLoadStateService::mutationChain() {
  static SerialChain chain;
  return chain;
}

QCoro::Task<OrderedIdSet> PluginLoadStateService::readAutoLoadPluginIds() const {
  return read(settingsDao_);
}

QCoro::Task<OrderedIdSet> PluginLoadStateService::read(db::SettingsDAO dao) {
  auto reading = dao.getSettingStr(settingKey);
  const std::optional<QString> raw = co_await reading;
  OrderedIdSet ids;
  if (!raw || raw->trimmed().isEmpty()) co_return ids;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) co_return ids;
  for (const QJsonValue& element : doc.array()) {
    if (!element.isString()) continue;
    const QString id = element.toString().trimmed();
    if (!id.isEmpty()) ids.insert(id);
  }
  co_return ids;
}

QCoro::Task<void> PluginLoadStateService::write(db::SettingsDAO dao, QStringList ids) {
  // Code-unit order, no locale.
  std::sort(ids.begin(), ids.end());
  const QByteArray json =
      QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
  auto writing = dao.putSettingStr(settingKey, QString::fromUtf8(json));
  co_await writing;
}

QCoro::Task<OrderedIdSet> PluginLoadStateService::add(db::SettingsDAO dao, QStringList ids) {
  auto reading = read(dao);
  OrderedIdSet current = co_await reading;
  for (const QString& id : ids) {
    const QString trimmed = id.trimmed();
    if (!trimmed.isEmpty()) current.insert(trimmed);
  }
  auto writing = write(dao, current.toList());
  co_await writing;
  co_return current;
}

QCoro::Task<OrderedIdSet> PluginLoadStateService::addAutoLoadPluginIds(QStringList ids) const {
  auto queued =
      mutationChain().enqueue<OrderedIdSet>([dao = settingsDao_, ids] { return add(dao, ids); });
  co_return co_await queued;
}

QCoro::Task<void> PluginLoadStateService::writeAutoLoadPluginIds(OrderedIdSet ids) const {
  auto queued =
      mutationChain().enqueue<void>([dao = settingsDao_, ids] { return write(dao, ids.toList()); });
  co_await queued;
}

}  // namespace corvane::app::plugins
