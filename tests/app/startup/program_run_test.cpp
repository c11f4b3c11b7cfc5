#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include "tests/app/startup/startup_test_support.h"

namespace corvane::app {
namespace {

// The real start-up in a process of its own, from the first step to the end of the process: the
// window shows the app, and the process ends cleanly once it is closed (services let go of
// their native handles before the native library shuts down).
TEST(ProgramRun, StartsShowsTheAppAndExitsCleanly) {
  corvane::testing::TempDir home;
  const QString folder = testing::folderOf(home);
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", folder);
  env.insert("XDG_DATA_HOME", folder + "/data");
  env.insert("XDG_CONFIG_HOME", folder + "/config");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // The inbox's announcement feed is asked of a closed port on the loopback, not the network.
  env.insert("CORVANE_FEED_URL", "http://127.0.0.1:1/feed.json");
  // The library beside the program; named, because a sanitizer's dlopen does not search there.
  env.insert("CORVANE_NATIVE_DIR", CORVANE_BINARY_DIR "/bin");
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(folder);
  const QString shot = folder + "/shot.png";
  program.start(QStringLiteral(CORVANE_BINARY_DIR "/bin/corvane-app-screenshot"), {shot});
  ASSERT_TRUE(program.waitForFinished(120000));
  const QString output = QString::fromUtf8(program.readAllStandardError());
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains("Application startup failed")) << output.toStdString();
  EXPECT_TRUE(QFileInfo::exists(folder + "/data/corvane/dbv3.db")) << output.toStdString();
  const QImage picture(shot);
  EXPECT_EQ(picture.size(), QSize(1280, 720));
}

}  // namespace
}  // namespace corvane::app
