#include "native/api/runtime/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/gate.h"

namespace corvane::native::runtime {
namespace {

using namespace std::chrono_literals;

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

using corvane::testing::eventually;
using corvane::testing::Gate;

TEST(WorkerThreadCount, ClampsTheProcessorCountToTwoToFour) {
  struct Case {
    std::optional<unsigned> processors;
    unsigned expected;
  };
  for (const Case& c :
       std::vector<Case>{{std::nullopt, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {8, 4}, {128, 4}}) {
    EXPECT_EQ(clamp_worker_count(c.processors), c.expected)
        << (c.processors ? std::to_string(*c.processors) : "unknown");
  }
  unsigned n = worker_thread_count();
  EXPECT_GE(n, 2u);
  EXPECT_LE(n, 4u);
}

TEST(RuntimeConcurrency, ThreadsCarryTheirNamesAndTheRuntime) {
  BridgeRuntime& rt = force_bridge_runtime();
  EXPECT_EQ(&rt, &force_bridge_runtime());
  EXPECT_EQ(BridgeRuntime::current(), nullptr);

  struct Seen {
    std::string name;
    BridgeRuntime* runtime;
    bool worker;
  };
  auto observe = [](std::promise<Seen>& p) {
    p.set_value({thread_name(), BridgeRuntime::current(), on_async_worker_thread()});
  };
  std::promise<Seen> task, blocking, pooled;
  rt.spawn([&] { observe(task); });
  rt.spawn_blocking([&] { observe(blocking); });
  rt.queue_job([&] { observe(pooled); });

  Seen t = task.get_future().get();
  Seen b = blocking.get_future().get();
  Seen p = pooled.get_future().get();
  EXPECT_EQ(t.name, "corvane-async");
  EXPECT_TRUE(t.worker);
  EXPECT_EQ(b.name, "corvane-async");
  EXPECT_FALSE(b.worker);
  EXPECT_EQ(p.name, "corvane-sync");
  EXPECT_FALSE(p.worker);
  for (const Seen& s : {t, b, p}) EXPECT_EQ(s.runtime, &rt);

  {
    auto entered = rt.enter();
    EXPECT_EQ(BridgeRuntime::current(), &rt);
  }
  EXPECT_EQ(BridgeRuntime::current(), nullptr);
}

TEST(RuntimeConcurrency, WorkersRunTasksInParallel) {
  BridgeRuntime rt(3);
  EXPECT_EQ(rt.worker_count(), 3u);
  // Each task waits (without blocking its worker for good) until all three have started.
  std::atomic<int> started = 0;
  std::promise<void> all;
  for (int i = 0; i < 3; ++i) {
    rt.spawn([&] {
      if (++started == 3) all.set_value();
      while (started < 3) std::this_thread::yield();
    });
  }
  EXPECT_EQ(all.get_future().wait_for(5s), std::future_status::ready);
}

TEST(RuntimeConcurrency, FifoPoolStartsJobsInQueueOrderAtMostItsSizeAtOnce) {
  FifoPool pool(2, "test-pool");
  std::mutex mutex;
  std::vector<int> order;
  int running = 0, most = 0;
  Gate gate;
  std::atomic<int> done = 0;
  for (int i = 0; i < 5; ++i) {
    pool.submit([&, i] {
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
        most = std::max(most, ++running);
      }
      gate.pass();
      {
        std::lock_guard lock(mutex);
        --running;
      }
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 2;
  }));
  {
    // Two threads take the first two jobs in queue order, but which of them records first
    // is up to the scheduler.
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{0, 1}));
  }
  gate.open();
  ASSERT_TRUE(eventually([&] { return done == 5; }));
  EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(most, 2);
}

TEST(RuntimeConcurrency, OneThreadFifoPoolRunsJobsInQueueOrder) {
  FifoPool pool(1, "test-pool");
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> done = 0;
  for (int i = 0; i < 20; ++i) {
    pool.submit([&, i] {
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return done == 20; }));
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(RuntimeConcurrency, BlockingThreadsStopAtTheLimitAndTheNextJobWaits) {
  BridgeRuntime& rt = force_bridge_runtime();
  const int limit = static_cast<int>(BridgeRuntime::kMaxBlockingThreads);
  Gate gate;
  std::atomic<int> started = 0;
  std::atomic<int> done = 0;
  for (int i = 0; i < limit + 1; ++i) {
    rt.spawn_blocking([&] {
      ++started;
      gate.pass();
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return started == limit; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, limit);
  gate.open();
  ASSERT_TRUE(eventually([&] { return done == limit + 1; }));
}

TEST(RuntimeConcurrency, IdleBlockingThreadsEnd) {
  ElasticPool pool(4, 20ms, "test-elastic");
  std::atomic<int> done = 0;
  for (int i = 0; i < 4; ++i) {
    pool.submit([&] {
      std::this_thread::sleep_for(5ms);
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return done == 4; }));
  EXPECT_TRUE(eventually([&] { return pool.live_threads() == 0; }));
  // The pool starts threads again after they have ended.
  std::promise<void> again;
  pool.submit([&] { again.set_value(); });
  EXPECT_EQ(again.get_future().wait_for(5s), std::future_status::ready);
}

TEST(RuntimeDeathTest, BlockingOnAWorkerEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::promise<void> never;
        force_bridge_runtime().spawn([] { ensure_thread_may_block(); });
        never.get_future().wait();
      },
      "cannot block the current thread: it is driving asynchronous tasks");
}

// The app's start calls init_app on a worker while its other threads read the environment, so
// init_app must not write it: a name added there moves the array a getenv may be walking.
TEST(InitApp, LeavesTheEnvironmentAsItFoundIt) {
  for (const char* before : {static_cast<const char*>(nullptr), "0", "yes"}) {
    if (before) {
      setenv("CORVANE_BACKTRACE", before, 1);
    } else {
      unsetenv("CORVANE_BACKTRACE");
    }
    char** const array = environ;
    init_app();
    EXPECT_EQ(environ, array);
    const char* now = std::getenv("CORVANE_BACKTRACE");
    if (before) {
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now, before);
    } else {
      EXPECT_EQ(now, nullptr);
    }
  }
  unsetenv("CORVANE_BACKTRACE");
}

// A report carries the frames of the thread that ended the process: after init_app unless
// CORVANE_BACKTRACE is "0".
TEST(RuntimeDeathTest, ReportsCarryABacktraceAfterInitAppUnlessTurnedOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // backtrace_symbols_fd writes each frame as "object(symbol+offset)[address]".
  const char* withFrames = "fatal: stop here\n.*\\[0x[0-9a-f]+\\]";
  EXPECT_DEATH(
      {
        unsetenv("CORVANE_BACKTRACE");
        init_app();
        fatal("stop here");
      },
      withFrames);
  EXPECT_DEATH(
      {
        setenv("CORVANE_BACKTRACE", "yes", 1);
        init_app();
        fatal("stop here");
      },
      withFrames);
  EXPECT_DEATH(
      {
        setenv("CORVANE_BACKTRACE", "0", 1);
        init_app();
        fatal("stop here");
      },
      "fatal: stop here\n$");
}

TEST(RuntimeDeathTest, UncaughtExceptionsAreReportedAfterInitApp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        init_app();
        std::thread([] { throw std::runtime_error("boom in a native thread"); }).join();
      },
      "fatal: uncaught exception: boom in a native thread");
}

}  // namespace
}  // namespace corvane::native::runtime
