#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "native/api/plugin/plugin_adapter.h"
#include "native/api/runtime/runtime.h"

namespace corvane::native::plugin {

// One loaded plug-in: its adapter and the first-come-first-served turn that gives one piece of
// work at a time the adapter to itself. Work waiting for its turn holds no thread: queued
// work gets a blocking thread only once its turn has come, and a caller that waits does so on
// its own thread. So a plug-in that is slow to answer never starves the others of threads.
class LoadedPlugin : public std::enable_shared_from_this<LoadedPlugin> {
 public:
  using Work = std::move_only_function<void(PluginAdapter&)>;

  explicit LoadedPlugin(std::unique_ptr<PluginAdapter> adapter);
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // Runs `work` on the calling thread once every earlier piece of work is done. Blocking.
  template <typename F>
  decltype(auto) with_turn(F&& work) {
    wait_for_turn();
    struct Release {
      LoadedPlugin* self;
      ~Release() { self->pass_turn(); }
    } release{this};
    return std::forward<F>(work)(*adapter_);
  }

  // Queues `work` to run on one of `runtime`'s blocking threads when its turn comes; returns at
  // once. `work` must not throw.
  void submit(runtime::BridgeRuntime& runtime, Work work);

 private:
  struct Waiter {
    Work work;  // queued work and where it runs, or
    runtime::BridgeRuntime* runtime = nullptr;
    std::condition_variable* woken = nullptr;  // a caller waiting on its own thread
    bool* granted = nullptr;
  };

  void wait_for_turn();
  void pass_turn();
  void run_queued(runtime::BridgeRuntime& runtime, Work work);

  std::unique_ptr<PluginAdapter> adapter_;
  std::mutex mutex_;
  std::deque<Waiter> waiters_;
  bool busy_ = false;
};

}  // namespace corvane::native::plugin
