/*
 * Checks that ServiceLocator::setup fills the static slots once, with services that work on the
 * database DBProvider has opened. The order matters: the fixture empties the slots and opens a
 * fresh database, and only then does a case call setup. Refusals are compared by their message,
 * which names the slot.
 */
#include "app/service_locator.h"
#include "app/repository/backup/backup_repository.h"

#include <gtest/gtest.h>

#include "app/services/db/db_provider.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/core/core_test_support.h"

namespace corvane::app {
namespace {

class ServiceLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    // The slots are static and outlive a case, so they are emptied before as well as after it.
    ServiceLocator::resetForTesting();
    testing::await(db::DBProvider::init(testing::folderOf(dir) + "/docs",
                                        testing::folderOf(dir) + "/support"));
  }
  void TearDown() override {
    // The services go first, so that none is still registered when its database is closed.
    ServiceLocator::resetForTesting();
    if (auto open = db::Database::getInstance(db::DBProvider::instanceName)) open->close();
    db::DBProvider::db = db::DbFuture();
  }
  corvane::testing::TempDir dir;
};

// Gives the text of the ServiceLocatorError that the call throws, or an empty string when it
// throws nothing. Other exceptions pass through and fail the test.
QString messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ServiceLocatorError& e) {
    return e.message();
  }
  return {};
}

TEST_F(ServiceLocatorTest, SetupFillsTheDatabaseServicesOnceOverTheOpenDatabase) {
  // Reading an unfilled slot throws instead of returning a null reference.
  EXPECT_EQ(messageOf([] { ServiceLocator::cacheDAO(); }),
            "ServiceLocator: cacheDAO is not registered");
  testing::await(ServiceLocator::setup());
  EXPECT_TRUE(ServiceLocator::isSetUp());
  // The addresses are kept to show that a second setup leaves the same objects in place.
  db::CacheDAO* cache = &ServiceLocator::cacheDAO();
  db::PluginStorageDao* storage = &ServiceLocator::pluginStorageDao();

  // A second setup creates nothing and raises nothing.
  testing::await(ServiceLocator::setup());
  EXPECT_EQ(&ServiceLocator::cacheDAO(), cache);
  EXPECT_EQ(&ServiceLocator::pluginStorageDao(), storage);

  // The services work on the database the provider opened.
  testing::await(storage->putEntry("p", "k", "v"));
  auto entries = testing::await(storage->getAll());
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].value, "v");
}

TEST_F(ServiceLocatorTest, ASlotIsWrittenOnceAndNamedInItsErrors) {
  testing::await(ServiceLocator::setup());
  // A filled slot refuses even a valid new service, so references handed out earlier keep pointing
  // at the registered one.
  EXPECT_EQ(messageOf([] {
              ServiceLocator::cacheDAOSlot.set(std::make_shared<db::CacheDAO>(db::DBProvider::db));
            }),
            "ServiceLocator: cacheDAO is already registered");
  EXPECT_EQ(messageOf([] {
              ServiceLocator::pluginServiceSlot.set(std::make_shared<plugins::PluginService>());
            }),
            "ServiceLocator: pluginService is already registered");
  // The plug-in client's services are there; the event bus is the app's one bus.
  EXPECT_EQ(&ServiceLocator::pluginEventBus(), &plugins::PluginEventBus::instance());
  // setup registers the plug-in service without giving it a manager.
  EXPECT_FALSE(ServiceLocator::pluginService().hasManager());
  EXPECT_TRUE(ServiceLocator::pluginCacheSlot.isSet());
  EXPECT_TRUE(ServiceLocator::pluginRepositoryServiceSlot.isSet());
  EXPECT_TRUE(ServiceLocator::pluginStorageServiceSlot.isSet());
  // The backup repository works in the application-support folder the provider opened.
  EXPECT_EQ(ServiceLocator::backupRepository().snapshotDirectory(),
            db::DBProvider::appSuppDir + "/backups");
}

}  // namespace
}  // namespace corvane::app
