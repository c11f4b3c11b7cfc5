#pragma once

// What the screen benchmarks share: the offscreen platform, a wait that wakes on each event, a
// count of the paints of the widgets a benchmark looks at, and one frame of the event loop.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include <benchmark/benchmark.h>

#include "tests/app_support/app_test_support.h"

namespace corvane::bench {

// The widgets draw into offscreen windows unless the caller chose a platform. A window's update
// request comes at the next turn of the event loop instead of on the platform's 5 ms tick, so a
// frame is measured by what it costs, not by when the tick comes.
inline void useOffscreenPlatform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
}

// Ends the program with a message: a benchmark whose set-up failed measures nothing.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
  std::abort();
}

// Runs the event loop until `condition` holds, checking it after each batch of events. The
// tests' condition wait sleeps 10 ms between its checks, which would round every figure here up
// to that step; a short timer keeps conditions that no event announces from waiting long.
inline bool runUntil(const std::function<bool()>& condition, int limitMs = 60000) {
  const QDeadlineTimer deadline(limitMs);
  QTimer tick;
  tick.start(2);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Counts the paint events the application delivers to the widgets `matches` picks.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(std::function<bool(const QWidget*)> matches) : matches_(std::move(matches)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;

  int count() const { return count_; }
  void reset() { count_ = 0; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        matches_(static_cast<const QWidget*>(watched))) {
      ++count_;
    }
    return false;
  }

 private:
  std::function<bool(const QWidget*)> matches_;
  int count_ = 0;
};

// The widget or one of its ancestors is `root`.
inline bool inside(const QWidget* widget, const QWidget* root) {
  for (; widget; widget = widget->parentWidget()) {
    if (widget == root) return true;
  }
  return false;
}

// One frame as the event loop makes it: what was posted (layouts, update requests) runs, and so
// does what that posts in turn, until a round paints nothing more. Gives the paints it saw.
inline int settleFrame(PaintWatch& watch) {
  const int before = watch.count();
  int seen = -1;
  while (seen != watch.count()) {
    seen = watch.count();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  return watch.count() - before;
}

// The program's main: the benchmarks, then the application object ended while Qt's globals
// still exist, which lets the services and the native library go first (as the tests'
// environment does); left to the statics at exit, they end in the wrong order.
inline int runBenchmarks(int argc, char** argv) {
  useOffscreenPlatform();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  corvane::app::testing::closeApp();
  return 0;
}

}  // namespace corvane::bench

#define CORVANE_SCREEN_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return corvane::bench::runBenchmarks(argc, argv); }
