#pragma once

// Small building blocks for work on the UI thread's event loop: a future that any number of
// callers can await (optionally with a time limit), and a serial chain that runs queued actions
// strictly one after another.

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::app::plugins {

// Waiting for a result took longer than its limit. The work itself goes on.
class TimeoutException : public std::runtime_error {
 public:
  explicit TimeoutException(std::chrono::milliseconds limit)
      : std::runtime_error(describe(limit)), limit_(limit) {}
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  static std::string describe(std::chrono::milliseconds limit) {
    return "TimeoutException after " + std::to_string(limit.count()) + " ms: Future not completed";
  }
  std::chrono::milliseconds limit_;
};

namespace detail {
struct Unit {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;
}  // namespace detail

// A result completed once, with a value or an error, and awaited by any number of callers.
// Completion resumes the waiting callers at once, in the order they started waiting.
template <class T>
class SharedFuture {
  using Value = detail::Stored<T>;
  struct State {
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::vector<std::function<void()>> callbacks;
  };

 public:
  SharedFuture() : state_(std::make_shared<State>()) {}

  static SharedFuture pending() { return SharedFuture(); }
  static SharedFuture completed() requires std::is_void_v<T> {
    SharedFuture f;
    f.complete();
    return f;
  }
  // Runs the task (it starts at once) and completes with its outcome.
  static SharedFuture start(QCoro::Task<T> task) {
    SharedFuture f;
    auto driver = drive(std::move(task), f);
    (void)driver;  // left to finish on its own
    return f;
  }

  bool isDone() const { return state_->done; }
  bool operator==(const SharedFuture& other) const { return state_ == other.state_; }

  void complete() requires std::is_void_v<T> { finish(Value{}, nullptr); }
  // In place, so that completing a future of an optional with none stores that none.
  void complete(Value value) requires(!std::is_void_v<T>) {
    finish(std::optional<Value>(std::in_place, std::move(value)), nullptr);
  }
  void fail(std::exception_ptr error) { finish(std::nullopt, std::move(error)); }

  // Runs `callback` once the future is done (at once when it is).
  void onDone(std::function<void()> callback) const {
    if (state_->done) {
      callback();
    } else {
      state_->callbacks.push_back(std::move(callback));
    }
  }

  // The value, or the error rethrown.
  QCoro::Task<T> get() const {
    auto state = state_;
    if (!state->done) {
      Wait wait{state, std::nullopt};
      co_await wait;
    }
    co_return take(*state);
  }

  // As `get`, but gives up with a TimeoutException after `limit`; the future is not affected.
  QCoro::Task<T> getFor(std::chrono::milliseconds limit) const {
    auto state = state_;
    if (!state->done) {
      Wait wait{state, limit};
      co_await wait;
      if (!state->done) throw TimeoutException(limit);
    }
    co_return take(*state);
  }

 private:
  static T take(const State& state) {
    if (state.error) std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>) return T(*state.value);
  }

  struct Wait {
    std::shared_ptr<State> state;
    std::optional<std::chrono::milliseconds> limit;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) {
      auto resumed = std::make_shared<bool>(false);
      auto resume = [handle, resumed] {
        if (std::exchange(*resumed, true)) return;
        handle.resume();
      };
      state->callbacks.push_back(resume);
      if (limit) QTimer::singleShot(*limit, resume);
    }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<void> drive(QCoro::Task<T> task, SharedFuture target) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        target.complete();
      } else {
        T value = co_await task;
        target.complete(std::move(value));
      }
    } catch (...) {
      target.fail(std::current_exception());
    }
  }

  void finish(std::optional<Value> value, std::exception_ptr error) {
    auto state = state_;
    if (state->done) return;
    state->done = true;
    state->value = std::move(value);
    state->error = std::move(error);
    auto callbacks = std::move(state->callbacks);
    state->callbacks.clear();
    for (auto& callback : callbacks) callback();
  }

  std::shared_ptr<State> state_;
};

// Runs the task to its end without anyone awaiting it; its value and errors are dropped.
template <class T>
void startDetached(QCoro::Task<T> task) {
  auto future = SharedFuture<T>::start(std::move(task));
  (void)future;
}

// Awaits the task for at most `limit`; a late result is dropped, the work is not cancelled.
template <class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  auto future = SharedFuture<T>::start(std::move(task));
  auto waiting = future.getFor(limit);
  if constexpr (std::is_void_v<T>) {
    co_await waiting;
  } else {
    co_return co_await waiting;
  }
}

// Queued actions run one at a time in the order they were queued, each starting when the one
// before has finished, whether it succeeded or failed. Each caller gets its own action's result.
class SerialChain {
 public:
  template <class T>
  QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> action) {
    auto result = SharedFuture<T>::pending();
    tail_ = SharedFuture<void>::start(runAfter<T>(tail_, std::move(action), result));
    auto waiting = result.get();
    if constexpr (std::is_void_v<T>) {
      co_await waiting;
    } else {
      co_return co_await waiting;
    }
  }

  // Queues the action without anyone waiting for it.
  void enqueueDetached(std::function<QCoro::Task<void>()> action) {
    tail_ = SharedFuture<void>::start(
        runAfter<void>(tail_, std::move(action), SharedFuture<void>::pending()));
  }

  // Completes once everything queued so far has run.
  QCoro::Task<void> drain() const {
    auto tail = tail_;
    auto waiting = tail.get();
    co_await waiting;
  }

 private:
  template <class T>
  static QCoro::Task<void> runAfter(SharedFuture<void> previous,
                                    std::function<QCoro::Task<T>()> action,
                                    SharedFuture<T> result) {
    try {
      auto before = previous.get();
      co_await before;
    } catch (...) {
      // The action before has failed: its own caller has its error, this one runs regardless.
    }
    try {
      auto step = action();
      if constexpr (std::is_void_v<T>) {
        co_await step;
        result.complete();
      } else {
        T value = co_await step;
        result.complete(std::move(value));
      }
    } catch (...) {
      result.fail(std::current_exception());
    }
  }

  SharedFuture<void> tail_ = SharedFuture<void>::completed();
};

}  // namespace corvane::app::plugins
