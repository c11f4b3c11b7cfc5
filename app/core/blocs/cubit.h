#pragma once

#include <QObject>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/core/streams/streams.h"

namespace corvane::app {

// The signal side of every state holder; templates cannot declare signals themselves.
class StateHolderBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool isClosed() const { return closed_; }
  // After this nothing is emitted any more.
  virtual void close() {
    if (closed_) return;
    closed_ = true;
    Q_EMIT closed();
  }

 Q_SIGNALS:
  // After every change of the state; read the new one with state().
  void stateChanged();
  void closed();

 private:
  bool closed_ = false;
};

// How a holder hands its states to the callbacks of listen(). Each holder chooses once, where it
// is declared, so that its listeners can rely on it; the stateChanged signal is emitted either
// way, at once, after every published state.
struct Publishing {
  // Whether listen() first calls back with the current state, inside the call.
  enum class Replay { currentFirst, newOnly };
  // Whether a state equal to the current one is dropped or published again.
  enum class EqualStates { drop, publish };

  Replay replay = Replay::currentFirst;
  Delivery delivery = Delivery::direct;
  EqualStates equal = EqualStates::drop;

  // The current state at once, then every change inside emitState().
  static constexpr Publishing currentThenChanges() { return {}; }
  // New states only, each on the event loop after the step that published it.
  static constexpr Publishing queuedChanges() {
    return {Replay::newOnly, Delivery::queued, EqualStates::drop};
  }
};

namespace detail {
// std::variant declares == whether or not its alternatives have one.
template <class S>
struct Comparable : std::bool_constant<std::equality_comparable<S>> {};
template <class... A>
struct Comparable<std::variant<A...>> : std::bool_constant<(std::equality_comparable<A> && ...)> {};
template <class S>
inline constexpr bool comparable = Comparable<S>::value;
}  // namespace detail

// The one base of the app's state holders: it holds one immutable state value compared by value
// and publishes each new one through the stateChanged signal and to its listeners. Any state
// after close() is dropped.
template <class S>
class Cubit : public StateHolderBase {
 public:
  using State = S;

  explicit Cubit(S initial, QObject* parent = nullptr)
      : Cubit(std::move(initial), Publishing::currentThenChanges(), parent) {}
  Cubit(S initial, Publishing publishing, QObject* parent = nullptr)
      : StateHolderBase(parent),
        publishing_(publishing),
        state_(std::move(initial)),
        states_(publishing.delivery) {
    // A state that cannot be compared cannot be dropped as equal.
    Q_ASSERT(detail::comparable<S> || publishing.equal == Publishing::EqualStates::publish);
  }

  const S& state() const { return state_; }
  const Publishing& publishing() const { return publishing_; }

  // The states as the holder's Publishing says, until the subscription is dropped.
  Subscription listen(std::function<void(const S&)> onState) const {
    auto subscription = states_.listen(onState);
    if (publishing_.replay == Publishing::Replay::currentFirst) onState(state_);
    return subscription;
  }

 protected:
  void emitState(S next) {
    if (isClosed()) return;
    if constexpr (detail::comparable<S>) {
      if (publishing_.equal == Publishing::EqualStates::drop && next == state_) return;
    }
    state_ = std::move(next);
    Q_EMIT stateChanged();
    // A copy: a listener that publishes again must not change what the others are handed.
    const S published = state_;
    states_.add(published);
  }

 private:
  Publishing publishing_;
  S state_;
  Broadcast<S> states_;
};

}  // namespace corvane::app
