#include "app/service_locator.h"

#include <QCoreApplication>
#include <QPointer>

#include "app/platform/app_lifecycle.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/repository/backup/backup_repository.h"
#include "app/services/backup/backup_files.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/plugin/plugin_storage_service.h"

namespace corvane::app {

QCoro::Task<> ServiceLocator::setup() {
  if (setUp_) co_return;
  setUp_ = true;
  // The services hold native handles: they let go of them when the application object goes,
  // before the native library shuts down (Qt runs the later-added routine first).
  static bool releaseRegistered = false;
  if (!releaseRegistered) {
    qAddPostRoutine(&ServiceLocator::releaseServices);
    releaseRegistered = true;
  }
  // The services' last writes go out once the event loop has ended, while the whole app is
  // still there: later, from inside the windows' destructors, the events it takes to write
  // would reach half-destroyed widgets.
  static QPointer<QCoreApplication> finishingFor;
  if (auto* application = QCoreApplication::instance();
      application && finishingFor != application) {
    QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                     &ServiceLocator::finishPendingWork);
    finishingFor = application;
  }
  setupBackupServices();
  setupDatabaseServices();
  setupPluginServices();
  co_return;
}

void ServiceLocator::setupBackupServices() {
  backupRepositorySlot.set(std::make_shared<backup::BackupRepository>(
      backup::BackupDAO(db::DBProvider::db, true), db::DBProvider::db, db::DBProvider::appDocDir,
      db::DBProvider::appSuppDir));
}

backup::BackupFiles& ServiceLocator::backupFiles() {
  static backup::BackupFiles files;
  return files;
}

void ServiceLocator::setupDatabaseServices() {
  pluginStorageDaoSlot.set(std::make_shared<db::PluginStorageDao>(db::DBProvider::db));
  cacheDAOSlot.set(std::make_shared<db::CacheDAO>(db::DBProvider::db));
}

void ServiceLocator::setupPluginServices() {
  const auto& cacheDao = cacheDAOSlot.get();
  pluginCacheSlot.set(std::make_shared<plugins::PluginCacheRepository>(
      cacheDao, std::make_shared<plugins::PluginCacheStore>(),
      std::make_shared<plugins::PluginCacheWriter>(cacheDao)));
  // The cache empties its memory on the kernel's memory pressure, where the system reports it.
  platform::AppLifecycle::instance().watchMemoryPressure(
      std::make_unique<platform::MemoryPressureWatcher>());
  pluginRepositoryServiceSlot.set(
      std::make_shared<plugins::PluginRepositoryService>(db::SettingsDAO(db::DBProvider::db)));
  pluginEventBusSlot.set(plugins::PluginEventBus::sharedInstance());
  pluginStorageServiceSlot.set(
      std::make_shared<plugins::PluginStorageService>(pluginStorageDao(), pluginEventBus()));
  pluginServiceSlot.set(std::make_shared<plugins::PluginService>());
}

QCoro::Task<> ServiceLocator::initializePluginSystem() {
  auto& service = pluginService();
  auto initializing = service.initialize();
  co_await initializing;
  if (!service.hasManager()) {
    throw std::logic_error(plugins::PluginService::notInitializedMessage.toStdString());
  }
  const auto manager = service.manager();
  pluginEventBus().connect(manager);
  auto preloading = pluginStorageService().preloadAll(service);
  co_await preloading;
  pluginStorageService().startListening();
}

void ServiceLocator::finishPendingWork() {
  if (pluginCacheSlot.isSet()) pluginCache().writer().finish(finishLimit);
}

void ServiceLocator::releaseServices() {
  // The app's one bus outlives the services: it lets go of their manager's stream.
  if (pluginEventBusSlot.isSet()) pluginEventBus().disconnect();
  for (auto& service : retired_) service.reset();
  retired_.clear();
  // In the reverse order of creation.
  pluginServiceSlot.clearForTesting();
  pluginStorageServiceSlot.clearForTesting();
  pluginEventBusSlot.clearForTesting();
  pluginRepositoryServiceSlot.clearForTesting();
  pluginCacheSlot.clearForTesting();
  cacheDAOSlot.clearForTesting();
  pluginStorageDaoSlot.clearForTesting();
  backupRepositorySlot.clearForTesting();
}

void ServiceLocator::resetForTesting() {
  // The next setup's manager is another one; the bus must follow it.
  if (pluginEventBusSlot.isSet()) pluginEventBus().disconnect();
  // In the reverse order of creation, as releaseServices.
  retired_.push_back(pluginServiceSlot.take());
  retired_.push_back(pluginStorageServiceSlot.take());
  retired_.push_back(pluginEventBusSlot.take());
  retired_.push_back(pluginRepositoryServiceSlot.take());
  retired_.push_back(pluginCacheSlot.take());
  retired_.push_back(cacheDAOSlot.take());
  retired_.push_back(pluginStorageDaoSlot.take());
  retired_.push_back(backupRepositorySlot.take());
  setUp_ = false;
}

}  // namespace corvane::app
