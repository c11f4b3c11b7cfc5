#pragma once

// Where the bodies of bridge calls run: tasks on the asynchronous runtime, jobs on the
// blocking pool.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>

namespace corvane::native::bridge {

// Makes sure the process-wide runtime exists; both entry points call it first.
void ensure_runtime();

// Runs a task on the runtime, detached: nothing waits for it and nothing cancels it.
void spawn_task(asio::awaitable<void> task);

// Queues a job on the blocking pool, behind the jobs queued before it.
void queue_job(std::move_only_function<void()> job);

// Runs blocking work on the runtime's blocking threads and resumes the task with its result.
asio::awaitable<void> run_blocking(std::move_only_function<void()> work);

// An id the entry point does not serve: the caller is a broken or mismatched peer.
[[noreturn]] void unserved_function(std::int32_t id);

}  // namespace corvane::native::bridge
