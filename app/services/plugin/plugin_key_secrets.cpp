#include "app/services/plugin/plugin_key_secrets.h"

namespace corvane::app::plugins {

QCoro::Task<std::optional<QString>> PluginKeySecrets::read(QString pluginId, QString key) {
  return Keyring::read(service, entryName(pluginId, key));
}

QCoro::Task<> PluginKeySecrets::write(QString pluginId, QString key, QString value) {
  return Keyring::write(service, entryName(pluginId, key), std::move(value));
}

QCoro::Task<> PluginKeySecrets::remove(QString pluginId, QString key) {
  return Keyring::remove(service, entryName(pluginId, key));
}

}  // namespace corvane::app::plugins
