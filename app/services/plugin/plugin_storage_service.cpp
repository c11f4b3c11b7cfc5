#include "app/services/plugin/plugin_storage_service.h"

#include "app/core/utils/settle.h"
#include "app/core/log/named_log.h"
#include "app/services/plugin/plugin_key_secrets.h"

namespace corvane::app::plugins {

namespace {

const char* const kLog = PluginStorageService::logName;

// Each step catches its own failure: a failed write is logged and the chain goes on.
QCoro::Task<void> persistSet(db::PluginStorageDao dao, QString pluginId, QString key,
                             QString value) {
  auto writing = settle(dao.putEntry(pluginId, key, value));
  const auto written = co_await writing;
  if (written.failed()) {
    log::error(kLog, QStringLiteral("Failed to persist storage set: ") + pluginId + "/" + key,
                  written.error);
  }
}

QCoro::Task<void> persistDelete(db::PluginStorageDao dao, QString pluginId, QString key) {
  auto writing = settle(dao.deleteEntry(pluginId, key));
  const auto written = co_await writing;
  if (written.failed()) {
    log::error(kLog, QStringLiteral("Failed to persist storage delete: ") + pluginId + "/" + key,
                  written.error);
  }
}

QCoro::Task<void> persistClear(db::PluginStorageDao dao, QString pluginId) {
  auto writing = settle(dao.clearPlugin(pluginId));
  const auto written = co_await writing;
  if (written.failed()) {
    log::error(kLog, QStringLiteral("Failed to persist storage clear: ") + pluginId,
                  written.error);
  }
}

}  // namespace

QCoro::Task<void> PluginStorageService::preloadAll(std::shared_ptr<bridge::PluginManager> manager) {
  auto listing = dao_.getAll();
  const auto rows = co_await listing;
  log::info(
      kLog,
      QStringLiteral("Preloading %1 storage entries into the native manager").arg(rows.size()));
  for (const auto& row : rows) {
    auto pushing = bridge::pluginStoragePreload(manager, row.pluginId, row.key, row.value);
    co_await pushing;
  }
  auto secrets = preloadSecretKeys(manager);
  co_await secrets;
  log::info(kLog, QStringLiteral("Preload complete"));
}

QCoro::Task<void> PluginStorageService::preloadSecretKeys(
    std::shared_ptr<bridge::PluginManager> manager) {
  // Secret keys live in the keyring, not in the storage table, so the installed plug-ins'
  // manifests say which to hand over. Without a keyring there is nothing to read, and asking
  // would only wait for a service that never answers.
  auto listing = bridge::getAvailablePlugins(manager);
  const auto installed = co_await listing;
  bool keyringChecked = false;
  for (const auto& info : installed) {
    const bridge::Manifest manifest = info->manifest();
    for (const auto& [key, requirement] : *manifest.keysRequired()) {
      if (!requirement.isSecret()) continue;
      if (!keyringChecked) {
        keyringChecked = true;
        if (!PluginKeySecrets::keyringReachable()) {
          log::warning(kLog, QStringLiteral("No keyring: secret plug-in keys are not handed over"));
          co_return;
        }
      }
      std::optional<QString> value;
      auto reading = settle(PluginKeySecrets::read(manifest.id(), key));
      const auto readingOutcome = co_await reading;
      if (readingOutcome.value) value = *readingOutcome.value;
      if (readingOutcome.failed()) {
        log::error(kLog,
                      QStringLiteral("Could not read the secret key ") + manifest.id() + "/" + key,
                      readingOutcome.error);
        continue;
      }
      if (!value) continue;
      auto pushing = bridge::pluginStoragePreload(manager, manifest.id(), key, *value);
      co_await pushing;
    }
  }
}

void PluginStorageService::startListening() {
  subscription_.cancel();
  subscription_ =
      bus_.listen([this](const bridge::PluginManagerEvent& event) { handleEvent(event); });
  log::info(kLog, QStringLiteral("PluginStorageService listening for storage events"));
}

void PluginStorageService::handleEvent(const bridge::PluginManagerEvent& event) {
  const db::PluginStorageDao dao = dao_;
  if (event.is<bridge::PluginManagerEvent_StorageSet>()) {
    const auto& e = event.as<bridge::PluginManagerEvent_StorageSet>();
    writes_.enqueueDetached([dao, e] { return persistSet(dao, e.pluginId(), e.key(), e.value()); });
  } else if (event.is<bridge::PluginManagerEvent_StorageDeleted>()) {
    const auto& e = event.as<bridge::PluginManagerEvent_StorageDeleted>();
    writes_.enqueueDetached([dao, e] { return persistDelete(dao, e.pluginId(), e.key()); });
  } else if (event.is<bridge::PluginManagerEvent_StorageCleared>()) {
    const auto& e = event.as<bridge::PluginManagerEvent_StorageCleared>();
    writes_.enqueueDetached([dao, e] { return persistClear(dao, e.pluginId()); });
  }
}

}  // namespace corvane::app::plugins
