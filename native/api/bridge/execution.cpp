/*
 * Moves the work of bridge calls onto the process-wide runtime. Tasks start detached on its
 * io_context, and jobs go to its queue. Blocking work is carried to a blocking thread while the
 * awaiting task is suspended, and the task is then posted back to its own executor.
 */
#include "native/api/bridge/execution.h"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <string>

#include "native/api/runtime/fatal.h"
#include "native/api/runtime/runtime.h"

namespace corvane::native::bridge {

void ensure_runtime() { runtime::force_bridge_runtime(); }

void spawn_task(asio::awaitable<void> task) {
  asio::co_spawn(runtime::force_bridge_runtime().io_context(), std::move(task),
                 [](std::exception_ptr failure) {
                   // A null pointer means the task ended normally. An exception has no waiting
                   // caller to reach, so it ends in `fatal`.
                   if (!failure) return;
                   try {
                     std::rethrow_exception(failure);
                   } catch (const std::exception& e) {
                     runtime::fatal(std::string("a bridge task failed: ") + e.what());
                   } catch (...) {
                     runtime::fatal("a bridge task failed");
                   }
                 });
}

void queue_job(std::move_only_function<void()> job) {
  runtime::force_bridge_runtime().queue_job(std::move(job));
}

asio::awaitable<void> run_blocking(std::move_only_function<void()> work) {
  auto running = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&work](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        runtime::force_bridge_runtime().spawn_blocking(
            [work = std::move(work), handler = std::move(handler), executor]() mutable {
              work();
              // Posting the handler, rather than calling it here, resumes the task on its executor
              // instead of on the blocking thread.
              asio::post(executor, std::move(handler));
            });
      },
      asio::use_awaitable);
  co_await std::move(running);
}

void unserved_function(std::int32_t id) {
  runtime::fatal("internal error: entered unreachable code: function id " + std::to_string(id));
}

}  // namespace corvane::native::bridge
