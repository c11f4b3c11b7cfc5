#pragma once

#include <QApplication>
#include <QCoroTask>

#include "tests/app/db/db_test_support.h"

namespace corvane::app::testing {

// The widget application every test of this program shares; made at the first call and never
// destroyed (tearing Qt down among the other statics at exit crashes).
inline QApplication& app() {
  static int argc = 1;
  static char arg0[] = "app_core_tests";
  static char* argv[] = {arg0, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

template <class T>
T await(QCoro::Task<T>&& task) {
  app();
  return db::testing::await(std::move(task));
}

using db::testing::drainEvents;
using db::testing::folderOf;
using db::testing::LogCapture;

}  // namespace corvane::app::testing
