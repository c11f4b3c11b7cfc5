#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/bridge/generated/api.h"

namespace corvane::app::bridge::testing {

// Runs the event loop until the task finishes and returns its value or rethrows its error.
template <class T>
T await(QCoro::Task<T> task, int timeoutMs = 20000) {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        result = true;
      } else {
        result = co_await task;
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto runner = run();
  if (!done) {
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!done) {
    ADD_FAILURE() << "a bridge call did not answer in time";
    std::abort();  // the coroutine still refers to this frame
  }
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs the event loop until `condition` holds or the time is up.
template <class F>
bool spinUntil(F condition, int timeoutMs = 10000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (!condition()) loop.exec();
  return condition();
}

// The test probes of the library the tests load.
struct Probes {
  wire::SyncAnswer (*echo)(const char*, const std::uint8_t*, std::int32_t);
  std::int32_t (*handleCount)(const char*, std::uint64_t);
  bool (*isBound)(const char*);
  wire::SyncAnswer (*newPluginInfo)(const char*);
  void (*streamTexts)(std::int64_t, std::int32_t, bool);
  static Probes& get();
};

// Bytes out of a synchronous answer, which is then given back.
QByteArray takeAnswer(wire::SyncAnswer answer);

// A PluginInfo handle registered by the test build of the library.
std::shared_ptr<PluginInfo> newPluginInfo(const char* name);

// The count the library's table holds for a handle, -1 once the key is gone.
inline std::int32_t countOf(const NativeHandle& h) {
  return Probes::get().handleCount(h.typeName(), h.nativeKey());
}

inline QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace corvane::app::bridge::testing
