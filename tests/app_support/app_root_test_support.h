#pragma once

// Tests that run the app as the program does (the settings screens', the track lists' on their
// pages): the real native library, the app's database and services in a temporary home, and
// the app root with its navigation. A program that uses it gets its test environment with it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/my_app.h"
#include "tests/support/temp_dir.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app {
class SettingsView;
}

namespace corvane::app::plugins {
class PluginBloc;
}

namespace corvane::app::settings::testing {

using app::testing::holdAnimationsAt;
using app::testing::waitUntil;

// Lets queued work run for a few turns of the loop.
void drain();

// Writes a packed plug-in of the kind's test component.
void writePackage(const std::filesystem::path& path, const std::string& id,
                  const std::string& type = "content-resolver", const std::string& extra = "",
                  int manifestVersion = 1);

// Writes an unpacked plug-in folder, as an install leaves it.
void writePluginFolder(const std::filesystem::path& folder, const std::string& id,
                       const std::string& type, int manifestVersion = 1);

// The widget the user would click: its centre, with a real press and release.
void click(QWidget* widget, QPoint at = QPoint());

// A home of its own, the start-up of the program (native library, database, services, plug-in
// system) and the app root in a window of the given size.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void startApp(QSize size = QSize(1100, 760));
  plugins::PluginBloc& bloc() const;
  // The page on top of the explore branch's navigator, unwrapped from its routed page.
  QWidget* topPage() const;
  template <class T>
  T* top() const {
    QWidget* page = topPage();
    if (auto* t = qobject_cast<T*>(page)) return t;
    return page ? page->findChild<T*>() : nullptr;
  }
  // The last message shown, also once it has gone again: a message stays two seconds, and a
  // busy machine can reach the check after that.
  QString snackbar() const;
  // Takes the message off the screen and forgets it, so the next check sees only what follows.
  void clearSnackbar();
  void grab(const QString& name) const;
  // Opens the settings hub as a user does: home first when another branch is shown, then the
  // gear in the home page's title bar once the page shows it.
  SettingsView* openHub();

  QString home() const { return QString::fromStdString(dir.path().string()); }
  std::filesystem::path packages() const { return dir.path() / "packages"; }
  QString pluginsDir() const;

  corvane::testing::TempDir dir;
  QString lastSnackbar;
  std::unique_ptr<MyApp> root;
  // Runs once the program's start-up is done, before the app root is built.
  std::function<void()> beforeRoot;
};

}  // namespace corvane::app::settings::testing
