#pragma once

// Native objects the app holds by reference. Each lives in a handle object (the object behind
// a fair read-write lock, plus its lock order number) registered under a key in its type's
// table, with the number of references the app holds. A call that receives a handle borrows
// one of those references and gives it back when it no longer needs the object.

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "native/api/runtime/fatal.h"
#include "native/api/runtime/runtime.h"

namespace corvane::native::bridge {

// A read-write lock whose waiters are served in arrival order; the same lock can be waited for
// blocking (a thread) or asynchronously (a task on the runtime, which gives up its thread
// while it waits). A request that finds others waiting queues behind them, so a writer is not
// starved by a stream of readers.
class RwLock {
 public:
  RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  // Blocking; never on a runtime worker thread.
  void lock(bool exclusive);
  void unlock(bool exclusive);

  template <class Token>
  auto async_lock(bool exclusive, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this, exclusive](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          std::unique_lock lock(mutex_);
          if (queue_.empty() && compatible(exclusive)) {
            take(exclusive);
            lock.unlock();
            asio::post(executor, std::move(handler));
            return;
          }
          queue_.push_back(Waiter{exclusive, nullptr, [h = std::move(handler), executor]() mutable {
                                    asio::post(executor, std::move(h));
                                  }});
        },
        token);
  }

 private:
  struct Waiter {
    bool exclusive;
    bool* granted;                         // a blocking waiter's flag
    std::move_only_function<void()> wake;  // an asynchronous waiter's resumption
  };
  bool compatible(bool exclusive) const { return exclusive ? !writer_ && readers_ == 0 : !writer_; }
  void take(bool exclusive) {
    if (exclusive) {
      writer_ = true;
    } else {
      ++readers_;
    }
  }

  std::mutex mutex_;
  std::condition_variable granted_;
  int readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> queue_;
};

// One number per handle object, from one counter shared by all types: locks are always taken
// in ascending order of it, so calls never wait for each other in a circle.
std::uint64_t next_lock_order();

template <class T>
struct HandleObject {
  HandleObject(T o, std::uint64_t order) : object(std::move(o)), lock_order(order) {}
  T object;
  RwLock lock;
  std::uint64_t lock_order;
};

template <class T>
class HandleTable;

// A handle argument of a call: a reference to the object and the one count the app handed
// over with the call, given back when this goes away.
template <class T>
class Borrowed {
 public:
  Borrowed() = default;
  Borrowed(HandleTable<T>* table, std::uint64_t key, std::shared_ptr<HandleObject<T>> object)
      : table_(table), key_(key), object_(std::move(object)) {}
  Borrowed(Borrowed&& other) noexcept
      : table_(std::exchange(other.table_, nullptr)),
        key_(other.key_),
        object_(std::move(other.object_)) {}
  Borrowed& operator=(Borrowed&& other) noexcept {
    if (this != &other) {
      reset();
      table_ = std::exchange(other.table_, nullptr);
      key_ = other.key_;
      object_ = std::move(other.object_);
    }
    return *this;
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  ~Borrowed() { reset(); }

  // Gives the count back, then drops the reference.
  void reset() {
    if (auto* table = std::exchange(table_, nullptr)) table->release(key_);
    object_.reset();
  }

  T& object() const { return object_->object; }
  HandleObject<T>& handle() const { return *object_; }
  std::uint64_t key() const { return key_; }

 private:
  HandleTable<T>* table_ = nullptr;
  std::uint64_t key_ = 0;
  std::shared_ptr<HandleObject<T>> object_;
};

[[noreturn]] void missing_handle(const char* type, std::uint64_t key);

template <class T>
class HandleTable {
 public:
  // Keys run from 1 to this value and then start again at 1.
  static constexpr std::uint64_t kLastKey = 2147483600;

  explicit HandleTable(const char* type) : type_(type) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Registers the object under a fresh key with one count, which the app then owns.
  std::uint64_t register_object(T object) {
    auto handle = std::make_shared<HandleObject<T>>(std::move(object), next_lock_order());
    std::unique_lock lock(mutex_);
    const std::uint64_t key = next_key_;
    next_key_ = key >= kLastKey ? 1 : key + 1;
    if (!entries_.emplace(key, Entry{std::move(handle), 1}).second) {
      runtime::fatal("assertion failed: the handle key " + std::to_string(key) + " of " + type_ +
                     " was still in use when it was issued again");
    }
    return key;
  }

