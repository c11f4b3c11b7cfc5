#pragma once

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QStandardPaths>
#include <string>

#include "tests/app/db/db_test_support.h"

namespace corvane::app::testing {

// The widget application every test of this program shares; never destroyed, as Qt does not
// survive being torn down among the other statics at exit.
inline QApplication& app() {
  static int argc = 1;
  static char arg0[] = "app_utils_tests";
  static char* argv[] = {arg0, nullptr};
  static QApplication* application = [] {
    QStandardPaths::setTestModeEnabled(true);
    return new QApplication(argc, argv);
  }();
  return *application;
}

template <class T>
T await(QCoro::Task<T>&& task) {
  app();
  return db::testing::await(std::move(task));
}

using db::testing::folderOf;
using db::testing::LogCapture;

inline QImage filled(const QColor& color, int width = 40, int height = 20) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

inline std::string png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

}  // namespace corvane::app::testing

#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

namespace corvane::app::testing {

// Runs the event loop until the condition holds; false when it still does not after ten
// seconds (a safety bound for a broken test, not a timing).
inline bool runUntil(const std::function<bool()>& condition) {
  app();
  QDeadlineTimer deadline(10000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

}  // namespace corvane::app::testing
