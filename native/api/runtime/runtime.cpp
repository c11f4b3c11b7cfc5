/*
 * Runs native work on three groups of threads: workers that drive an asio io_context, an elastic
 * pool for blocking jobs and a fixed pool with one queue. Thread-local variables record which
 * runtime a thread belongs to and whether it is a worker. Pool threads get the first but not the
 * second, which is why they may block and workers may not. Failures to start, and standard
 * exceptions that escape a task, end the process.
 */
#include "native/api/runtime/runtime.h"

#include <sched.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace corvane::native::runtime {
namespace {

thread_local BridgeRuntime* current_runtime = nullptr;
thread_local bool is_worker = false;

std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the processors this process may use, which can be fewer than the
  // machine has. The fallback returns 0 when it does not know.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  if (n > 0) return n;
  return std::nullopt;
}

}  // namespace

unsigned clamp_worker_count(std::optional<unsigned> processors) {
  // One processor gives 2, three give 3 and sixteen give 4.
  return std::clamp(processors.value_or(2), 2u, 4u);
}

unsigned worker_thread_count() { return clamp_worker_count(available_processors()); }

struct BridgeRuntime::Impl {
  Impl(BridgeRuntime* owner, unsigned workers)
      : io(static_cast<int>(workers)),
        work(asio::make_work_guard(io)),
        blocking(kMaxBlockingThreads,
                 std::chrono::duration_cast<std::chrono::milliseconds>(kBlockingKeepAlive),
                 "corvane-async", [owner] { current_runtime = owner; }),
        sync(worker_thread_count(), "corvane-sync", [owner] { current_runtime = owner; }) {}

  // Members are destroyed in reverse order, so both pools finish their running jobs before the
  // io_context those jobs may use goes away.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> workers;
  ElasticPool blocking;
  FifoPool sync;
};

BridgeRuntime::BridgeRuntime(unsigned worker_count) : worker_count_(worker_count) {
  try {
    impl_ = std::make_unique<Impl>(this, worker_count);
    for (unsigned i = 0; i < worker_count; ++i) {
      impl_->workers.emplace_back([this] {
        set_thread_name("corvane-async");
        current_runtime = this;
        is_worker = true;
        try {
          impl_->io.run();
        } catch (const std::exception& e) {
          fatal(std::string("async task failed: ") + e.what());
        }
      });
    }
  } catch (const std::exception& e) {
    fatal(std::string("async runtime: ") + e.what());
  }
}

BridgeRuntime::~BridgeRuntime() {
  impl_->work.reset();
  // Tasks not yet started are not run; the workers return once their current task ends.
  impl_->io.stop();
  for (auto& t : impl_->workers) t.join();
}

asio::io_context& BridgeRuntime::io_context() { return impl_->io; }

void BridgeRuntime::spawn(Job task) { asio::post(impl_->io, std::move(task)); }

void BridgeRuntime::spawn_blocking(Job job) { impl_->blocking.submit(std::move(job)); }

void BridgeRuntime::queue_job(Job job) { impl_->sync.submit(std::move(job)); }

// Guards may be nested, and each restores what it found, so they must end on the same thread in
// reverse order.
BridgeRuntime::EnterGuard::EnterGuard(BridgeRuntime& runtime) : previous_(current_runtime) {
  current_runtime = &runtime;
}

BridgeRuntime::EnterGuard::~EnterGuard() { current_runtime = previous_; }

BridgeRuntime::EnterGuard BridgeRuntime::enter() { return EnterGuard(*this); }

BridgeRuntime* BridgeRuntime::current() { return current_runtime; }

BridgeRuntime& force_bridge_runtime() {
  // Never destroyed: at exit its threads may still be inside jobs that nobody waits for.
  static BridgeRuntime* runtime = std::make_unique<BridgeRuntime>().release();
  return *runtime;
}

bool on_async_worker_thread() { return is_worker; }

void ensure_thread_may_block() {
  // The check covers io_context workers only; threads of the blocking and "corvane-sync" pools
  // pass.
  if (is_worker) {
    fatal(
        "cannot block the current thread: it is driving asynchronous tasks; hand blocking work "
        "to the blocking threads");
  }
}

}  // namespace corvane::native::runtime
