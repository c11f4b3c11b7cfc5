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
  Settled<T> settled;
  try {
    auto task = start();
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

}  // namespace corvane::app
