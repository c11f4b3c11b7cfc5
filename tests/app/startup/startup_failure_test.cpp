/*
 * Runs the program's start through startApp with the native library step swapped, and checks which
 * widget comes back: the error screen when that step throws, the app itself when it finishes.
 * StartupFixture gives each test a temporary home and clears the process-wide state before and
 * after it. The error screen is also built directly, without a start, to try a text too long to
 * fit.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <stdexcept>

#include "app/bridge/bridge_errors.h"
#include "app/main.h"
#include "app/main_window.h"
#include "app/my_app.h"
#include "app/screens/overlays/startup_failure_app.h"
#include "tests/app/startup/startup_test_support.h"

namespace corvane::app {
namespace {

class StartAppTest : public testing::StartupFixture {
 protected:
  // The real start-up with the native library step replaced.
  BootstrapSteps withNativeStep(BootstrapSteps::Step step) {
    // The other steps stay as standard() gives them, so a start that gets past the native step
    // still runs through them.
    BootstrapSteps steps = BootstrapSteps::standard();
    steps.initNativeLib = std::move(step);
    return steps;
  }
  void saveShot(QWidget& widget, const char* name) {
    QDir().mkpath(CORVANE_BINARY_DIR "/screenshots");
    testing::drainEvents();
    widget.grab().save(QStringLiteral(CORVANE_BINARY_DIR "/screenshots/%1.png").arg(name));
  }
};

TEST_F(StartAppTest, AFailedStartShowsTheErrorTextInsteadOfTheApp) {
  ::testing::internal::CaptureStderr();
  auto shown = testing::await(startApp(
      {}, withNativeStep([]() -> QCoro::Task<> {
        throw bridge::BridgeLoadError("libcorvane_native.so: cannot open shared object file");
        // Never reached, but it makes the lambda a coroutine. The exception is then kept in the
        // returned task and rethrown when that is awaited, instead of leaving the call itself.
        co_return;
      })));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Application startup failed: libcorvane_native.so: cannot open shared "
                         "object file\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("BridgeLoadError"), std::string::npos) << printed;

  // This only points into what shown owns, so the checks on it come before shown is moved into the
  // window.
  auto* failure = dynamic_cast<StartupFailureApp*>(shown.get());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->errorText(), "libcorvane_native.so: cannot open shared object file");
  EXPECT_EQ(failure->errorLabel()->text(), failure->errorText());
  EXPECT_TRUE(failure->errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The database was never opened.
  EXPECT_FALSE(db::DBProvider::db.isSet());

  MainWindow window;
  window.setChild(std::move(shown));
  window.show();
  saveShot(window, "startup_failure");
}

TEST_F(StartAppTest, AVeryLongErrorScrollsInsideTheNarrowColumn) {
  QString text;
  for (int i = 0; i < 200; ++i) text += QStringLiteral("line %1 of a long native error\n").arg(i);
  StartupFailureApp failure(text);
  // 200 lines can't fit into a height of 720, so the scroll bar must get a range above 0 while the
  // label keeps the whole text.
  failure.resize(1280, 720);
  failure.show();
  testing::drainEvents();
  EXPECT_LE(failure.errorLabel()->width(), StartupFailureApp::maxContentWidth);
  auto* scroll = failure.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(failure.errorLabel()->text(), text);
}

TEST_F(StartAppTest, ASuccessfulStartShowsTheAppWithItsArguments) {
  auto shown = testing::await(
      startApp({"/tmp/backup.json"}, withNativeStep([]() -> QCoro::Task<> { co_return; })));
  auto* root = dynamic_cast<MyApp*>(shown.get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->arguments(), QStringList{"/tmp/backup.json"});
  EXPECT_TRUE(ServiceLocator::isSetUp());
}

}  // namespace
}  // namespace corvane::app
