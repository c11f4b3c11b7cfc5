#include "app/services/plugin/plugin_storage_service.h"

#include "app/core/services/snackbar_service.h"
#include "app/core/utils/settle.h"
#include "app/core/log/named_log.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/services/plugin/plugin_key_secrets.h"

#include <utility>

namespace corvane::app::plugins {

namespace {

const char* const kPluginStorageServiceLog = PluginStorageService::logName;
constexpr std::chrono::milliseconds kNoticeDuration{6000};

// Each step catches its own failure: a failed write is logged and the chain goes on.
QCoro::Task<void> persistSet(db::PluginStorageDao dao, QString pluginId, QString key,
                             QString value) {
  auto writing = settle(dao.putEntry(pluginId, key, value));
  const auto written = co_await writing;
  if (written.failed()) {
    log::error(kPluginStorageServiceLog,
               QStringLiteral("Failed to persist storage set: ") + pluginId + "/" + key,
               written.error);
  }
}

QCoro::Task<void> persistDelete(db::PluginStorageDao dao, QString pluginId, QString key) {
  auto writing = settle(dao.deleteEntry(pluginId, key));
  const auto written = co_await writing;
  if (written.failed()) {
    log::error(kPluginStorageServiceLog,
               QStringLiteral("Failed to persist storage delete: ") + pluginId + "/" + key,
               written.error);
  }
}

QCoro::Task<void> persistClear(db::PluginStorageDao dao, QString pluginId) {
  auto writing = settle(dao.clearPlugin(pluginId));
  const auto written = co_await writing;
  if (written.failed()) {
    log::error(kPluginStorageServiceLog,
               QStringLiteral("Failed to persist storage clear: ") + pluginId, written.error);
  }
}

// Reads the plug-in's secret keys from the keyring and pushes each found to the manager. Every
// failure ends here, logged; a keyring that did not answer is told once per start
// (`silenceShown`).
QCoro::Task<void> handOverSecretKeys(std::shared_ptr<bridge::PluginManager> manager,
                                     QString pluginId, QStringList keys,
                                     std::shared_ptr<bool> silenceShown) {
  for (const QString& key : keys) {
    auto reading = settle(PluginKeySecrets::read(pluginId, key));
    const auto read = co_await reading;
    if (const auto* failure = read.errorAs<KeySecretsError>()) {
      if (failure->noKeyring()) {
        log::warning(kPluginStorageServiceLog, QStringLiteral("No keyring: the secret keys of ") +
                                                   pluginId +
                                                   QStringLiteral(" are not handed over"));
      } else if (failure->silent()) {
        log::warning(kPluginStorageServiceLog,
                     QStringLiteral("The keyring did not answer: the secret keys of ") + pluginId +
                         QStringLiteral(" are not handed over"));
        if (!std::exchange(*silenceShown, true)) {
          SnackbarService::showMessage(l10n::snackbarTexts().pluginKeysKeyringSilent(),
                                       kNoticeDuration);
        }
      } else {
        log::error(kPluginStorageServiceLog,
                   QStringLiteral("Could not read the secret keys of ") + pluginId, read.error);
      }
      co_return;
    }
    if (read.failed()) {
      log::error(kPluginStorageServiceLog,
                 QStringLiteral("Could not read the secret key ") + pluginId + "/" + key,
                 read.error);
      continue;
    }
    if (!read.value || !*read.value) continue;
    auto pushing = settle(bridge::pluginStoragePreload(manager, pluginId, key, **read.value));
    const auto pushed = co_await pushing;
    if (pushed.failed()) {
      log::error(kPluginStorageServiceLog,
                 QStringLiteral("Could not hand over the secret key ") + pluginId + "/" + key,
                 pushed.error);
    }
  }
}

}  // namespace

QCoro::Task<void> PluginStorageService::preloadAll(PluginService& service) {
  const std::shared_ptr<bridge::PluginManager> manager = service.manager();
  auto listing = dao_.getAll();
  const auto rows = co_await listing;
  log::info(
      kPluginStorageServiceLog,
      QStringLiteral("Preloading %1 storage entries into the native manager").arg(rows.size()));
  for (const auto& row : rows) {
    auto pushing = bridge::pluginStoragePreload(manager, row.pluginId, row.key, row.value);
    co_await pushing;
  }
  // Secret keys are not in the storage table: the installed plug-ins' manifests say which to
  // read from the keyring.
  auto installed = bridge::getAvailablePlugins(manager);
  const auto silenceShown = std::make_shared<bool>(false);
  for (const auto& info : co_await installed) {
    const bridge::Manifest manifest = info->manifest();
    QStringList secret;
    for (const auto& [key, requirement] : *manifest.keysRequired()) {
      if (requirement.isSecret()) secret << key;
    }
    if (secret.isEmpty()) continue;
    service.holdRequestsUntil(manifest.id(),
                              SharedFuture<void>::start(handOverSecretKeys(
                                  manager, manifest.id(), std::move(secret), silenceShown)));
  }
  log::info(kPluginStorageServiceLog, QStringLiteral("Preload complete"));
}

QCoro::Task<void> PluginStorageService::removeData(
    db::PluginStorageDao dao, std::shared_ptr<bridge::PluginManager> manager,
    bridge::Manifest manifest) {
  const QString pluginId = manifest.id();
  if (manager) {
    auto clearing = bridge::pluginStorageClear(manager, pluginId);
    co_await clearing;
  }
  auto deleting = dao.clearPlugin(pluginId);
  co_await deleting;
  for (const auto& [key, requirement] : *manifest.keysRequired()) {
    if (!requirement.isSecret()) continue;
    auto removing = settle(PluginKeySecrets::remove(pluginId, key));
    const auto removed = co_await removing;
    if (const auto* failure = removed.errorAs<KeySecretsError>(); failure && failure->noKeyring()) {
      continue;  // nothing can have been stored
    }
    if (removed.failed()) std::rethrow_exception(removed.error);
  }
  log::info(kPluginStorageServiceLog, QStringLiteral("Removed the stored data of ") + pluginId);
}

void PluginStorageService::startListening() {
  subscription_.cancel();
  subscription_ =
      bus_.listen([this](const bridge::PluginManagerEvent& event) { handleEvent(event); });
  log::info(kPluginStorageServiceLog,
            QStringLiteral("PluginStorageService listening for storage events"));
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
