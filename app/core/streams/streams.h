#pragma once

// The app's stream primitives: a subscription, a broadcast of values without a current one, and
// a value stream that holds its current value. Everything runs on the UI thread. A broadcast
// declares once, where it is made, whether listeners are called inside add() or later on the
// event loop; the state holders build on the same two.

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::app {

// A listener's hold on a stream; cancelled when it is dropped, unless released.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto c = std::exchange(cancel_, {})) c();
  }
  // Keeps the listener for as long as its stream lives.
  void release() { cancel_ = {}; }
  bool isActive() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// When a broadcast calls its listeners.
enum class Delivery {
  // Inside add(), in the order the listeners subscribed.
  direct,
  // Later, each value in its own event-loop turn and in order; never inside the call that adds
  // it, so a publisher can finish its step before anyone reacts.
  queued,
};

// Values sent to any number of listeners; each gets the values added after it subscribed, and
// nothing is replayed to late listeners. A listener may cancel itself or others, or subscribe
// new ones, while it is called; one that subscribes during an add() first hears the next value.
// Copies share their listeners.
template <class T = std::monostate>
class Broadcast {
  struct Listener {
    std::function<void(const T&)> onValue;
    bool active = true;
  };
  struct Shared {
    std::map<quint64, std::shared_ptr<Listener>> listeners;
    quint64 next = 1;
  };

 public:
  explicit Broadcast(Delivery delivery) : delivery_(delivery) {}

  Delivery delivery() const { return delivery_; }

  Subscription listen(std::function<void(const T&)> onValue) const {
    const quint64 id = shared_->next++;
    auto listener = std::make_shared<Listener>(Listener{std::move(onValue)});
    shared_->listeners.emplace(id, listener);
    std::weak_ptr<Shared> weak = shared_;
    return Subscription([weak, id, listener] {
      listener->active = false;
      if (auto shared = weak.lock()) shared->listeners.erase(id);
    });
  }

  void add(const T& value = T{}) const {
    std::vector<std::shared_ptr<Listener>> listeners;
    listeners.reserve(shared_->listeners.size());
    for (const auto& [id, listener] : shared_->listeners) listeners.push_back(listener);
    for (auto& listener : listeners) {
      if (delivery_ == Delivery::direct) {
        if (listener->active) listener->onValue(value);
      } else {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [listener, value] {
              if (listener->active) listener->onValue(value);
            },
            Qt::QueuedConnection);
      }
    }
  }

  int listenerCount() const { return static_cast<int>(shared_->listeners.size()); }

 private:
  Delivery delivery_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Holds a current value: hands it to every new listener at once, inside listen(), and then each
// new value as it is added (also one equal to the current). Nothing is added after close().
// Copies share the value and the listeners.
template <class T>
class ValueStream {
 public:
  explicit ValueStream(T initial = T{}) : value_(std::make_shared<Value>(std::move(initial))) {}

  const T& value() const { return value_->current; }
  Subscription listen(std::function<void(const T&)> onValue) const {
    auto subscription = changes_.listen(onValue);
    onValue(value_->current);
    return subscription;
  }
  void add(T value) {
    if (value_->closed) return;
    value_->current = std::move(value);
    const T copy = value_->current;
    changes_.add(copy);
  }
  void close() { value_->closed = true; }
  bool isClosed() const { return value_->closed; }
  // Only the tests read this: they check that a cancelled listener is gone.
  int listenerCount() const { return changes_.listenerCount(); }

 private:
  struct Value {
    T current;
    bool closed = false;
  };
  std::shared_ptr<Value> value_;
  Broadcast<T> changes_{Delivery::direct};
};

}  // namespace corvane::app
