#pragma once

// A holder of one immutable state value that publishes each new state to its listeners on the
// event loop. With `DropEqual`, a state equal to the current one is not published.

#include <concepts>
#include <functional>
#include <utility>

#include "app/plugins/utils/async_utils.h"

namespace corvane::app::plugins {

template <class S, bool DropEqual = true>
class StateHolder {
 public:
  explicit StateHolder(S initial) : state_(std::move(initial)) {}
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;
  virtual ~StateHolder() = default;

  const S& state() const { return state_; }
  bool isClosed() const { return closed_; }
  // New states from now on, delivered on the event loop in order.
  Subscription listen(std::function<void(const S&)> onState) {
    return states_.listen(std::move(onState));
  }
  virtual void close() { closed_ = true; }

 protected:
  void publish(S next) {
    if (closed_) return;
    if constexpr (DropEqual) {
      if (next == state_) return;
    }
    state_ = std::move(next);
    states_.add(state_);
  }

 private:
  S state_;
  bool closed_ = false;
  Broadcast<S> states_;
};

}  // namespace corvane::app::plugins
