#pragma once

#include <QCoroTask>
#include <QObject>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

namespace corvane::app::backup {

// Runs actions one after the other, in the order they were handed over; each starts once the
// previous one has finished, whether it succeeded or failed, and its error reaches only its own
// caller.
class SerialExecutor {
 public:
  SerialExecutor() : state_(std::make_shared<State>()) {}

  // g++ 12 destroys a temporary made to convert a coroutine's argument twice, so the public entry
  // is a plain function and the coroutine gets its argument in its own type.
  template <class T, class F>
  QCoro::Task<T> run(F action) {
    return runAction<T>(state_, std::function<QCoro::Task<T>()>(std::move(action)));
  }

 private:
  struct State;

  template <class T>
  static QCoro::Task<T> runAction(std::shared_ptr<State> state,
                                  std::function<QCoro::Task<T>()> action) {
    Turn turn{state.get()};
    co_await turn;
    Release release{state};
    if constexpr (std::is_void_v<T>) {
      auto task = action();
      co_await std::move(task);
    } else {
      auto task = action();
      co_return co_await std::move(task);
    }
  }

  struct State {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;
    QObject context;
  };
  struct Turn {
    State* state;
    bool await_ready() {
      if (state->busy) return false;
      state->busy = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };
  // Hands the turn to the next waiting action from the event loop, so long chains do not grow
  // the stack.
  struct Release {
    std::shared_ptr<State> state;
    ~Release() {
      if (state->waiting.empty()) {
        state->busy = false;
        return;
      }
      auto next = state->waiting.front();
      state->waiting.pop_front();
      QMetaObject::invokeMethod(
          &state->context, [next] { next.resume(); }, Qt::QueuedConnection);
    }
  };

  std::shared_ptr<State> state_;
};

}  // namespace corvane::app::backup
