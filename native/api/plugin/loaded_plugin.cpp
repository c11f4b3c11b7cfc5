#include "native/api/plugin/loaded_plugin.h"

#include <utility>

namespace corvane::native::plugin {

LoadedPlugin::LoadedPlugin(std::unique_ptr<PluginAdapter> adapter) : adapter_(std::move(adapter)) {}

void LoadedPlugin::wait_for_turn() {
  runtime::ensure_thread_may_block();
  std::unique_lock lock(mutex_);
  if (!busy_) {
    busy_ = true;
    return;
  }
  std::condition_variable woken;
  bool granted = false;
  waiters_.push_back(Waiter{nullptr, nullptr, &woken, &granted});
  woken.wait(lock, [&] { return granted; });
}

void LoadedPlugin::submit(runtime::BridgeRuntime& runtime, Work work) {
  {
    std::lock_guard lock(mutex_);
    if (busy_) {
      waiters_.push_back(Waiter{std::move(work), &runtime, nullptr, nullptr});
      return;
    }
    busy_ = true;
  }
  run_queued(runtime, std::move(work));
}

void LoadedPlugin::run_queued(runtime::BridgeRuntime& runtime, Work work) {
  runtime.spawn_blocking([self = shared_from_this(), work = std::move(work)]() mutable {
    work(*self->adapter_);
    work = nullptr;
    self->pass_turn();
  });
}

void LoadedPlugin::pass_turn() {
  Waiter next;
  {
    std::lock_guard lock(mutex_);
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
  run_queued(*next.runtime, std::move(next.work));
}

}  // namespace corvane::native::plugin
