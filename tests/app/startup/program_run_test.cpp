#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <functional>

#include "app/l10n/app_localizations.h"
#include "tests/app/startup/startup_test_support.h"

namespace corvane::app {
namespace {

// The program's start in a fresh profile inside `folder`, with the environment changed by
// `adjust`, until it has saved its picture (and the texts it showed, when `extra` asks).
QString runProgram(QProcess& program, const QString& folder, const QStringList& extra = {},
                   const std::function<void(QProcessEnvironment&)>& adjust = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", folder);
  env.insert("XDG_DATA_HOME", folder + "/data");
  env.insert("XDG_CONFIG_HOME", folder + "/config");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // The inbox's announcement feed is asked of a closed port on the loopback, not the network.
  env.insert("CORVANE_FEED_URL", "http://127.0.0.1:1/feed.json");
  // The library beside the program; named, because a sanitizer's dlopen does not search there.
  env.insert("CORVANE_NATIVE_DIR", CORVANE_BINARY_DIR "/bin");
  if (adjust) adjust(env);
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(folder);
  program.start(QStringLiteral(CORVANE_BINARY_DIR "/bin/corvane-app-screenshot"),
                QStringList{folder + "/shot.png"} + extra);
  EXPECT_TRUE(program.waitForFinished(120000));
  return QString::fromUtf8(program.readAllStandardError());
}

// The real start-up in a process of its own, from the first step to the end of the process: the
// window shows the app, and the process ends cleanly once it is closed (services let go of
// their native handles before the native library shuts down).
TEST(ProgramRun, StartsShowsTheAppAndExitsCleanly) {
  corvane::testing::TempDir home;
  const QString folder = testing::folderOf(home);
  QProcess program;
  const QString output = runProgram(program, folder);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains("Application startup failed")) << output.toStdString();
  EXPECT_TRUE(QFileInfo::exists(folder + "/data/corvane/dbv3.db")) << output.toStdString();
  const QImage picture(folder + "/shot.png");
  EXPECT_EQ(picture.size(), QSize(1280, 720));
}

// A system language the app has no catalogue for gets English, the catalogue's own language,
// not the first of the ten.
TEST(ProgramRun, WithASystemLanguageOutsideTheTenTheOnboardingSpeaksEnglish) {
  const auto& en = l10n::lookupAppLocalizations({"en", {}});
  const auto& de = l10n::lookupAppLocalizations({"de", {}});
  for (const char* lang : {"C.UTF-8", "it_IT.UTF-8"}) {
    SCOPED_TRACE(lang);
    corvane::testing::TempDir home;
    const QString folder = testing::folderOf(home);
    QProcess program;
    const QString output =
        runProgram(program, folder, {"--texts", folder + "/texts.txt"}, [&](auto& env) {
          for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(name);
          env.insert("LANG", lang);
        });
    ASSERT_EQ(program.exitCode(), 0) << output.toStdString();
    QFile file(folder + "/texts.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList shown = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& text : {en.onboardingTitle(), en.countrySettingLanguageLabel(),
                                en.countrySettingSystemDefault(), en.continueButton()}) {
      EXPECT_TRUE(shown.contains(text)) << text.toStdString() << " in "
                                        << shown.join(" | ").toStdString();
    }
    EXPECT_FALSE(shown.contains(de.continueButton())) << shown.join(" | ").toStdString();
  }
}

}  // namespace
}  // namespace corvane::app
