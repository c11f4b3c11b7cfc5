#pragma once

#include <QCoroTask>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/player/player_errors.h"

namespace corvane::app::player {

// A running task whose result can be given up: after cancel its value is none, whatever the
// task does later. An optional time limit fails it with a TimeoutException.
template <class T>
class CancelableOperation {
 public:
  static std::shared_ptr<CancelableOperation> start(
      QCoro::Task<T> task, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    auto op = std::shared_ptr<CancelableOperation>(new CancelableOperation());
    if (limit) {
      op->timer_ = std::make_unique<QTimer>();
      op->timer_->setSingleShot(true);
      std::weak_ptr<CancelableOperation> weak = op;
      QObject::connect(op->timer_.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock())
          self->result_.fail(std::make_exception_ptr(TimeoutException("Network timeout")));
      });
      op->timer_->start(*limit);
    }
    auto running = run(op, std::move(task));
    return op;
  }

  void cancel() {
    if (result_.isDone()) return;
    canceled_ = true;
    if (timer_) timer_->stop();
    result_.complete(std::nullopt);
  }
  bool isCanceled() const { return canceled_; }
  bool isCompleted() const { return result_.isDone(); }

  // The value, none when canceled; the task's error (or the time-out) is thrown.
  QCoro::Task<std::optional<T>> value() const {
    auto wait = result_.get();
    co_return co_await wait;
  }

 private:
  CancelableOperation() = default;

  static QCoro::Task<> run(std::shared_ptr<CancelableOperation> op, QCoro::Task<T> task) {
    auto running = settle(std::move(task));
    auto outcome = co_await running;
    if (op->timer_) op->timer_->stop();
    if (outcome.failed())
      op->result_.fail(outcome.error);
    else
      op->result_.complete(std::move(outcome.value));
  }

  plugins::SharedFuture<std::optional<T>> result_;
  std::unique_ptr<QTimer> timer_;
  bool canceled_ = false;
};

}  // namespace corvane::app::player
