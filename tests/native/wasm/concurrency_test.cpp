// One component shared by threads that each run their own instance of it.
#include <gtest/gtest.h>

#include <thread>

#include "tests/native/wasm/fixtures.h"

namespace corvane::native::wasm {
namespace {

// The four threads share the component by reference, but each makes its own linker and instance.
TEST(ComponentConcurrency, InstancesOfOneComponentRunOnSeparateThreads) {
  auto component = testing::load_fixture("values");
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock, and they are read after
  // the joins.
  std::vector<int> agreed(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto made = Instance::instantiate(component, testing::echo_linker(component));
      // An early return leaves this thread's count at 0, which the comparison with 50 below
      // reports.
      if (!made) return;
      auto text = *made->exported_interface("test:values/api")->function("text");
      for (int i = 0; i < 50; ++i) {
        Value arg = Value::string("thread " + std::to_string(t) + " call " + std::to_string(i));
        auto result = text.call(std::vector<Value>{arg});
        if (result && *result == std::vector<Value>{arg}) ++agreed[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(agreed, std::vector<int>(4, 50));
  EXPECT_EQ(Engine::shared(), Engine::shared());
}

}  // namespace
}  // namespace corvane::native::wasm
