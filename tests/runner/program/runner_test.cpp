/*
 * Tests how the program reads its arguments and how it keeps to one running instance per user. The
 * argument tests compare plain lists. The instance tests create several SingleInstance objects in
 * one process: the first to take the lock file is the first instance, and a later one finds the
 * lock held and asks it to show its window. The folder tests cover where that lock file goes, and
 * check on disk that the folder is private to the user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "runner/arguments.h"
#include "runner/single_instance.h"
#include "tests/support/temp_dir.h"

namespace corvane::runner {
namespace {

// QApplication keeps a reference to argc and uses argv after construction, so both must last as
// long as it does.
QApplication& app() {
  static int argc = 1;
  static char name[] = "runner_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's input devices must not be torn down by the exit handlers.
  static auto* instance = new QApplication(argc, argv);
  return *instance;
}

// Invalid UTF-8 turns into an empty string instead of being dropped, so the arguments after it
// keep their positions. Eight entries give seven results, and the empty one that was given stays.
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

TEST(EntryArguments, TheSystemsArgumentsLoseWhatQtTookFromArgv) {
  // As on Windows: argv in the local code page, the same arguments from the system as UTF-8.
  char program[] = "corvane.exe", style[] = "-style", fusion[] = "fusion", song[] = "?.mp3",
       reverse[] = "-reverse", last[] = "last";
  // Stands for argv as it was before Qt saw it. Its entry i matches entry i - 1 of system, which
  // has no program name.
  std::vector<char*> given = {program, style, fusion, song, reverse, last};
  const std::vector<std::string> system = {"-style", "fusion", "Ã©.mp3", "-reverse",
                                           "last"};
  char* left[] = {program, song, last};  // what QApplication leaves in argv
  // Qt took -style, fusion and -reverse, which are entries 0, 1 and 3 of system, so 2 and 4
  // remain. The text comes from system, because the local code page has already turned the song's
  // name into "?".
  EXPECT_EQ(argumentsLeftByQt(system, given, 3, left),
            (std::vector<std::string>{"Ã©.mp3", "last"}));
  // Splits that disagree on the count: nothing is guessed away.
  given.pop_back();
  // Now given holds four arguments after the program name against five in system, so positions no
  // longer match and the full list comes back.
  EXPECT_EQ(argumentsLeftByQt(system, given, 3, left), system);
}

TEST(SingleInstance, ALaterStartBringsTheFirstWindowBack) {
  app();
  corvane::testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());

  SingleInstance first(QStringLiteral("corvane-test"), folder);
  ASSERT_TRUE(first.isFirst());
  QWidget window;
  // The title is what bringToFront searches by. Its last character is outside the 16-bit range, so
  // it takes two UTF-16 units.
  window.setWindowTitle(QStringLiteral("Corvane\U0001F338"));
  window.showMinimized();
  int asked = 0;
  first.onActivate([&] {
    ++asked;
    bringToFront(window.windowTitle());
  });

  {
    // The second instance is gone before the first handles events, so its request has to outlive
    // it.
    SingleInstance second(QStringLiteral("corvane-test"), folder);
    EXPECT_FALSE(second.isFirst());
    EXPECT_TRUE(second.activateFirst());
  }
  QElapsedTimer waited;
  waited.start();
  // The request arrives through the event loop, which nothing else runs here. The loop gives up
  // after five seconds, and the check below then fails instead of hanging.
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
  // The first instance was destroyed at the end of its block, which must have released the lock by
  // now.
  SingleInstance next(QStringLiteral("corvane-test"), folder);
  EXPECT_TRUE(next.isFirst());
}

TEST(SingleInstance, ALaterStartBeforeTheFirstListensStillEnds) {
  app();
  corvane::testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  // Takes the lock file directly, under the name SingleInstance would use, so the lock is held but
  // nobody answers. This is the state between a first start's locking and its listening.
  QLockFile held(folder + QStringLiteral("/corvane-test.lock"));
  ASSERT_TRUE(held.tryLock(0));
  SingleInstance second(QStringLiteral("corvane-test"), folder);
  EXPECT_FALSE(second.isFirst());
  // With nobody to reach, the call has to return false instead of waiting without end.
  EXPECT_FALSE(second.activateFirst(200));
}

// If no lock can be made, the instance counts as the first, so the program still starts.
TEST(SingleInstance, AnUnusableFolderLeavesTheStartUnprotected) {
  app();
  SingleInstance only(QStringLiteral("corvane-test"), QStringLiteral("/nonexistent/folder"));
  EXPECT_TRUE(only.isFirst());
}

// Sets environment variables for one test and puts the old values back after it.
class ScopedEnvironment {
 public:
  // Puts the values back in the order they were saved. Each name is set once per object here.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name.constData(), *value);
      } else {
        qunsetenv(name.constData());
      }
    }
  }
  void set(const char* name, const std::optional<QByteArray>& value) {
    // Whether the variable is set is asked separately, because qgetenv gives an empty result both
    // for an unset variable and for an empty one.
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                  ? std::optional<QByteArray>(qgetenv(name))
                                  : std::nullopt);
    // No value removes the variable, while an empty value sets it to nothing. The lock folder
    // cases need both.
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }

 private:
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// The defaults describe a path that could not be read: not a folder, and no permissions.
struct FolderMode {
  bool isFolder = false;
  uid_t owner = 0;
  mode_t permissions = 0;
};

FolderMode modeOf(const QString& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link to a folder is not reported as a folder.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  // Keeps only the nine permission bits and drops the file type and the special bits.
  return {S_ISDIR(st.st_mode), st.st_uid, mode_t(st.st_mode & 0777)};
}

TEST(LockFolder, WithoutARuntimeFolderTheLockGoesToAPrivateFolderOfTheUser) {
  app();
  corvane::testing::TempDir dir;
  const QString home = QString::fromStdString(dir.path().string());
  const QString cache = home + QStringLiteral("/cache");
  const QString expected = cache + QStringLiteral("/corvane-runtime");
  // A runtime folder that is not the user's own (here: a link) is passed over as well.
  QFile::link(home, home + QStringLiteral("/link"));
  const struct {
    const char* name;
    std::optional<QByteArray> runtime;
  } cases[] = {
      {"unset", std::nullopt},
      {"empty", QByteArray()},
      {"relative", QByteArray("run/user")},
      {"a link", (home + QStringLiteral("/link")).toUtf8()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case made, so each case has to create the folder anew.
    QDir(expected).removeRecursively();
    // Declared inside the loop and before the instances, so the variables return to their old
    // values after each case, once both instances are gone.
    ScopedEnvironment env;
    env.set("XDG_RUNTIME_DIR", c.runtime);
    env.set("XDG_CACHE_HOME", cache.toUtf8());
    EXPECT_EQ(lockFolder(), expected);
    const FolderMode mode = modeOf(expected);
    EXPECT_TRUE(mode.isFolder);
    EXPECT_EQ(mode.owner, ::getuid());
    EXPECT_EQ(mode.permissions, mode_t(0700));

    // The lock works there: a second start finds the first.
    SingleInstance first(QStringLiteral("corvane-test"));
    EXPECT_TRUE(first.isFirst());
    EXPECT_TRUE(QFileInfo::exists(expected + QStringLiteral("/corvane-test.lock")));
    // Without a folder argument both instances work it out themselves, so finding the first shows
    // that they agree on it.
    SingleInstance second(QStringLiteral("corvane-test"));
    EXPECT_FALSE(second.isFirst());
  }
}

TEST(LockFolder, TheSessionsOwnRuntimeFolderIsUsed) {
  corvane::testing::TempDir dir;
  const QString runtime = QString::fromStdString(dir.path().string()) + QStringLiteral("/run");
  ScopedEnvironment env;
  env.set("XDG_RUNTIME_DIR", runtime.toUtf8());
  // The test never creates this folder, so lockFolder has to make it, with access for the owner
  // only.
  EXPECT_EQ(lockFolder(), runtime);
  EXPECT_EQ(modeOf(runtime).permissions, mode_t(0700));
}

TEST(PrivateFolder, IsTightenedWhenOursAndRefusedWhenALinkOrAFile) {
  corvane::testing::TempDir dir;
  const QString base = QString::fromStdString(dir.path().string());
  const QString loose = base + QStringLiteral("/loose");
  // The mode of a new folder depends on the umask, so the chmod after it sets the loose
  // permissions exactly.
  ASSERT_TRUE(QDir().mkdir(loose));
  ::chmod(QFile::encodeName(loose).constData(), 0777);
  EXPECT_EQ(privateFolder(loose), loose);
  EXPECT_EQ(modeOf(loose).permissions, mode_t(0700));

  const QString nested = base + QStringLiteral("/a/b/c");
  // Missing parents are created, and the trailing slash is gone from the returned path.
  EXPECT_EQ(privateFolder(nested + QStringLiteral("/")), nested);
  EXPECT_EQ(modeOf(nested).permissions, mode_t(0700));

  QFile::link(loose, base + QStringLiteral("/link"));
  // The target is a proper private folder by now, so the refusal can only be due to the link.
  EXPECT_EQ(privateFolder(base + QStringLiteral("/link")), QString());
  // A trailing slash makes the system follow the link, so the slash has to go before the path is
  // examined.
  EXPECT_EQ(privateFolder(base + QStringLiteral("/link/")), QString());
  corvane::testing::write_file(dir.path() / "file", "x");
  EXPECT_EQ(privateFolder(base + QStringLiteral("/file")), QString());
}

}  // namespace
}  // namespace corvane::runner
