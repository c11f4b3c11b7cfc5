#pragma once

// Keeps the plug-ins' key/value storage across restarts: the native manager holds the values in
// memory only, so at start every stored row is pushed into it, and afterwards each storage event
// of the manager is applied to the app database, strictly in order.

#include <qcoro/qcorotask.h>

#include <memory>

#include "app/bridge/generated/api.h"
#include "app/core/streams/streams.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/plugin/plugin_event_bus.h"

namespace corvane::app::plugins {

class PluginStorageService {
 public:
  static inline const char* const logName = "PluginStorageService";

  PluginStorageService(db::PluginStorageDao dao, PluginEventBus& bus)
      : dao_(std::move(dao)), bus_(bus) {}
  PluginStorageService(const PluginStorageService&) = delete;
  PluginStorageService& operator=(const PluginStorageService&) = delete;

  // Pushes every stored row into the manager, one after another, then the installed plug-ins'
  // secret keys from the keyring.
  QCoro::Task<void> preloadAll(std::shared_ptr<bridge::PluginManager> manager);
  // Mirrors storage events from now on; a second call replaces the subscription.
  void startListening();
  // Completes once every write queued so far has run.
  QCoro::Task<void> drain() const { return writes_.drain(); }

 private:
  QCoro::Task<void> preloadSecretKeys(std::shared_ptr<bridge::PluginManager> manager);
  void handleEvent(const bridge::PluginManagerEvent& event);

  db::PluginStorageDao dao_;
  PluginEventBus& bus_;
  Subscription subscription_;
  SerialChain writes_;
};

}  // namespace corvane::app::plugins
