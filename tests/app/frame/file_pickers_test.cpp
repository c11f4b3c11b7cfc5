#include "app/services/file_pickers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <functional>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/services/backup/backup_files.h"
#include "app/services/desktop_window.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app {
namespace {

using testing::app;
using testing::await;
using testing::waitUntil;

struct Opened {
  QPointer<QWidget> parent;
  bool modal = false;
  bool seen = false;
};

// Cancels the file dialog that the next step opens, noting where it opened. Posted before the
// step: the dialog runs its own event loop, in which this finds it.
void cancelNextDialog(Opened& opened) {
  QMetaObject::invokeMethod(
      qApp,
      [&opened] {
        const auto dialog = [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); };
        if (!waitUntil([&] { return dialog() != nullptr; })) return;
        opened.seen = true;
        opened.parent = dialog()->parentWidget();
        opened.modal = dialog()->isModal();
        dialog()->reject();
      },
      Qt::QueuedConnection);
}

TEST(FilePickersTest, EverySystemPickerOpensModalOnTheAppsWindow) {
  app();
  DesktopWindow::resetForTesting();
  QWidget window;
  window.resize(800, 600);
  window.show();
  DesktopWindow::setWindow(&window);
  // A page inside another window: its dialogs belong to that window, not to the page.
  QWidget otherWindow;
  auto* page = new QWidget(&otherWindow);
  otherWindow.resize(500, 400);
  otherWindow.show();

  backup::BackupFiles files;
  LocalMusicCubit localMusic(LocalMusicService::create());
  struct Case {
    const char* name;
    std::function<bool()> open;  // true when the step answered "cancelled"
    QWidget* expected;
  };
  const std::vector<Case> cases = {
      {"backup import", [&] { return !await(files.pick()); }, &window},
      {"backup export", [&] { return !await(files.save(QStringLiteral("/nonexistent/b.json"))); },
       &window},
      {"local music folder",
       [&] {
         await(localMusic.addFolderViaPicker());
         return true;
       },
       &window},
      {"file from a page", [&] { return !file_pickers::openFile(QStringLiteral("M3U (*.m3u)"), page); },
       &otherWindow},
  };
  for (const Case& c : cases) {
    Opened opened;
    cancelNextDialog(opened);
    EXPECT_TRUE(c.open()) << c.name;
    ASSERT_TRUE(opened.seen) << c.name;
    EXPECT_EQ(opened.parent.data(), c.expected) << c.name;
    EXPECT_TRUE(opened.modal) << c.name;
  }
  localMusic.close();
  DesktopWindow::resetForTesting();
}

}  // namespace
}  // namespace corvane::app
