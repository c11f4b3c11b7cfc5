#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/core/utils/settle.h"

namespace corvane::app::backup {

// Runs `fn` on a short-lived background worker and completes, on the caller's thread, with its
// result or its error. `fn` must own everything it touches: it shares no memory with the UI
// thread besides immutable values.
template <class F>
QCoro::Task<std::invoke_result_t<F&>> runInBackground(F fn) {
  using R = std::invoke_result_t<F&>;
  // The worker hands its error back as a value: the pool would wrap it otherwise.
  auto outcome = std::make_shared<std::optional<Settled<R>>>();
  QFuture<void> done = QtConcurrent::run(
      [outcome, fn = std::move(fn)]() mutable { outcome->emplace(settleCall(fn)); });
  co_await done;
  Settled<R>& settled = **outcome;
  if (settled.failed()) std::rethrow_exception(settled.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*settled.value);
}

}  // namespace corvane::app::backup
