#pragma once

// Where the bodies of bridge calls run: tasks on the asynchronous runtime, jobs on the
// blocking pool.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::native::bridge {

// Makes sure the process-wide runtime exists; both entry points call it first.
void ensure_runtime();

// Runs a task on the runtime, detached: nothing waits for it and nothing cancels it.
void spawn_task(asio::awaitable<void> task);

// Queues a job on the blocking pool, behind the jobs queued before it.
void queue_job(std::move_only_function<void()> job);

// Runs blocking work on the runtime's blocking threads and resumes the task with its result.
asio::awaitable<void> run_blocking(std::move_only_function<void()> work);

// Runs `f` on a blocking thread and gives its result to the waiting task.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(F f) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    auto running = run_blocking([&f] { f(); });
    co_await std::move(running);
  } else {
    std::optional<R> out;
    auto running = run_blocking([&] { out.emplace(f()); });
    co_await std::move(running);
    co_return std::move(*out);
  }
}

// An id the entry point does not serve: the caller is a broken or mismatched peer.
[[noreturn]] void unserved_function(std::int32_t id);

}  // namespace corvane::native::bridge
