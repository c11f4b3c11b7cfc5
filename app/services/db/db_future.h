#pragma once

#include <QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/services/db/global_db.h"

namespace corvane::app::db {

// The shared future of an opened database: completed once, with the database or with the error
// of its open, and awaited by any number of callers.
class DbFuture {
  struct State {
    bool done = false;
    DatabasePtr value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiting;
  };

 public:
  // An unset future; awaiting it is a programming error.
  DbFuture() = default;

  static DbFuture pending() { return DbFuture(std::make_shared<State>()); }
  static DbFuture ready(DatabasePtr db) {
    DbFuture f = pending();
    f.complete(std::move(db));
    return f;
  }

  bool isSet() const { return state_ != nullptr; }
  bool isDone() const { return state_ && state_->done; }

  void complete(DatabasePtr db) { finish(std::move(db), nullptr); }
  void fail(std::exception_ptr error) { finish(nullptr, std::move(error)); }

  // The opened database; throws the open's error, or std::logic_error for an unset future.
  QCoro::Task<DatabasePtr> get() const {
    if (!state_) throw std::logic_error("The database is used before it was opened");
    auto state = state_;
    if (!state->done) {
      Waiter waiter{state.get()};
      co_await waiter;
    }
    if (state->error) std::rethrow_exception(state->error);
    // A copy: co_return of a named non-local value moves from it.
    co_return DatabasePtr(state->value);
  }

  bool operator==(const DbFuture& other) const { return state_ == other.state_; }

 private:
  explicit DbFuture(std::shared_ptr<State> state) : state_(std::move(state)) {}

  struct Waiter {
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };

  void finish(DatabasePtr db, std::exception_ptr error) {
    if (!state_ || state_->done) return;
    state_->done = true;
    state_->value = std::move(db);
    state_->error = std::move(error);
    auto waiting = std::move(state_->waiting);
    for (auto handle : waiting) handle.resume();
  }

  std::shared_ptr<State> state_;
};

}  // namespace corvane::app::db
