#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLockFile>
#include <QWidget>
#include <string>
#include <vector>

#include "runner/arguments.h"
#include "runner/single_instance.h"
#include "tests/support/temp_dir.h"

namespace corvane::runner {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "runner_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's input devices must not be torn down by the exit handlers.
  static auto* instance = new QApplication(argc, argv);
  return *instance;
}

TEST(EntryArguments, DropTheProgramNameAndEmptyInvalidText) {
  const char* argv[] = {"corvane",
                        "/music/a song.mp3",
                        "",
                        "\xC3\xA9t\xC3\xA9",
                        "bad\xFFtext",
                        "\xED\xA0\x80",  // an encoded lone surrogate
                        "cut\xC3",
                        "last"};
  const std::vector<std::string> expected = {
      "/music/a song.mp3", "", "\xC3\xA9t\xC3\xA9", "", "", "", "last"};
  EXPECT_EQ(entryArguments(8, argv), expected);
  EXPECT_TRUE(entryArguments(1, argv).empty());
}

TEST(SingleInstance, ALaterStartBringsTheFirstWindowBack) {
  app();
  corvane::testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());

  SingleInstance first(QStringLiteral("corvane-test"), folder);
  ASSERT_TRUE(first.isFirst());
  QWidget window;
  window.setWindowTitle(QStringLiteral("Corvane\U0001F338"));
  window.showMinimized();
  int asked = 0;
  first.onActivate([&] {
    ++asked;
    bringToFront(window.windowTitle());
  });

  {
    SingleInstance second(QStringLiteral("corvane-test"), folder);
    EXPECT_FALSE(second.isFirst());
    EXPECT_TRUE(second.activateFirst());
  }
  QElapsedTimer waited;
  waited.start();
  while (asked == 0 && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
}

TEST(SingleInstance, TheLockIsFreeAgainWhenTheFirstInstanceEnds) {
  app();
  corvane::testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  { SingleInstance first(QStringLiteral("corvane-test"), folder); }
  SingleInstance next(QStringLiteral("corvane-test"), folder);
  EXPECT_TRUE(next.isFirst());
}

TEST(SingleInstance, ALaterStartBeforeTheFirstListensStillEnds) {
  app();
  corvane::testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  QLockFile held(folder + QStringLiteral("/corvane-test.lock"));
  ASSERT_TRUE(held.tryLock(0));
  SingleInstance second(QStringLiteral("corvane-test"), folder);
  EXPECT_FALSE(second.isFirst());
  EXPECT_FALSE(second.activateFirst(200));
}

TEST(SingleInstance, AnUnusableFolderLeavesTheStartUnprotected) {
  app();
  SingleInstance only(QStringLiteral("corvane-test"), QStringLiteral("/nonexistent/folder"));
  EXPECT_TRUE(only.isFirst());
}

}  // namespace
}  // namespace corvane::runner
