#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>
#include <exception>
#include <filesystem>
#include <optional>
#include <type_traits>

#include "tests/support/temp_dir.h"

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace corvane::app::db::testing {

// The event loop the asynchronous parts need; made once for the whole test program.
inline QCoreApplication& app() {
  static int argc = 1;
  static char arg0[] = "app_db_tests";
  static char* argv[] = {arg0, nullptr};
  static QCoreApplication* instance =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)instance;
  return *QCoreApplication::instance();
}

// Runs queued events (watcher signals, queued transactions) until none are left.
inline void drainEvents() {
  app();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until the task has finished and gives its result or throws its error.
template <class T>
T await(QCoro::Task<T>&& task) {
  app();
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
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Collects the named log lines ("Name: message") written while it lives.
class LogCapture {
 public:
  LogCapture() {
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  const QStringList& lines() const { return lines_; }
  bool contains(const QString& line) const { return lines_.contains(line); }

 private:
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (current()) current()->lines_ << QString::fromUtf8(context.category) + ": " + message;
  }

  QtMessageHandler previous_ = nullptr;
  QStringList lines_;
};

inline QString folderOf(const corvane::testing::TempDir& dir) {
  return QString::fromStdString(dir.path().string());
}

}  // namespace corvane::app::db::testing
