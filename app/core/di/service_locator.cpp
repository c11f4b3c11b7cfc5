#include "app/core/di/service_locator.h"

#include "app/services/db/db_provider.h"

namespace corvane::app {

QCoro::Task<> ServiceLocator::setup() {
  if (setUp_) co_return;
  setUp_ = true;
  setupBackupServices();
  setupDatabaseServices();
  setupPluginServices();
  co_return;
}

void ServiceLocator::setupBackupServices() {
  // backupRepository: a BackupDAO over DBProvider::db in its background-worker mode, the same
  // database future, DBProvider::appDocDir and DBProvider::appSuppDir. Filled by the backup
  // subsystem once it is built.
}

void ServiceLocator::setupDatabaseServices() {
  pluginStorageDaoSlot.set(std::make_shared<db::PluginStorageDao>(db::DBProvider::db));
  cacheDAOSlot.set(std::make_shared<db::CacheDAO>(db::DBProvider::db));
}

void ServiceLocator::setupPluginServices() {
  // Filled by the plug-in client, in this order:
  //   pluginCache: PluginCacheRepository(cacheDAO, a new PluginCacheStore, a new
  //     PluginCacheWriter over cacheDAO with no pending writes);
  //   pluginRepositoryService: over a new SettingsDAO(DBProvider::db);
  //   pluginEventBus: the process-wide PluginEventBus::instance (not a new one);
  //   pluginStorageService: pluginStorageDao, pluginEventBus, a completed write chain;
  //   pluginService: with no in-flight importer requests.
}

QCoro::Task<> ServiceLocator::initializePluginSystem() {
  // Without a plug-in service this fails, and the start-up goes on without plug-ins.
  (void)pluginService();
  // The plug-in client's part: await pluginService().initialize(); fail with
  // "PluginService not initialized. Call initialize() first." when it has no manager; connect
  // pluginEventBus to the manager; await pluginStorageService().preloadAll(manager); then
  // pluginStorageService().startListening().
  co_return;
}

void ServiceLocator::resetForTesting() {
  backupRepositorySlot.clearForTesting();
  pluginStorageDaoSlot.clearForTesting();
  cacheDAOSlot.clearForTesting();
  pluginCacheSlot.clearForTesting();
  pluginRepositoryServiceSlot.clearForTesting();
  pluginEventBusSlot.clearForTesting();
  pluginStorageServiceSlot.clearForTesting();
  pluginServiceSlot.clearForTesting();
  setUp_ = false;
}

}  // namespace corvane::app
