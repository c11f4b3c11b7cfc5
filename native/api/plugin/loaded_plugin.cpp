/*
 * Hands one adapter from one piece of work to the next. busy_ marks the turn as taken, and
 * pass_turn() gives it straight to the first waiter without clearing busy_, so a newcomer cannot
 * slip in between. The adapter is removed only by the turn's holder or while nobody holds the
 * turn, which lets running work use it without the mutex.
 */
#include "native/api/plugin/loaded_plugin.h"

#include <utility>

namespace corvane::native::plugin {

namespace {
// The plug-in whose work the calling thread is running, if any.
thread_local const LoadedPlugin* working_for = nullptr;
}  // namespace

LoadedPlugin::LoadedPlugin(std::unique_ptr<PluginAdapter> adapter) : adapter_(std::move(adapter)) {}

// The earlier marker is saved so that work of one plug-in nested inside another's restores it
// afterwards.
LoadedPlugin::InTurn::InTurn(LoadedPlugin* plugin)
    : plugin_(plugin), previous_(std::exchange(working_for, plugin)) {}

LoadedPlugin::InTurn::~InTurn() {
  working_for = previous_;
  plugin_->pass_turn();
}

void LoadedPlugin::wait_for_turn(bool ahead) {
  runtime::ensure_thread_may_block();
  std::unique_lock lock(mutex_);
  if (!busy_) {
    busy_ = true;
    return;
  }
  // Lives on this thread's stack; the queue holds only pointers to it, valid because this function
  // stays until granted is set.
  std::condition_variable woken;
  bool granted = false;
  Waiter waiter{nullptr, nullptr, &woken, &granted};
  if (ahead) {
    waiters_.push_front(std::move(waiter));
  } else {
    waiters_.push_back(std::move(waiter));
  }
  woken.wait(lock, [&] { return granted; });
}

void LoadedPlugin::submit(runtime::BridgeRuntime& runtime, Work work) {
  {
    std::lock_guard lock(mutex_);
    if (busy_) {
      // Only the runtime's address is queued, so the runtime must still exist when the turn comes.
      waiters_.push_back(Waiter{std::move(work), &runtime, nullptr, nullptr});
      return;
    }
    busy_ = true;
  }
  run_queued(runtime, std::move(work));
}

void LoadedPlugin::run_queued(runtime::BridgeRuntime& runtime, Work work) {
  // The captured shared pointer keeps this object alive until the work has run and the turn is
  // passed.
  runtime.spawn_blocking([self = shared_from_this(), work = std::move(work)]() mutable {
    InTurn in_turn(self.get());
    work(self->adapter_.get());
    // Frees what the work captured while the turn is still held.
    work = nullptr;
  });
}

void LoadedPlugin::retire() {
  // Waiting inside this plug-in's own work would wait for itself.
  if (working_for == this || runtime::on_async_worker_thread()) {
    std::unique_ptr<PluginAdapter> gone;
    {
      std::lock_guard lock(mutex_);
      retired_ = true;
      if (busy_) return;  // the running work's end takes the adapter with it
      // Moved out under the lock but destroyed after it is released.
      gone = std::move(adapter_);
    }
    return;
  }
  wait_for_turn(/*ahead=*/true);
  std::unique_ptr<PluginAdapter> gone;
  {
    std::lock_guard lock(mutex_);
    retired_ = true;
    gone = std::move(adapter_);
  }
  gone.reset();
  pass_turn();
}

void LoadedPlugin::pass_turn() {
  std::unique_ptr<PluginAdapter> gone;
  Waiter next;
  {
    std::lock_guard lock(mutex_);
    // Work that is granted the turn after this finds a null adapter.
    if (retired_) gone = std::move(adapter_);
    if (waiters_.empty()) {
      busy_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
    if (next.granted) {
      // Woken under the lock: the waiter cannot leave (and take its stack) before that.
      *next.granted = true;
      next.woken->notify_one();
      return;
    }
  }
  // Started after the lock is released; busy_ is still true on behalf of this work.
  run_queued(*next.runtime, std::move(next.work));
}

}  // namespace corvane::native::plugin
