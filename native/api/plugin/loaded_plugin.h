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
//
// Work gets the adapter, or null once the plug-in was retired.
class LoadedPlugin : public std::enable_shared_from_this<LoadedPlugin> {
 public:
  using Work = std::move_only_function<void(PluginAdapter*)>;

  explicit LoadedPlugin(std::unique_ptr<PluginAdapter> adapter);
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // Runs `work` on the calling thread once every earlier piece of work is done. Blocking.
  template <typename F>
  decltype(auto) with_turn(F&& work) {
    wait_for_turn();
    InTurn in_turn(this);
    return std::forward<F>(work)(adapter_.get());
  }

  // Queues `work` to run on one of `runtime`'s blocking threads when its turn comes; returns at
  // once. `work` must not throw.
  void submit(runtime::BridgeRuntime& runtime, Work work);

  // Ends the adapter (its instance and engine objects) once the work running now is done, ahead
  // of the work still waiting, which then finds none. The caller waits for that, so whatever
  // the plug-in held is gone when this returns; only where waiting is not allowed (an
  // asynchronous worker, or inside this plug-in's own work) the adapter goes at the end of the
  // running work instead.
  void retire();

 private:
  struct Waiter {
    Work work;  // queued work and where it runs, or
    runtime::BridgeRuntime* runtime = nullptr;
    std::condition_variable* woken = nullptr;  // a caller waiting on its own thread
    bool* granted = nullptr;
  };

  // Holds the turn for as long as it lives, and marks the thread as inside this plug-in's work.
  class InTurn {
   public:
    explicit InTurn(LoadedPlugin* plugin);
    ~InTurn();
    InTurn(const InTurn&) = delete;
    InTurn& operator=(const InTurn&) = delete;

   private:
    LoadedPlugin* plugin_;
    const LoadedPlugin* previous_;
  };

  void wait_for_turn(bool ahead = false);
  void pass_turn();
  void run_queued(runtime::BridgeRuntime& runtime, Work work);

  std::unique_ptr<PluginAdapter> adapter_;
  std::mutex mutex_;
  std::deque<Waiter> waiters_;
  bool busy_ = false;
  bool retired_ = false;
};

}  // namespace corvane::native::plugin