  void retain(std::uint64_t key) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) missing_handle(type_, key);
    ++it->second.count;
  }

  void release(std::uint64_t key) {
    std::shared_ptr<HandleObject<T>> dropped;
    {
      std::unique_lock lock(mutex_);
      auto it = entries_.find(key);
      if (it == entries_.end()) missing_handle(type_, key);
      if (--it->second.count == 0) {
        dropped = std::move(it->second.object);
        entries_.erase(it);
      }
    }
    // The object goes outside the table's lock, and only if no call still uses it.
  }

  // A call's handle argument, holding the count the app handed over.
  Borrowed<T> decode_borrowed(std::uint64_t key) {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) missing_handle(type_, key);
    return Borrowed<T>(this, key, it->second.object);
  }

  // The object itself, moved out of a handle whose one count the app handed over; the key is
  // gone afterwards.
  T take_over(std::uint64_t key) {
    std::shared_ptr<HandleObject<T>> mine;
    {
      std::shared_lock lock(mutex_);
      auto it = entries_.find(key);
      if (it == entries_.end()) missing_handle(type_, key);
      mine = it->second.object;
    }
    std::unique_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) missing_handle(type_, key);
    if (it->second.count != 1) {
      runtime::fatal(std::string("failed to take over the ") + type_ + " handle " +
                     std::to_string(key) + ": it is shared (count " +
                     std::to_string(it->second.count) + ")");
    }
    entries_.erase(it);
    if (mine.use_count() != 1) missing_handle(type_, key);
    return std::move(mine->object);
  }

  // A copy of the object of a handle sent inside a value; the count that came with it is
  // given back at once.
  T copy_object(std::uint64_t key) {
    Borrowed<T> b = decode_borrowed(key);
    runtime::ensure_thread_may_block();
    b.handle().lock.lock(false);
    T copy = b.object();
    b.handle().lock.unlock(false);
    return copy;
  }

  // The count of an entry, or -1 when the key is not in the table.
  std::int32_t count(std::uint64_t key) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(key);
    return it == entries_.end() ? -1 : it->second.count;
  }

  // Lets a test start the key counter near its end.
  void set_next_key(std::uint64_t key) {
    std::unique_lock lock(mutex_);
    next_key_ = key;
  }

 private:
  struct Entry {
    std::shared_ptr<HandleObject<T>> object;
    std::int32_t count;
  };
  const char* type_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_key_ = 1;
};

// The locks one call takes: one entry per handle argument.
struct LockEntry {
  std::uint64_t order;
  RwLock* lock;
  bool exclusive;
};

template <class T>
LockEntry lock_entry(const Borrowed<T>& handle, bool exclusive) {
  return {handle.handle().lock_order, &handle.handle().lock, exclusive};
}

// Held locks, released together.
class LockSet {
 public:
  explicit LockSet(std::vector<LockEntry> held) : held_(std::move(held)) {}
  LockSet(LockSet&& other) noexcept : held_(std::move(other.held_)) { other.held_.clear(); }
  LockSet& operator=(LockSet&&) = delete;
  LockSet(const LockSet&) = delete;
  ~LockSet() { unlock(); }
  void unlock();

 private:
  std::vector<LockEntry> held_;
};

// Sorts the entries into lock order and refuses one object used twice with an exclusive use;
// an object passed twice for shared use is locked once.
std::vector<LockEntry> lock_order(std::vector<LockEntry> entries);

// Takes the locks in lock order, waiting on the calling thread (a now call or a pool job).
LockSet lock_for_call(std::vector<LockEntry> entries);

// Takes the locks in lock order, waiting without holding a runtime thread (a task).
asio::awaitable<LockSet> lock_for_call_async(std::vector<LockEntry> entries);

}  // namespace corvane::native::bridge
