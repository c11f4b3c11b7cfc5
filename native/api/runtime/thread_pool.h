#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::native::runtime {

using Job = std::move_only_function<void()>;

// Runs on every thread of a pool before its first job (names the thread, sets its context).
using ThreadStart = std::function<void()>;

// A fixed set of threads that take jobs from one first-in-first-out queue.
class FifoPool {
 public:
  FifoPool(unsigned threads, std::string name, ThreadStart on_start = {});
  FifoPool(const FifoPool&) = delete;
  FifoPool& operator=(const FifoPool&) = delete;
  // Starts no further job and waits for the running ones; queued jobs are dropped.
  ~FifoPool();

  void submit(Job job);
  unsigned thread_count() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void run();

  std::string name_;
  ThreadStart on_start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Threads started on demand, at most `max_threads` at once; a thread that finds no job for
// `keep_alive` ends. Jobs beyond the limit wait in arrival order.
class ElasticPool {
 public:
  ElasticPool(unsigned max_threads, std::chrono::milliseconds keep_alive, std::string name,
              ThreadStart on_start = {});
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;
  ~ElasticPool();

  void submit(Job job);
  unsigned live_threads() const;

 private:
  void run(std::list<std::thread>::iterator self);
  void join_finished(std::unique_lock<std::mutex>& lock);

  unsigned max_threads_;
  std::chrono::milliseconds keep_alive_;
  std::string name_;
  ThreadStart on_start_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Job> queue_;
  unsigned idle_ = 0;
  bool stopping_ = false;
  std::list<std::thread> threads_;
  std::vector<std::thread> finished_;
};

// Names the calling thread as the system shows it (at most 15 bytes are kept).
void set_thread_name(const std::string& name);

}  // namespace corvane::native::runtime
