#pragma once

// Keeps the plug-ins' key/value storage across restarts: the native manager holds the values in
// memory only, so at start every stored row is pushed into it, and afterwards each storage event
// of the manager is applied to the app database, strictly in order. Secret keys live in the
// keyring, which may take as long as a person takes to unlock it: they are handed over while the
// app runs, each plug-in's requests held until its own keys are there.

#include <qcoro/qcorotask.h>

#include <memory>

#include "app/bridge/generated/api.h"
#include "app/core/streams/streams.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app::plugins {

class PluginStorageService {
 public:
  static inline const char* const logName = "PluginStorageService";

  PluginStorageService(db::PluginStorageDao dao, PluginEventBus& bus)
      : dao_(std::move(dao)), bus_(bus) {}
  PluginStorageService(const PluginStorageService&) = delete;
  PluginStorageService& operator=(const PluginStorageService&) = delete;

  // Pushes every stored row into the service's manager, one after another, then starts handing
  // each installed plug-in's secret keys from the keyring to it; the service holds a plug-in's
  // requests until its keys are there (or the keyring failed to give them). Completes without
  // waiting for the keyring.
  QCoro::Task<void> preloadAll(PluginService& service);
  // Removes the plug-in's stored values, so that neither this run nor the next start hands it
  // any: the copies the manager holds, the rows of the table and, for the keys its manifest
  // marks secret, the keyring's entries.
  static QCoro::Task<void> removeData(db::PluginStorageDao dao,
                                      std::shared_ptr<bridge::PluginManager> manager,
                                      bridge::Manifest manifest);
  // Mirrors storage events from now on; a second call replaces the subscription.
  void startListening();
  // Completes once every write queued so far has run.
  QCoro::Task<void> drain() const { return writes_.drain(); }

 private:
  void handleEvent(const bridge::PluginManagerEvent& event);

  db::PluginStorageDao dao_;
  PluginEventBus& bus_;
  Subscription subscription_;
  SerialChain writes_;
};

}  // namespace corvane::app::plugins
