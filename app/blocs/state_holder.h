#pragma once

#include <functional>
#include <utility>

#include "app/services/player/value_stream.h"

namespace corvane::app::blocs {

using player::Subscription;

// Holds the current state of a screen-facing object and hands out each new state once: a state
// equal to the current one is not published again.
template <class S>
class StateHolder {
 public:
  explicit StateHolder(S initial) : state_(std::move(initial)) {}
  virtual ~StateHolder() = default;

  const S& state() const { return state_.value(); }
  // The current state first, then every change.
  Subscription listen(std::function<void(const S&)> fn) const {
    return state_.listen(std::move(fn));
  }
  bool isClosed() const { return state_.isClosed(); }
  virtual void close() { state_.close(); }

 protected:
  void emit(S next) {
    if (state_.isClosed() || next == state_.value()) return;
    state_.add(std::move(next));
  }

 private:
  player::ValueStream<S> state_;
};

}  // namespace corvane::app::blocs
