#include "app/services/file_pickers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/services/backup/backup_files.h"
#include "app/services/desktop_window.h"
#include "tests/app_support/app_test_support.h"
#include "tests/app_support/file_dialog_answer.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using testing::answerNextFileDialog;
using testing::app;
using testing::await;
using testing::folderOf;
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

// Answers the next picker with `path` as a user does who has already clicked into its name
// field: the dialog is the active window and the field has the focus (which makes a dialog keep
// the field's text when a file is chosen for it).
void answerInTheFocusedField(const QString& path, int limitMs, QStringList& faults) {
  QMetaObject::invokeMethod(
      qApp,
      [path, limitMs, &faults] {
        QFileDialog* dialog = nullptr;
        if (!waitUntil([&] { return (dialog = testing::shownFileDialog()) != nullptr; })) return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        dialog->activateWindow();
        if (name) name->setFocus();
        EXPECT_TRUE(name && waitUntil([&] { return name->hasFocus(); }));
        answerNextFileDialog(path, limitMs, [&faults](const QString& fault) { faults << fault; });
      },
      Qt::QueuedConnection);
}

TEST(FilePickersTest, APathTypedIntoTheNameFieldAnswersEachPicker) {
  app();
  QWidget window;
  window.resize(800, 600);
  window.show();
  corvane::testing::TempDir dir;
  corvane::testing::write_file(dir / "backup.json", "{}");
  const QString folder = folderOf(dir);
  const QString file = folder + QStringLiteral("/backup.json");
  const QString saved = folder + QStringLiteral("/saved.json");
  struct Case {
    const char* name;
    std::function<std::optional<QString>()> pick;
    QString typed;
    std::optional<QString> picked;
    QString fault;  // how the answer's fault begins, or nothing
  };
  const std::vector<Case> cases = {
      {"an existing file", [&] { return file_pickers::openFile(QStringLiteral("JSON (*.json)"), &window); },
       file, file, {}},
      // The field holds the suggested name when the dialog shows.
      {"a file to save",
       [&] {
         return file_pickers::saveFile(folder + QStringLiteral("/suggested.json"),
                                       QStringLiteral("JSON (*.json)"), &window);
       },
       saved, saved, {}},
      {"a folder", [&] { return file_pickers::folder(&window); }, folder, folder, {}},
      // A folder's dialog does not close on a file: the answer is a fault, and the dialog is
      // cancelled.
      {"a file for a folder", [&] { return file_pickers::folder(&window); }, file, std::nullopt,
       QStringLiteral("the file dialog \"")},
  };
  for (const Case& c : cases) {
    QStringList faults;
    answerInTheFocusedField(c.typed, testing::kWaitLimitMs, faults);
    const std::optional<QString> picked = c.pick();
    EXPECT_EQ(picked, c.picked) << c.name;
    if (c.fault.isEmpty()) {
      EXPECT_TRUE(faults.isEmpty()) << c.name << ": " << faults.join(" | ").toStdString();
    } else {
      ASSERT_EQ(faults.size(), 1) << c.name;
      EXPECT_TRUE(faults[0].startsWith(c.fault) && faults[0].contains(QStringLiteral("stayed open")))
          << faults[0].toStdString();
    }
  }
  // No dialog at all is a fault too, told once its limit has passed.
  QStringList faults;
  answerNextFileDialog(file, 1, [&faults](const QString& fault) { faults << fault; });
  ASSERT_TRUE(waitUntil([&] { return !faults.isEmpty(); }));
  EXPECT_EQ(faults, QStringList{QStringLiteral("no file dialog opened within 1 ms")});
}

}  // namespace
}  // namespace corvane::app
