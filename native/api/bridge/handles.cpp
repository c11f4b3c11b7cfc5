/*
 * Grants read-write locks in arrival order and takes the locks of one call in a single global
 * order. A call's entries are sorted and merged, locked one by one, and then owned by a `LockSet`
 * that releases them. Unlocking hands the lock directly to waiters, so a woken waiter already
 * holds it.
 */
#include "native/api/bridge/handles.h"

#include <algorithm>
#include <atomic>

namespace corvane::native::bridge {

void RwLock::lock(bool exclusive) {
  std::unique_lock lock(mutex_);
  // With one reader inside and a writer queued, a second reader is compatible but still waits,
  // because the queue is not empty.
  if (queue_.empty() && compatible(exclusive)) {
    take(exclusive);
    return;
  }
  bool granted = false;
  queue_.push_back(Waiter{exclusive, &granted, {}});
  granted_.wait(lock, [&] { return granted; });
}

void RwLock::unlock(bool exclusive) {
  std::vector<std::move_only_function<void()>> wakes;
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (exclusive) {
      writer_ = false;
    } else {
      --readers_;
    }
    // Grant waiters in arrival order: one writer, or every reader up to the next writer.
    while (!queue_.empty() && compatible(queue_.front().exclusive)) {
      // If reader, reader, writer, reader are queued when a writer leaves, both first readers are
      // granted; `readers_` is then 2, so the writer stops the loop.
      Waiter w = std::move(queue_.front());
      queue_.pop_front();
      take(w.exclusive);
      if (w.granted) {
        *w.granted = true;
        notify = true;
      } else {
        wakes.push_back(std::move(w.wake));
      }
      if (w.exclusive) break;
    }
  }
  if (notify) granted_.notify_all();
  // Resumptions run after the mutex is released, so they never run under this lock's own mutex.
  for (auto& wake : wakes) wake();
}

std::uint64_t next_lock_order() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1);
}

void missing_handle(const char* type, std::uint64_t key) {
  runtime::fatal(std::string("called a handle operation on a missing value: no ") + type +
                 " handle has the key " + std::to_string(key));
}

void LockSet::unlock() {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) it->lock->unlock(it->exclusive);
  held_.clear();
}

std::vector<LockEntry> lock_order(std::vector<LockEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LockEntry& a, const LockEntry& b) { return a.order < b.order; });
  std::vector<LockEntry> out;
  for (const auto& e : entries) {
    if (!out.empty() && out.back().order == e.order) {
      // Shared uses with orders 3, 7, 7 leave one entry for 7. With an exclusive use among them,
      // the call would wait for itself.
      if (out.back().exclusive || e.exclusive) {
        runtime::fatal("a handle is used twice in one call, and one use is exclusive");
      }
      continue;
    }
    out.push_back(e);
  }
  return out;
}

LockSet lock_for_call(std::vector<LockEntry> entries) {
  entries = lock_order(std::move(entries));
  runtime::ensure_thread_may_block();
  for (const auto& e : entries) e.lock->lock(e.exclusive);
  return LockSet(std::move(entries));
}

asio::awaitable<LockSet> lock_for_call_async(std::vector<LockEntry> entries) {
  entries = lock_order(std::move(entries));
  for (const auto& e : entries) {
    // Named awaitables throughout: temporaries with destructors inside a co_await expression
    // are not safe with this compiler.
    auto locking = e.lock->async_lock(e.exclusive, asio::use_awaitable);
    // Locks taken in earlier rounds stay held during this wait.
    co_await std::move(locking);
  }
  co_return LockSet(std::move(entries));
}

}  // namespace corvane::native::bridge
