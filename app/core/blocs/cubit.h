#pragma once

#include <QObject>
#include <utility>

namespace corvane::app {

// The signal side of a state holder; templates cannot declare signals themselves.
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

// Holds one immutable state value compared by value. An emitted state equal to the current one,
// or any state after close(), is dropped.
template <class S>
class Cubit : public StateHolderBase {
 public:
  using State = S;

  explicit Cubit(S initial, QObject* parent = nullptr)
      : StateHolderBase(parent), state_(std::move(initial)) {}

  const S& state() const { return state_; }

 protected:
  void emitState(S next) {
    if (isClosed() || next == state_) return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
  }

 private:
  S state_;
};

}  // namespace corvane::app
