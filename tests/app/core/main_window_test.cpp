#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/bridge/native_library.h"

namespace corvane::app {
namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

TEST(MainWindow, OpensWithTitleAndDefaultSize) {
  QApplication app(argc, argv);
  MainWindow window;
  window.show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane\U0001F338"));
  EXPECT_EQ(window.size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
}

TEST(NativeLibrary, LoadsTheBuiltLibraryByPathAndReportsAMissingOne) {
  bridge::NativeLibrary native;
  ASSERT_TRUE(native.load(QStringLiteral(CORVANE_BINARY_DIR "/bin/libcorvane_native.so")));
  EXPECT_TRUE(native.isLoaded());

  bridge::NativeLibrary missing;
  auto result = missing.load(QStringLiteral("/nonexistent/libcorvane_native.so"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().contains(QStringLiteral("nonexistent")));
}

}  // namespace
}  // namespace corvane::app
