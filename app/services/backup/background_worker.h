#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane::app::backup {

// Runs `fn` on a short-lived background worker and completes, on the caller's thread, with its
// result or its error. `fn` must own everything it touches: it shares no memory with the UI
// thread besides immutable values.
template <class F>
QCoro::Task<std::invoke_result_t<F&>> runInBackground(F fn) {
  using R = std::invoke_result_t<F&>;
  struct State {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>();
  QFuture<void> done = QtConcurrent::run([state, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        state->value.emplace(fn());
      }
    } catch (...) {
      state->error = std::current_exception();
    }
  });
  co_await done;
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
}

}  // namespace corvane::app::backup
