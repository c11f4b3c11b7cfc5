/*
 * Opens the main window and checks its title, and that its size after show() is the class's
 * default width and height.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include "tests/app/core/core_test_support.h"

namespace corvane::app {
namespace {

TEST(MainWindow, OpensWithTitleAndDefaultSize) {
  testing::app();
  MainWindow window;
  window.show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane\U0001F338"));
  EXPECT_EQ(window.size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
}

}  // namespace
}  // namespace corvane::app
