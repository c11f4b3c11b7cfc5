#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "native/api/runtime/fatal.h"
#include "native/api/runtime/thread_pool.h"

namespace asio {
class io_context;
}

namespace corvane::native::runtime {

// The thread count of both the asynchronous workers and the blocking pool: the logical
// processors available to the process, clamped to 2..4 (2 when the number is unknown).
unsigned worker_thread_count();
unsigned clamp_worker_count(std::optional<unsigned> processors);

// The process-wide place where native work runs:
//  - "corvane-async" workers driving an asio io_context: short, non-blocking work and I/O;
//  - the blocking threads (also "corvane-async"), started on demand, at most 16, each ending
//    after 20 s without work: plug-in calls and other blocking work handed off by tasks;
//  - the "corvane-sync" pool: a fixed set of threads serving one first-in-first-out queue.
// Every one of these threads carries the runtime as its current runtime, so that work running
// there (a plug-in's HTTP call) can reach the io_context.
class BridgeRuntime {
 public:
  static constexpr unsigned kMaxBlockingThreads = 16;
  static constexpr std::chrono::seconds kBlockingKeepAlive{20};

  // Starts every thread; a failure to do so is fatal.
  explicit BridgeRuntime(unsigned worker_count = worker_thread_count());
  BridgeRuntime(const BridgeRuntime&) = delete;
  BridgeRuntime& operator=(const BridgeRuntime&) = delete;
  // Only instances made by tests go away; the process-wide runtime lives until the process ends.
  ~BridgeRuntime();

  asio::io_context& io_context();
  unsigned worker_count() const { return worker_count_; }

  // Runs `task` on a worker. It must not block.
  void spawn(Job task);
  // Runs `job` on one of the blocking threads.
  void spawn_blocking(Job job);
  // Queues `job` on the "corvane-sync" pool.
  void queue_job(Job job);

  // Makes this runtime the calling thread's current runtime until the guard goes away.
  class EnterGuard {
   public:
    explicit EnterGuard(BridgeRuntime& runtime);
    EnterGuard(const EnterGuard&) = delete;
    EnterGuard& operator=(const EnterGuard&) = delete;
    ~EnterGuard();

   private:
    BridgeRuntime* previous_;
  };
  [[nodiscard]] EnterGuard enter();

  // The calling thread's runtime: set on the runtime's own threads and inside `enter`.
  static BridgeRuntime* current();

 private:
  struct Impl;
  unsigned worker_count_;
  std::unique_ptr<Impl> impl_;
};

// The process-wide runtime, created by the first call.
BridgeRuntime& force_bridge_runtime();

// True on a worker thread of any runtime.
bool on_async_worker_thread();

// Every blocking wait of the native library starts here: a worker thread drives the tasks of
// everybody, so blocking it is a programming error and ends the process.
void ensure_thread_may_block();

}  // namespace corvane::native::runtime
