#include "native/api/bridge/handles.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane::native::bridge {
namespace {

using namespace std::chrono_literals;

// Counts how many live objects there are, to see when the table lets one go.
struct Tracked {
  explicit Tracked(std::shared_ptr<std::atomic<int>> live, std::string name = {})
      : live(std::move(live)), name(std::move(name)) {
    ++*this->live;
  }
  Tracked(const Tracked& o) : live(o.live), name(o.name) { ++*live; }
  Tracked(Tracked&& o) noexcept : live(o.live), name(std::move(o.name)) { ++*live; }
  ~Tracked() { --*live; }
  std::shared_ptr<std::atomic<int>> live;
  std::string name;
};

class HandleTableTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
  HandleTable<Tracked> table{"Tracked"};
};

TEST_F(HandleTableTest, KeysStartAtOneAndWrapAfterTheLastKey) {
  EXPECT_EQ(table.register_object(Tracked(live)), 1u);
  EXPECT_EQ(table.register_object(Tracked(live)), 2u);
  table.set_next_key(HandleTable<Tracked>::kLastKey);
  EXPECT_EQ(table.register_object(Tracked(live)), HandleTable<Tracked>::kLastKey);
  table.release(1);
  EXPECT_EQ(table.register_object(Tracked(live)), 1u);
  // Each type counts its keys on its own.
  HandleTable<int> other("Other");
  EXPECT_EQ(other.register_object(5), 1u);
}

TEST_F(HandleTableTest, CountsRiseAndFallAndTheLastReleaseDropsTheObject) {
  const auto key = table.register_object(Tracked(live));
  EXPECT_EQ(table.count(key), 1);
  table.retain(key);
  table.retain(key);
  EXPECT_EQ(table.count(key), 3);
  table.release(key);
  table.release(key);
  EXPECT_EQ(*live, 1);
  table.release(key);
  EXPECT_EQ(table.count(key), -1);
  EXPECT_EQ(*live, 0);
}

TEST_F(HandleTableTest, ACallKeepsTheObjectAliveAfterTheAppLetsGo) {
  const auto key = table.register_object(Tracked(live, "manager"));
  table.retain(key);  // the count the app hands over with a call
  Borrowed<Tracked> arg = table.decode_borrowed(key);
  EXPECT_EQ(table.count(key), 2);
  table.release(key);  // the app drops its own handle while the call runs
  EXPECT_EQ(table.count(key), 1);
  EXPECT_EQ(arg.object().name, "manager");
  arg.reset();  // the call ends and gives its count back
  EXPECT_EQ(table.count(key), -1);
  EXPECT_EQ(*live, 0);
}

TEST_F(HandleTableTest, TakeOverMovesTheObjectOutAndRemovesTheKey) {
  const auto key = table.register_object(Tracked(live, "taken"));
  Tracked taken = table.take_over(key);
  EXPECT_EQ(taken.name, "taken");
  EXPECT_EQ(table.count(key), -1);
}

TEST_F(HandleTableTest, BrokenPeersEndTheProcess) {
  const auto key = table.register_object(Tracked(live));
  EXPECT_DEATH(table.retain(99), "missing value");
  EXPECT_DEATH(table.release(99), "missing value");
  EXPECT_DEATH((void)table.decode_borrowed(99), "missing value");
  table.retain(key);
  EXPECT_DEATH((void)table.take_over(key), "shared");
  table.release(key);
  table.release(key);
  EXPECT_DEATH(table.release(key), "missing value");
  EXPECT_DEATH(table.retain(key), "missing value");
}

TEST(HandleLocks, AreTakenInCreationOrderWithOneLockPerObject) {
  RwLock a, b, c;
  const auto ordered = lock_order({{5, &c, false}, {2, &a, false}, {3, &b, false}, {2, &a, false}});
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].lock, &a);
  EXPECT_EQ(ordered[1].lock, &b);
  EXPECT_EQ(ordered[2].lock, &c);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(lock_order({{2, &a, true}, {2, &a, false}}), "used twice");
}

// A writer that waits is served before readers that arrive after it, and after the readers
// that were there before it.
TEST(RwLockConcurrency, ServesWaitersInArrivalOrder) {
  RwLock lock;
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](const std::string& what) {
    std::lock_guard g(order_mutex);
    order.push_back(what);
  };
  lock.lock(false);  // an early reader
  std::thread writer([&] {
    lock.lock(true);
    note("writer");
    lock.unlock(true);
  });
  std::this_thread::sleep_for(50ms);  // the writer is queued now
  std::thread late_reader([&] {
    lock.lock(false);
    note("late reader");
    lock.unlock(false);
  });
  std::this_thread::sleep_for(50ms);
  note("early reader done");
  lock.unlock(false);
  writer.join();
  late_reader.join();
  EXPECT_EQ(order, (std::vector<std::string>{"early reader done", "writer", "late reader"}));
}

// A task waits for the lock without holding its thread: one io thread serves both a waiting
// task and the task that releases the lock.
TEST(RwLockConcurrency, AsyncWaitersDoNotHoldTheirThread) {
  RwLock lock;
  asio::io_context io;
  std::vector<std::string> order;
  lock.lock(true);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await lock.async_lock(false, asio::use_awaitable);
        order.push_back("reader");
        lock.unlock(false);
      },
      [](std::exception_ptr) {});
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        order.push_back("writer done");
        lock.unlock(true);
        co_return;
      },
      [](std::exception_ptr) {});
  io.run();
  EXPECT_EQ(order, (std::vector<std::string>{"writer done", "reader"}));
}

}  // namespace
}  // namespace corvane::native::bridge
