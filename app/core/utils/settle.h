#pragma once

// Waits for a coroutine and hands back how it ended, its value or the exception it threw, so that
// the caller can react to a failure with further co_awaits (not allowed inside a catch handler)
// and without a try block of its own around every step.

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/core/log/named_log.h"

namespace corvane::app {

// The exception inside `error` when it is an E, else null; it lives as long as `error`.
template <class E>
const E* exceptionAs(const std::exception_ptr& error) {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    return &e;
  } catch (...) {
    return nullptr;  // another kind: the caller's test is simply false
  }
}

template <class T>
struct Settled {
  // Set when the task returned.
  std::optional<T> value;
  // Set when it threw.
  std::exception_ptr error;

  bool failed() const { return static_cast<bool>(error); }
  // The error's text as users see it; empty when the task returned.
  QString errorText() const { return log::describeError(error); }
  template <class E>
  const E* errorAs() const {
    return exceptionAs<E>(error);
  }
};

template <>
struct Settled<void> {
  std::exception_ptr error;

  bool failed() const { return static_cast<bool>(error); }
  QString errorText() const { return log::describeError(error); }
  template <class E>
  const E* errorAs() const {
    return exceptionAs<E>(error);
  }
};

// How `fn` ended when called now, for plain code that hands an error on as a value (a worker
// thread's job, whose error the pool would otherwise wrap).
template <class F>
  requires std::is_invocable_v<F&>
Settled<std::invoke_result_t<F&>> settleCall(F&& fn) {
  using T = std::invoke_result_t<F&>;
  Settled<T> settled;
  try {
    if constexpr (std::is_void_v<T>) {
      fn();
    } else {
      settled.value.emplace(fn());
    }
  } catch (...) {
    settled.error = std::current_exception();
  }
  return settled;
}

template <class T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> task) {
  Settled<T> settled;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      settled.value.emplace(co_await task);
    }
  } catch (...) {
    settled.error = std::current_exception();
  }
  co_return settled;
}

// As above, for work whose very start may throw (a bridge call throws before it has a task when
// the native library is missing): `start` is called inside the guard.
template <class Start>
  requires std::is_invocable_v<Start&>
auto settle(Start start) -> QCoro::Task<Settled<typename std::invoke_result_t<Start&>::value_type>> {
  using T = typename std::invoke_result_t<Start&>::value_type;
  auto task = settleCall(start);
  if (task.failed()) {
    Settled<T> failed;
    failed.error = task.error;
    co_return failed;
  }
  auto settling = settle(std::move(*task.value));
  co_return co_await settling;
}

namespace detail {
template <class Work>
struct WorkValue {
  using type = typename std::invoke_result_t<Work&>::value_type;
};
template <class T>
struct WorkValue<QCoro::Task<T>> {
  using type = T;
};
template <class T>
using LoggedResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
}  // namespace detail

// Awaits `work` (a task, or a callable that starts one, as settle takes) for a caller whose only
// answer to a failure is a log line: the failure is logged under `name` as `what` and the error's
// text. Hands back whether it succeeded: true, or for a task with a value that value, else
// nothing. (For a task of bool, the optional's presence is the success, its value the answer.)
template <class Work>
auto logged(const char* name, QString what, Work work)
    -> QCoro::Task<detail::LoggedResult<typename detail::WorkValue<Work>::type>> {
  auto settling = settle(std::move(work));
  auto outcome = co_await settling;
  if (outcome.failed()) {
    log::error(name, what, outcome.error);
    co_return {};
  }
  if constexpr (std::is_void_v<typename detail::WorkValue<Work>::type>) {
    co_return true;
  } else {
    co_return std::move(outcome.value);
  }
}

}  // namespace corvane::app
