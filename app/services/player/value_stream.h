#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <variant>

namespace corvane::app::player {

// A listener registration; cancels itself when destroyed unless released.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto c = std::exchange(cancel_, {})) c();
  }
  // Keeps the listener for as long as its stream lives.
  void release() { cancel_ = {}; }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

namespace detail {

template <class T>
struct Listeners {
  std::map<int, std::function<void(const T&)>> entries;
  int nextId = 0;
  bool closed = false;

  Subscription add(const std::shared_ptr<Listeners>& self, std::function<void(const T&)> fn) {
    const int id = nextId++;
    entries.emplace(id, std::move(fn));
    std::weak_ptr<Listeners> weak = self;
    return Subscription([weak, id] {
      if (auto s = weak.lock()) s->entries.erase(id);
    });
  }

  // A listener may cancel itself or others, or add new ones, while it is called.
  static void emit(const std::shared_ptr<Listeners>& self, const T& value) {
    std::vector<int> ids;
    ids.reserve(self->entries.size());
    for (const auto& [id, fn] : self->entries) ids.push_back(id);
    for (int id : ids) {
      auto it = self->entries.find(id);
      if (it == self->entries.end()) continue;
      auto fn = it->second;
      fn(value);
    }
  }
};

}  // namespace detail

// A broadcast stream of events without a current value.
template <class T = std::monostate>
class EventStream {
 public:
  Subscription listen(std::function<void(const T&)> fn) const {
    return state_->add(state_, std::move(fn));
  }
  void add(const T& value = T{}) { detail::Listeners<T>::emit(state_, value); }
  int listenerCount() const { return static_cast<int>(state_->entries.size()); }

 private:
  std::shared_ptr<detail::Listeners<T>> state_ = std::make_shared<detail::Listeners<T>>();
};

// Holds a current value, hands it to every new listener first and then each new value.
template <class T>
class ValueStream {
 public:
  explicit ValueStream(T initial = T{}) : value_(std::make_shared<T>(std::move(initial))) {}

  const T& value() const { return *value_; }
  Subscription listen(std::function<void(const T&)> fn) const {
    auto sub = state_->add(state_, fn);
    fn(*value_);
    return sub;
  }
  // Every value is passed on, also one equal to the current.
  void add(T value) {
    if (state_->closed) return;
    *value_ = std::move(value);
    const T copy = *value_;
    detail::Listeners<T>::emit(state_, copy);
  }
  void close() { state_->closed = true; }
  bool isClosed() const { return state_->closed; }
  int listenerCount() const { return static_cast<int>(state_->entries.size()); }

 private:
  std::shared_ptr<T> value_;
  std::shared_ptr<detail::Listeners<T>> state_ = std::make_shared<detail::Listeners<T>>();
};

}  // namespace corvane::app::player
