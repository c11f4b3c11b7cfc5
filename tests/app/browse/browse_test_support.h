/*
 * Shared fixture and recorders for the tests of the browse state holders. BrowseTest adds a
 * plug-in response cache to the plug-in fixture and registers it in the service locator, while
 * StateLog and BusLog collect what is published from their construction on.
 */
#pragma once

#include <QList>
#include <QObject>

#include <memory>

#include "app/core/blocs/cubit.h"
#include "app/service_locator.h"
#include "app/core/events/global_event_bus.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "tests/app/plugins/plugin_test_support.h"

namespace corvane::app::browse::testing {

using plugins::testing::await;
using plugins::testing::runEventsFor;
using plugins::testing::waitUntil;

// Every state a holder publishes, in order.
template <class H>
class StateLog {
 public:
  explicit StateLog(H& holder) : holder_(holder) {
    QObject::connect(&holder, &StateHolderBase::stateChanged, &context_,
                     [this] { states.append(holder_.state()); });
  }
  // Declared before context_, so it is destroyed after it: the connection is gone before the list
  // it appends to.
  QList<typename H::State> states;

 private:
  H& holder_;
  QObject context_;
};

// Every error published on the global bus.
class BusLog {
 public:
  BusLog() {
    GlobalEventBus::instance().listen(&context_, [this](const AppErrorPtr& e) { errors.append(e); });
  }
  QList<AppErrorPtr> errors;

 private:
  QObject context_;
};

// A plug-in test with the app's plug-in response cache in the service locator.
class BrowseTest : public plugins::testing::PluginTest {
 protected:
  void SetUp() override {
    // The base goes first because the cache is built on its db.
    PluginTest::SetUp();
    auto dao = db::CacheDAO(db);
    cache = std::make_shared<plugins::PluginCacheRepository>(
        dao, std::make_shared<plugins::PluginCacheStore>(),
        std::make_shared<plugins::PluginCacheWriter>(dao));
    ServiceLocator::pluginCacheSlot.clearForTesting();
    ServiceLocator::pluginCacheSlot.set(cache);
  }
  void TearDown() override {
    // Reverse order of SetUp: the cache is released before the base fixture goes.
    ServiceLocator::pluginCacheSlot.clearForTesting();
    cache.reset();
    PluginTest::TearDown();
  }

  std::shared_ptr<plugins::PluginCacheRepository> cache;
};

}  // namespace corvane::app::browse::testing
