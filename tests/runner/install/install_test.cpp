/*
 * Installs the build with cmake into a fresh prefix for each test, then inspects the installed
 * files or runs the installed program as a child process. The fixture owns a temporary folder that
 * holds the prefix and, beside it, the home, settings, data and runtime folders given to the
 * program. The start test sets up those folders and the environment first, waits for the database
 * file as the sign that start-up got through, and only then sends the termination signal.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

#include "tests/support/temp_dir.h"

namespace corvane::runner {
namespace {

const QString kAppId = QStringLiteral("io.github.corvanex.CorvaneAudio");

// Made on the first call and kept for the whole run. The arguments are static too, because
// QCoreApplication keeps referring to argc and argv after its constructor returns.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "runner_install_tests";
  static char* argv[] = {name, nullptr};
  static auto* instance = new QCoreApplication(argc, argv);
  return *instance;
}

// The build installed into a prefix of its own, as a user or a package build installs it.
class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    QProcess install;
    // Puts errors into the same stream as normal output, so the message of the exit code check
    // below shows both.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStandardPaths::findExecutable(QStringLiteral("cmake")),
                  {QStringLiteral("--install"), QStringLiteral(CORVANE_BINARY_DIR),
                   QStringLiteral("--prefix"), prefix});
    // Waits up to five minutes and also fails if cmake could not be started. A fatal failure in
    // SetUp keeps the test body from running on a half-installed tree.
    ASSERT_TRUE(install.waitForFinished(300000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
  }

  // Relative to the temporary folder, not the prefix: path("home") lies next to prefix, not inside
  // it.
  QString path(const QString& relative) const { return root + u'/' + relative; }

  // Must stay declared before root and prefix, since members are initialized in this order and
  // both derive from it.
  corvane::testing::TempDir dir;
  const QString root = QString::fromStdString(dir.path().string());
  const QString prefix = root + QStringLiteral("/prefix");
};

TEST_F(InstalledProgram, PutsEveryFileWhereTheDesktopLooks) {
  const QFileInfo command(prefix + QStringLiteral("/bin/corvane"));
  ASSERT_TRUE(command.isSymLink());
  // Follows the link to the real program. The private folder is taken from there, so the test need
  // not know its exact name.
  const QFileInfo program(command.canonicalFilePath());
  EXPECT_TRUE(program.isExecutable());
  const QDir privateFolder = program.dir();
  // A prefix match, so lib64 or a folder further down passes as well.
  EXPECT_TRUE(privateFolder.path().startsWith(prefix + QStringLiteral("/lib")))
      << privateFolder.path().toStdString();
  for (const char* file :
       {"libcorvane_app.so", "libcorvane_native.so", "assets/tray/tray_icon.ico"}) {
    EXPECT_TRUE(privateFolder.exists(QString::fromLatin1(file))) << file;
  }

  QStringList shared = {QStringLiteral("applications/%1.desktop").arg(kAppId),
                        QStringLiteral("metainfo/%1.metainfo.xml").arg(kAppId),
                        QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(kAppId)};
  for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
    // The first arg fills both %1 markers and the second fills %2, so 16 gives
    // icons/hicolor/16x16/apps/ followed by the application id and .png.
    shared << QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(kAppId);
  }
  for (const QString& file : shared) {
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/") + file)) << file.toStdString();
  }
}

// The installed program starts from its own folders, not from the folder it is started in: a
// development build folder there holds a library of another interface, which would fail the
// start-up if it were opened. A termination signal then ends the program cleanly.
TEST_F(InstalledProgram, StartsFromItsPrefixAndEndsCleanlyOnATerminationSignal) {
  for (const char* folder : {"home", "config", "data", "cache", "work/build/bin"}) {
    ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
  }
  const QString runtime = path(QStringLiteral("run"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  // The XDG rules ask for a runtime folder that only its owner can access.
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Planted under the real library's name, in build/bin below the working folder.
  ASSERT_TRUE(QFile::copy(
      QStringLiteral(CORVANE_BINARY_DIR "/tests/native-other-interface/libcorvane_native.so"),
      path(QStringLiteral("work/build/bin/libcorvane_native.so"))));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Either variable, if inherited, could lead the program to libraries elsewhere and hide whether
  // it finds its own.
  env.remove(QStringLiteral("CORVANE_NATIVE_DIR"));
  env.remove(QStringLiteral("LD_LIBRARY_PATH"));
  env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  // Nothing listens at this path, so the program cannot reach the session bus of whoever runs the
  // tests.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's dlopen does not search the module's own run path; name the folder instead.
  env.insert(
      QStringLiteral("CORVANE_NATIVE_DIR"),
      QFileInfo(QFileInfo(prefix + QStringLiteral("/bin/corvane")).canonicalFilePath()).path());
#endif

  QProcess program;
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(path(QStringLiteral("work")));
  QString output;
  // Connected before the start, so error output is collected while the wait below runs the event
  // loop.
  QObject::connect(&program, &QProcess::readyReadStandardError,
                   [&] { output += QString::fromUtf8(program.readAllStandardError()); });
  program.start(prefix + QStringLiteral("/bin/corvane"), {});
  ASSERT_TRUE(program.waitForStarted());

  const QString database = path(QStringLiteral("data/corvane/dbv3.db"));
  // Ends early on success, on a reported failure or on an exit, so a broken start need not use up
  // the two minutes. The checks after it tell these apart.
  const bool settled = QTest::qWaitFor(
      [&] {
        return QFileInfo::exists(database) || output.contains(QStringLiteral("startup failed")) ||
               program.state() == QProcess::NotRunning;
      },
      120000);
  ASSERT_TRUE(settled) << output.toStdString();
  ASSERT_EQ(program.state(), QProcess::Running) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("startup failed"))) << output.toStdString();

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(120000)) << output.toStdString();
  // Adds anything still unread, so the last check covers the shutdown too.
  output += QString::fromUtf8(program.readAllStandardError());
  // A process killed by an unhandled signal counts as a crash exit here, so this shows that the
  // program handled SIGTERM and returned by itself.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("startup failed"))) << output.toStdString();
}

}  // namespace
}  // namespace corvane::runner
