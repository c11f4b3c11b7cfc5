#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/dao/plugin_storage_dao.h"

// Services whose subsystems fill their slots; each owner completes `ServiceLocator::setup`.
namespace corvane::app::backup {
class BackupRepository;
class BackupFiles;
}  // namespace corvane::app::backup
namespace corvane::app::plugins {
class PluginCacheRepository;
class PluginRepositoryService;
class PluginEventBus;
class PluginStorageService;
class PluginService;
}  // namespace corvane::app::plugins

namespace corvane::app {

// Reading an empty slot or filling a filled one: a programming error, named by the slot.
class ServiceLocatorError : public std::logic_error {
 public:
  explicit ServiceLocatorError(const QString& message)
      : std::logic_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// One write-once service of the locator. The pointer type lets a slot be declared before its
// service's class is complete.
template <class T>
class ServiceSlot {
 public:
  explicit constexpr ServiceSlot(const char* name) : name_(name) {}

  void set(std::shared_ptr<T> value) {
    if (value_) {
      throw ServiceLocatorError(
          QStringLiteral("ServiceLocator: %1 is already registered").arg(QLatin1String(name_)));
    }
    if (!value) {
      throw ServiceLocatorError(QStringLiteral("ServiceLocator: %1 cannot be registered empty")
                                    .arg(QLatin1String(name_)));
    }
    value_ = std::move(value);
  }
  T& get() const {
    if (!value_) {
      throw ServiceLocatorError(
          QStringLiteral("ServiceLocator: %1 is not registered").arg(QLatin1String(name_)));
    }
    return *value_;
  }
  std::shared_ptr<T> shared() const {
    get();
    return value_;
  }
  bool isSet() const { return value_ != nullptr; }
  const char* name() const { return name_; }
  // Empties the slot: only for tests that set up the process twice.
  void clearForTesting() { value_.reset(); }
  // Empties the slot and hands its service over.
  std::shared_ptr<T> take() { return std::move(value_); }

 private:
  const char* name_;
  std::shared_ptr<T> value_;
};

// The process-wide services, created once by `setup` (after the database is open) and kept for
// the life of the process.
class ServiceLocator {
 public:
  ServiceLocator() = delete;

  // Slots, in the order in which `setup` fills them.
  static inline ServiceSlot<backup::BackupRepository> backupRepositorySlot{"backupRepository"};
  static inline ServiceSlot<db::PluginStorageDao> pluginStorageDaoSlot{"pluginStorageDao"};
  static inline ServiceSlot<db::CacheDAO> cacheDAOSlot{"cacheDAO"};
  static inline ServiceSlot<plugins::PluginCacheRepository> pluginCacheSlot{"pluginCache"};
  static inline ServiceSlot<plugins::PluginRepositoryService> pluginRepositoryServiceSlot{
      "pluginRepositoryService"};
  static inline ServiceSlot<plugins::PluginEventBus> pluginEventBusSlot{"pluginEventBus"};
  static inline ServiceSlot<plugins::PluginStorageService> pluginStorageServiceSlot{
      "pluginStorageService"};
  static inline ServiceSlot<plugins::PluginService> pluginServiceSlot{"pluginService"};

  static backup::BackupRepository& backupRepository() { return backupRepositorySlot.get(); }
  static db::PluginStorageDao& pluginStorageDao() { return pluginStorageDaoSlot.get(); }
  static db::CacheDAO& cacheDAO() { return cacheDAOSlot.get(); }
  static plugins::PluginCacheRepository& pluginCache() { return pluginCacheSlot.get(); }
  static plugins::PluginRepositoryService& pluginRepositoryService() {
    return pluginRepositoryServiceSlot.get();
  }
  static plugins::PluginEventBus& pluginEventBus() { return pluginEventBusSlot.get(); }
  static plugins::PluginStorageService& pluginStorageService() {
    return pluginStorageServiceSlot.get();
  }
  static plugins::PluginService& pluginService() { return pluginServiceSlot.get(); }
  // Created at its first read with no staging folders, kept for the process.
  static backup::BackupFiles& backupFiles();

  // Fills the slots once; later calls do nothing. The database provider must have opened the
  // database (each service takes its shared handle now).
  static QCoro::Task<> setup();
  // Only the tests read this, to finish pending work before they tear down.
  static bool isSetUp() { return setUp_; }

  // Starts the plug-in system: the plug-in service's native manager, its event stream and the
  // stored plug-in values pushed to it before any plug-in loads. Secret keys follow from the
  // keyring while the app runs, each plug-in's requests waiting for its own.
  static QCoro::Task<> initializePluginSystem();

  // How long the app's end waits for the services' queued writes.
  static constexpr std::chrono::milliseconds finishLimit{3000};
  // Lets the writes the services still hold (the plug-in response cache's debounced batches)
  // reach the database, waiting `finishLimit` at most. It runs when the program's event loop
  // has ended (the application is about to quit), before anything is torn down and while the
  // database is still open; a run that ends otherwise (a test, a tool) calls it itself before
  // it closes the database.
  static void finishPendingWork();

  // Forgets every service and the run-once flag: only for tests. The services themselves stay
  // alive until the application object goes, because work of the app that used them (a closed
  // state holder's last handlers) may still be running.
  static void resetForTesting();

 private:
  // Each subsystem's part of `setup`, in slot order; a part whose subsystem is not built yet
  // leaves its slots empty.
  static void setupBackupServices();
  static void setupDatabaseServices();
  static void setupPluginServices();
  // Empties every slot; run when the application object is destroyed.
  static void releaseServices();

  static inline bool setUp_ = false;
  static inline std::vector<std::shared_ptr<void>> retired_;
};

}  // namespace corvane::app
