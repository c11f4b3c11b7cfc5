/*
 * Provides two job queues served by threads, one with a fixed number of threads and one that grows
 * and shrinks with demand. In both, a mutex guards the queue and the stop flag, and jobs run with
 * the mutex released so they can submit further jobs. The stop flag is tested before the queue, so
 * destruction drops waiting jobs but joins threads still running one. An exception that leaves a
 * job ends the process.
 */
#include "native/api/runtime/thread_pool.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "native/api/runtime/fatal.h"

namespace corvane::native::runtime {
namespace {

void run_job(Job& job, const std::string& pool) {
  try {
    job();
  } catch (const std::exception& e) {
    fatal("a job of " + pool + " failed: " + e.what());
  } catch (...) {
    fatal("a job of " + pool + " failed");
  }
}

template <typename F>
std::thread start_thread(const std::string& pool, F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    fatal("cannot start a thread of " + pool + ": " + e.what());
  }
}

}  // namespace

void set_thread_name(const std::string& name) {
  // Linux allows 16 bytes including the final zero and refuses a longer name outright, so it is
  // cut here.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

FifoPool::FifoPool(unsigned threads, std::string name, ThreadStart on_start)
    : name_(std::move(name)), on_start_(std::move(on_start)) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.push_back(start_thread(name_, [this] { run(); }));
  }
}

FifoPool::~FifoPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void FifoPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void FifoPool::run() {
  set_thread_name(name_);
  if (on_start_) on_start_();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_job(job, name_);
    // Destroys what the job captured while the lock is free; a captured object whose destructor
    // submits a job would otherwise deadlock.
    job = nullptr;
    lock.lock();
  }
}

ElasticPool::ElasticPool(unsigned max_threads, std::chrono::milliseconds keep_alive,
                         std::string name, ThreadStart on_start)
    : max_threads_(max_threads),
      keep_alive_(keep_alive),
      name_(std::move(name)),
      on_start_(std::move(on_start)) {}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // Each thread removes itself from threads_ as it ends, so an empty list means all handles are in
  // finished_, ready to be joined.
  ended_.wait(lock, [this] { return threads_.empty(); });
  join_finished(lock);
}

void ElasticPool::submit(Job job) {
  std::unique_lock lock(mutex_);
  join_finished(lock);
  queue_.push_back(std::move(job));
  // Waiting threads each take one job; start another only when they cannot cover the queue.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    // The lock is held until the handle is stored, and run() touches the list only under that
    // lock, so it never finds an empty handle. List iterators stay valid as other threads come and
    // go.
    auto self = threads_.emplace(threads_.end());
    *self = start_thread(name_, [this, self] { run(self); });
  } else {
    wake_.notify_one();
  }
}

unsigned ElasticPool::live_threads() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(threads_.size());
}

// Expects the lock held and returns with it held, but frees it while joining, so callers must not
// rely on state they read before the call.
void ElasticPool::join_finished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) return;
  std::vector<std::thread> done = std::move(finished_);
  finished_.clear();
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void ElasticPool::run(std::list<std::thread>::iterator self) {
  set_thread_name(name_);
  if (on_start_) on_start_();
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // On a timeout the condition is tested once more, so a job that arrives at the last moment is
    // still taken.
    bool woken = wake_.wait_for(lock, keep_alive_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_ || !woken) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_job(job, name_);
    job = nullptr;
    lock.lock();
  }
  // The thread cannot join itself: its handle goes to the next submit or the destructor.
  finished_.push_back(std::move(*self));
  threads_.erase(self);
  ended_.notify_all();
}

}  // namespace corvane::native::runtime
