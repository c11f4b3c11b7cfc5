#pragma once

// The program as a user meets it, for the journeys of this file set: the real start-up in a
// home of its own (real database, real native library, the player with the null audio output),
// the app inside its window and frame, and the few moves a user makes on it (a click, a branch,
// the settings hub, a file picked in Qt's own file dialog).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/my_app.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app {
class IconButton;
class ModalRoute;
class PluginManagerScreen;
class SettingsView;
enum class Glyph;
namespace plugins {
class PluginBloc;
}
}  // namespace corvane::app

namespace corvane::app::journey_b {

using testing::drainEvents;
using testing::waitUntil;

// A real press and release at the widget's centre (or at `at`); the widget must be on show.
void click(QWidget* widget, QPoint at = QPoint());

// The texts a user reads under `root`: labels, buttons, placeholders and tooltips of the widgets
// on show.
QStringList visibleTexts(const QWidget* root);

// Writes a packed plug-in of a test component ("plugin-content-resolver") with a manifest whose
// name is "Plug-in <id>"; `extra` is appended inside the manifest's object.
void writePackage(const std::filesystem::path& path, const std::string& id,
                  const std::string& component = "plugin-content-resolver",
                  const std::string& extra = "");

// Answers `path` in the next file dialog of Qt's own as a user does
// (tests/app_support/file_dialog_answer.h); a dialog that does not close with it fails the test.
void answerNextFileDialog(const QString& path);

class JourneyFixture : public testing::StartupFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program's start-up into a window of that size; answers once the routed app is shown.
  MyApp& start(QSize size = QSize(1280, 800));
  // Closes the window and forgets the process's start, as the program's end does.
  void stop();

  MyApp& root() const { return *root_; }
  plugins::PluginBloc& plugins() const;
  // The message of the snackbar on show, or empty.
  QString snackbar() const;
  // The widget on show with that object name (and type) inside the window, or null.
  template <class T = QWidget>
  T* shown(const QString& name) const {
    for (T* w : window_->findChildren<T*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // The topmost dialog or sheet over the app, or null.
  ModalRoute* topRoute() const;
  template <class T>
  T* topContent() const;
  // Shows a branch of the navigation shell through its button (0 explore ... 4 offline).
  void openBranch(int branch);
  // The page on top of the branch's navigator, unwrapped from its provided page.
  QWidget* branchTop(int branch) const;
  // Opens the settings hub through the gear of the home page's title bar.
  SettingsView* openSettingsHub();
  // Opens a page of the settings hub by its row ("BackupSettings"); answers the page once shown.
  QWidget* openSettingsPage(const QString& pageName);
  // The plug-in manager, reached through the settings hub.
  PluginManagerScreen* openPluginManager();
  // Installs the package through the manager's install button and its file dialog.
  void installThroughManager(PluginManagerScreen* manager, const std::filesystem::path& package);
  // The icon button on show under `page` with that glyph (and tooltip, when one is given).
  IconButton* iconButton(QWidget* page, Glyph glyph, const QString& tooltip = QString()) const;
  // The back arrow of the page on top of the branch, as a user leaves a page.
  void goBack(int branch);
  // Saves a picture of the window into the build's tests folder, for people to look at.
  void picture(const QString& name) const;

  std::unique_ptr<MainWindow> window_;
  QPointer<MyApp> root_;
};

}  // namespace corvane::app::journey_b

#include "app/screens/widgets/modal_route.h"

namespace corvane::app::journey_b {

template <class T>
T* JourneyFixture::topContent() const {
  ModalRoute* route = topRoute();
  return route && !route->isClosing() ? qobject_cast<T*>(route->content()) : nullptr;
}

}  // namespace corvane::app::journey_b
