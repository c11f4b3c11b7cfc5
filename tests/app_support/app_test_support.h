#pragma once

// What every app test program shares: the one application object, waiting for a condition,
// running a coroutine to its end, draining queued events and capturing log lines. Each test
// folder's own support adds only what its area needs on top of these.

#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QEventLoop>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QPoint>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

#include "app/screens/widgets/modal_route.h"
#include "app/services/corvane_updater_tools.h"
#include "tests/support/temp_dir.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace corvane::app::testing {

// How long any wait of a test may last before it counts as failed. Waits end as soon as their
// condition holds, so this is only reached when the awaited thing never comes; it is generous
// because a loaded CI machine (sanitizer builds, many test programs at once) is slow.
inline constexpr int kWaitLimitMs = 60000;

// The widget application of the test program, made on first use (the platform is the offscreen
// one, set by the test runner). It lives to the program's end unless an environment ends it.
QApplication& app();

// Ends the application object, for a program whose services and native library must end with it
// while Qt's own globals still exist (before the process's exit). `app()` makes a new one.
void closeApp();

// The native library's start for a test's start-up: the library starts once per process, so a
// start after an earlier test's finds it running.
QCoro::Task<> startNativeLibOnce();

// Makes the application before the first test and, with `closeApp`, ends it after the last.
// A program's environment derives from it to add its own set-up (the native library, players).
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app(); }
  void TearDown() override { closeApp(); }
};

// An event loop for the waits: the program's application, or the one a test made itself.
inline void ensureEventLoop() {
  if (QCoreApplication::instance() == nullptr) app();
}

// Runs the event loop until `condition` holds; false when the wait limit passed first.
bool waitUntil(const std::function<bool()>& condition);

// Runs the event loop for `ms` milliseconds: only to show that something does not happen
// meanwhile (no further state, no second request) or to let the clock move on, never to wait
// for something that must happen (that is `waitUntil`).
void runEventsFor(int ms);

// Runs queued events (watcher signals, queued transactions, deferred deletes) until none are
// left.
void drainEvents();

// Runs the event loop until the task has finished and gives its result or throws its error.
// A task that is still running at the wait limit fails the test and ends the program, since
// the coroutine still refers to this frame.
template <class T>
T await(QCoro::Task<T> task) {
  ensureEventLoop();
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  bool done = false;
  QEventLoop loop;
  auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
      } else {
        value = co_await std::move(t);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner(std::move(task));
  if (!done) {
    QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!done) {
    ADD_FAILURE() << "an awaited task did not finish within the wait limit";
    std::abort();
  }
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// The update check as every app test program starts and tests leave it: its addresses are a
// local port nothing listens on (the discard port), so no test reaches the release servers,
// whose answer (a newer release) would change what the test sees, and a check that no test
// points at a server of its own fails at once, as it does without a network. The hosted plug-in
// catalogue starts at that port too.
updater::UpdateEnvironment offlineUpdateEnvironment();

// The build's real native library, started once for the program (a second call finds it
// started). `folder` is where the library is looked for: the build's own by default, or the
// folder of a test build of it.
void startNativeLibrary(const QByteArray& folder = CORVANE_BINARY_DIR "/bin");

// A test plug-in's component from tests/fixtures/wasm, by file name without ".wasm"
// ("plugin-content-resolver").
std::string testComponent(const std::string& name);

// Writes a packed plug-in at `path`: the manifest text and a test component by name.
void packTestPlugin(const std::filesystem::path& path, const std::string& manifestJson,
                    const std::string& component);

// Turns the wheel over `target` as the window system would (the event is spontaneous, so it
// travels up to the parents that take it). A trackpad gives pixels and a gesture phase; a mouse
// wheel gives eighths of a degree (120 a notch) and no phase.
void trackpadScroll(QWidget* target, QPoint pixels, Qt::ScrollPhase phase);
void wheelNotches(QWidget* target, QPoint notches);

// Runs the event loop until the animation timer has ticked once more: what moves on that beat
// (a page's drag scrolling, which applies the pointer's moves on it, an animation) has had its
// frame. False when none came within the wait limit.
bool waitForFrame();

// The left button held down and moved as a hand does, through `window` (its coordinates), as
// the window system delivers the pointer: the program runs between the moves until a frame has
// passed, so whatever follows the pointer on its own beat has followed it by the next move.
// Pressed when made, let go by `release` or at its end.
class PointerDrag {
 public:
  PointerDrag(QWindow* window, QPoint from);
  ~PointerDrag();
  PointerDrag(const PointerDrag&) = delete;
  PointerDrag& operator=(const PointerDrag&) = delete;

  // On to `to` in `steps` even moves.
  void moveTo(QPoint to, int steps);
  // Lets go where the pointer is, and lets the program take that too.
  void release();
  QPoint at() const { return at_; }

 private:
  QWindow* window_;
  QPoint at_;
  bool down_ = true;
};

// A whole drag from `from` to `to` in `steps` moves, let go at its end.
void dragThroughWindow(QWindow* window, QPoint from, QPoint to, int steps);

// The smallest rectangle holding every pixel of `area` in `picture` that `ink` picks (text or a
// mark of one colour on a page of another), or an empty one when none is.
inline QRect inkBox(const QImage& picture, const QRect& area,
                    const std::function<bool(const QColor&)>& ink) {
  QRect box;
  const QRect inside = area.intersected(picture.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (ink(picture.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// The content of the sheet or dialog open on top over `host` once it is a `Content` (null when
// none came within the wait limit).
template <class Content>
Content* topmostContent(const QWidget* host) {
  Content* found = nullptr;
  waitUntil([&] {
    ModalRoute* route = ModalRoute::topmostOver(host);
    found = route && !route->isClosing() ? qobject_cast<Content*>(route->content()) : nullptr;
    return found != nullptr;
  });
  return found;
}

// True once no sheet or dialog is open over `host` (one that is closing counts as gone).
inline bool noRouteOver(const QWidget* host) {
  return waitUntil([&] {
    ModalRoute* route = ModalRoute::topmostOver(host);
    return !route || route->isClosing();
  });
}

// Collects the named log lines ("Name: message") written while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const QStringList& lines() const { return lines_; }
  bool contains(const QString& line) const { return lines_.contains(line); }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

  QtMessageHandler previous_ = nullptr;
  QStringList lines_;
};

// Holds every animation running under `root` at `ms` into its run and lets what it changed
// paint, so the frame of that moment can be grabbed; an animation held past its end finishes.
void holdAnimationsAt(const QObject* root, int ms);

// While it lives nothing moves on by itself: the animation timer's clock and the clock of the
// painted motion stand still, so an animation or a painted change a test's action starts is
// still at its start when the test comes to picture it (or hold it with `holdAnimationsAt`),
// however long the machine takes to get there.
class StillAnimationClock : public QAnimationDriver {
 public:
  StillAnimationClock();
  ~StillAnimationClock() override;
  StillAnimationClock(const StillAnimationClock&) = delete;
  StillAnimationClock& operator=(const StillAnimationClock&) = delete;
  qint64 elapsed() const override { return 0; }
};

inline QString folderOf(const corvane::testing::TempDir& dir) {
  return QString::fromStdString(dir.path().string());
}

}  // namespace corvane::app::testing
