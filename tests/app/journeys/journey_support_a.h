#pragma once

// The journeys' program: the real window and the whole start-up as the program's entry runs
// them, in a home of the test's own, with the plug-in catalogue, its packages and the music
// served from a loopback server. Widgets are found by object name or type and driven with
// clicks and keys; the holders are only read to check what happened.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/main_window.h"
#include "app/my_app.h"
#include "app/screens/widgets/glyph.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::player {
class CorvaneMusicPlayer;
}

namespace corvane::app {
class AlbumView;
class WindowCaption;
}

namespace corvane::app::testing {

// The catalogue with one repository to install: "radio" (a content resolver), "words" (search
// suggestions) and "lyrics" (a lyrics provider); the album "Road Album" of three tones of a
// minute each ("One", "Two", "Three"). Streams answer byte ranges, as players seek with them.
class JourneyServer {
 public:
  JourneyServer();
  ~JourneyServer();

  // "http://127.0.0.1:<port>", the address every path below is served under.
  std::string base() const { return server_.url(""); }
  int hitsOf(const std::string& path);
  // Package downloads wait at the gate (and the server with them) until it opens.
  void holdPackages() { holding_ = true; }
  corvane::testing::Gate& packages() { return packages_; }

 private:
  corvane::testing::CannedResponse answer(const corvane::testing::RecordedRequest& request);

  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> hits_;
  std::atomic<bool> holding_{false};
  corvane::testing::Gate packages_;
  corvane::testing::LoopbackHttpServer server_;
};

// A home for the program and the process-wide settings a start needs here: the build's native
// library, the null audio output, the catalogue at `server`, no desktop bus, country look-ups
// that find nothing. A parent process may hand its profile folder and its server's address to
// the process it starts ("CORVANE_JOURNEY_HOME", "CORVANE_JOURNEY_SERVER").
class JourneyFixture : public StartupFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the program's entry does: the window, then the whole start-up in it. Answers once the
  // window shows the app (its onboarding on a first start).
  // A second program start in one process would find the first one's process-wide state (the
  // player, the native library): a journey after another runs in a child process instead.
  void start();
  // The user's action that ends the program runs in the program's event loop, which ends as
  // the window closes; what the program keeps at its end is written then. The window is gone
  // afterwards.
  void quitWith(const std::function<void()>& userAction);
  // The caption the app draws over its window.
  WindowCaption* caption() const;

  MyApp& root() const;
  template <class W>
  W* find(const QString& name = {}) const {
    return window->findChild<W*>(name);
  }
  // Waits until a shown widget of that type (and name) exists.
  template <class W>
  W* waitForShown(const QString& name = {}) const {
    W* found = nullptr;
    const bool shown = waitUntil([&] {
      for (W* w : window->findChildren<W*>(name)) {
        if (w->isVisible()) {
          found = w;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(shown) << "no shown " << W::staticMetaObject.className() << " "
                       << name.toStdString();
    return found;
  }
  // Goes through the first-start screens: picks the language and the country in the
  // onboarding, continues, and waits until the bootstrap has installed the catalogue and
  // handed over to the app.
  void passFirstStart(const QString& language, const QString& country);
  // Goes to the search screen, types the album's query into its field, sends it with Enter and
  // opens the album from its result card; answers the album page once its tracks show.
  AlbumView* openAlbumFromSearch();
  // The navigation button of a branch (0 home ... 4 offline) in the rail or the bottom bar.
  QAbstractButton* branchButton(int branch) const;
  player::CorvaneMusicPlayer& player() const;
  QStringList queueTitles() const;
  double positionSeconds() const;

  // The journey server's addresses: the catalogue, the search that finds the album, the media
  // id the app gives one of the album's tracks ("One", "Two" or "Three").
  std::string url(const std::string& path) const { return base + path; }
  QString albumQuery() const { return QString::fromStdString(url("/search")); }
  QString trackId(const QString& title) const;

  // The server of this process, or none when a parent process serves (its address is given).
  std::unique_ptr<JourneyServer> server;
  std::string base;
  std::unique_ptr<MainWindow> window;
};

// Runs the test being run again in a process of its own (with `environment` added to this
// one's) and answers its exit code; its output goes to `output`.
int runThisTestInChild(const QStringList& environment, QString* output);

// The program, its player with it, starts once per process: the player is made for the first
// start's database and stays to the process's end. A journey after one that started the program
// runs again in a process of its own; true when it did (its result counted), so the caller skips.
bool ranInAProcessOfItsOwn();
// Notes that a journey started the program in this process.
void noteProgramStarted();

// Picks the entry with that value as a user does: the list opens from the keyboard, the
// arrows move to the entry, Enter takes it.
void pickFromList(QComboBox* field, const QString& value);

// Presses on `from` and moves the pointer in steps to `to` (in `area`), then releases there.
void dragTo(QWidget* from, QPoint to, QWidget* area);

// The texts of the shown labels and buttons under `root`.
QStringList shownTexts(const QWidget* root);

// Clicks the shown icon button with that glyph under `root`.
void clickIcon(QWidget* root, Glyph glyph);

}  // namespace corvane::app::testing
