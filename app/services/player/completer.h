#pragma once

#include <QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::app::player {

// The value of a completer that carries none.
struct Done {};

// A one-shot result that any number of coroutines can wait for; completed or failed once, from
// the UI thread.
template <class T = Done>
class Completer {
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiting;
  };

 public:
  Completer() : state_(std::make_shared<State>()) {}

  bool isCompleted() const { return state_->done; }
  // Copies share one result; this tells which.
  const void* identity() const { return state_.get(); }

  void complete(T value = T{}) {
    if (state_->done) return;
    state_->value = std::move(value);
    finish();
  }
  void fail(std::exception_ptr error) {
    if (state_->done) return;
    state_->error = std::move(error);
    finish();
  }

  QCoro::Task<T> future() const {
    auto state = state_;
    if (!state->done) {
      Waiter waiter{state.get()};
      co_await waiter;
    }
    if (state->error) std::rethrow_exception(state->error);
    co_return T(*state->value);
  }

 private:
  struct Waiter {
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiting.push_back(h); }
    void await_resume() const noexcept {}
  };

  void finish() {
    auto state = state_;  // a resumed waiter may drop the last other reference
    state->done = true;
    auto waiting = std::move(state->waiting);
    for (auto h : waiting) h.resume();
  }

  std::shared_ptr<State> state_;
};

}  // namespace corvane::app::player
