/*
 * Drives the import, export and recovery flows through their real dialogs against a library in a
 * test folder. A test starts a flow, finds the dialog it opened, presses its buttons and then
 * awaits the flow, which cannot finish while a dialog is unanswered. Outcomes are read from what
 * the fixture records (snackbar texts and settings reloads), from the busy flag of the cubit and
 * from the database. Two kinds of dialog occur: kit surfaces drawn inside the test window, and
 * separate QDialog windows, each with its own finder.
 */
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "app/repository/backup/backup_repository.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/services/backup/backup_files.h"
#include "tests/app/backup/library_builder.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app_support/app_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app::backup {
namespace {

using namespace testing;
using namespace db;

// Lets the event loop run a little, so background work can come back.
void spin() {
  // A nested loop that a 5 ms timer ends. Events already queued and those that arrive meanwhile
  // are handled before it returns.
  QEventLoop loop;
  QTimer::singleShot(5, &loop, &QEventLoop::quit);
  loop.exec();
}

// The visible dialog of that name, once the event loop has shown it (null when it never does).
QDialog* dialogNamed(const QString& name) {
  // At 5 ms a round, 2000 rounds wait at least ten seconds before giving up.
  for (int i = 0; i < 2000; ++i) {
    spin();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (d && d->isVisible() && d->objectName() == name) return d;
    }
  }
  // Reached just when the dialog never came. The windows that do exist are listed, so that the log
  // shows what opened instead.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    ADD_FAILURE() << "window " << w->objectName().toStdString() << " visible " << w->isVisible()
                  << " " << w->metaObject()->className();
  }
  return nullptr;
}

// The kit dialog of that name open on top of `window`, once the event loop has shown it.
CorvaneDialogSurface* kitDialog(QWidget* window, const QString& name) {
  auto* surface = app::testing::topmostContent<CorvaneDialogSurface>(window);
  // A wrong or absent dialog is recorded as a failure here, and the null returned below lets the
  // caller stop with its own ASSERT.
  EXPECT_TRUE(surface && surface->objectName() == name)
      << (surface ? surface->objectName().toStdString() : std::string("none"));
  return surface && surface->objectName() == name ? surface : nullptr;
}

CorvaneDialogButton* action(CorvaneDialogSurface* dialog, const QString& label) {
  // The label must match exactly. Null means the dialog has no such button, so a caller that is
  // not sure of it has to check.
  for (auto* b : dialog->buttons()) {
    if (b->action().label == label) return b;
  }
  return nullptr;
}

// What a kit dialog says: its title and message, its body's texts and its playlists' names.
QString texts(QWidget* dialog) {
  QStringList out;
  // Accessible names are gathered along with the shown text because the title of a kit dialog is
  // looked up by its accessible name, as the drawing test does too.
  for (auto* l : dialog->findChildren<QLabel*>()) out << l->accessibleName() << l->text();
  for (auto* e : dialog->findChildren<ElidedText*>()) out << e->text();
  return out.join(u'\n');
}

// The counterpart of action for plain dialog windows, whose buttons are ordinary push buttons. It
// also returns null when no text matches.
QPushButton* button(QDialog* dialog, const QString& text) {
  for (auto* b : dialog->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

QString labels(QDialog* dialog) {
  QStringList out;
  for (auto* l : dialog->findChildren<QLabel*>()) out << l->text();
  return out.join(u'\n');
}

// Gives each test a fresh repository, file service, cubit and shown window, with callbacks that
// record instead of acting on an app.
class ImportFlowTest : public LibraryTest {
 protected:
  void SetUp() override {
    // Has to come first: the folder and the database future used below belong to the base fixture.
    LibraryTest::SetUp();
    root = db::testing::folderOf(dir);
    QDir().mkpath(root + "/tmp");
    repo = std::make_unique<BackupRepository>(BackupDAO(future, true), future, root + "/docs",
                                              root + "/supp");
    repo->setCacheDir(root + "/cache");
    repo->setDownloadsDir(std::nullopt);
    // The save dialog is replaced by a callback that returns no path at once, which is what a user
    // who cancels would give. The open dialog and share sheet are left empty, so tests pass file
    // paths in directly.
    files = std::make_unique<BackupFiles>(
        QSet<QString>{}, BackupFiles::OpenDialog{},
        [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        BackupFiles::ShareSheet{}, root + "/tmp");
    cubit = std::make_unique<BackupCubit>(*repo, *files, nullptr);
    window = std::make_unique<QWidget>();
    // English is set because the tests compare labels and messages word for word.
    new l10n::LocalizationScope(window.get(), {QStringLiteral("en")});
    window->resize(800, 600);
    window->show();
    // The context holds plain pointers and owns neither the window nor the cubit; both live in the
    // fixture until the test is over.
    context.widget = window.get();
    context.cubit = cubit.get();
    // Counts the calls, so a test can tell that an import had the settings reloaded.
    context.reloadSettings = [this]() -> QCoro::Task<> {
      ++reloads;
      co_return;
    };
    context.refreshAfterImport = []() -> QCoro::Task<> { co_return; };
    context.refreshDownloadedSongs = []() -> QCoro::Task<> { co_return; };
    context.showSnackbar = [this](const QString& text) { snackbars << text; };
  }
  // Writes the text as UTF-8 under the test folder and returns the full path to hand to a flow.
  QString file(const QString& name, const QString& text) {
    writeBytes(root + "/" + name, text.toUtf8());
    return root + "/" + name;
  }

  QString root;
  // Order matters here. Members are destroyed from the last to the first, so the window goes
  // before the cubit, and the cubit before the files and repository it was built from.
  std::unique_ptr<BackupRepository> repo;
  std::unique_ptr<BackupFiles> files;
  std::unique_ptr<BackupCubit> cubit;
  std::unique_ptr<QWidget> window;
  BackupFlowContext context;
  QStringList snackbars;
  int reloads = 0;
};

// One track and one playlist that refers to it, the smallest document of this kind that decodes
// and still has something to import.
const QString kPlaylistDoc =
    R"({"format":"corvane","schemaVersion":1,"kind":"playlist","tracks":[{"mediaId":"p::1","title":"One"}],"playlists":[{"name":"Road trip","type":"userPlaylist","entries":["p::1"]}]})";

TEST_F(ImportFlowTest, APlaylistDocumentIsImportedAsANewPlaylist) {
  // A named local outlives the flow awaited below, so the path stays valid across each suspension
  // of the coroutine.
  const std::optional<QString> path = file("p.json", kPlaylistDoc);
  // The task is kept and not awaited yet: it waits for the dialog, which the following lines have
  // to answer first.
  auto flow = BackupImportFlow::show(context, path);
  CorvaneDialogSurface* dialog = kitDialog(window.get(), "backupPreview");
  ASSERT_TRUE(dialog);
  auto* preview = dialog->findChild<BackupPreview*>();
  ASSERT_TRUE(preview);
  EXPECT_EQ(dialog->width(), 440);
  EXPECT_TRUE(texts(dialog).contains("Restore Options"));
  EXPECT_TRUE(texts(dialog).contains("1 playlists and 1 tracks"));
  EXPECT_TRUE(texts(dialog).contains("Road trip"));
  EXPECT_EQ(preview->modeBox()->currentText(), "Import as new playlists");
  EXPECT_EQ(preview->modeBox()->count(), 2);  // no replace for a playlist document
  // The document has no history or settings section, so the preview makes no box for either.
  EXPECT_EQ(preview->historyBox(), nullptr);
  EXPECT_EQ(preview->settingsBox(), nullptr);
  CorvaneDialogButton* proceed = action(dialog, "Continue");
  ASSERT_TRUE(proceed);
  // The library is the one section on offer here. With it unchecked nothing is left to import, so
  // Continue must be disabled until it is checked again.
  preview->libraryBox()->setChecked(false);
  EXPECT_FALSE(proceed->isEnabled());
  preview->libraryBox()->setChecked(true);
  EXPECT_TRUE(proceed->isEnabled());
  proceed->click();
  await(std::move(flow));
  EXPECT_EQ(snackbars, QStringList{"Import complete: 1 playlists created, 1 track entries added, "
                                   "0 history records added and 0 preferences applied."});
  // The settings are reloaded once even though no preference was applied.
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(cubit->state().busy);
}

TEST_F(ImportFlowTest, ReplaceNeedsConfirmationAndCancellingChangesNothing) {
  // Gives the library something that a replacement would put at risk.
  addPlaylist("Mine", {"p::9"});
  const std::optional<QString> path =
      file("b.json", backupText({track("p::1")}, {playlist("Road", {"p::1"})}));
  auto flow = BackupImportFlow::show(context, path);
  CorvaneDialogSurface* dialog = kitDialog(window.get(), "backupPreview");
  ASSERT_TRUE(dialog);
  auto* preview = dialog->findChild<BackupPreview*>();
  EXPECT_EQ(preview->modeBox()->currentText(), "Merge with existing data");
  // Index 2 is the third mode, replace. A full backup of the current format offers it, while
  // playlist documents and legacy backups stop at two modes.
  preview->modeBox()->setCurrentIndex(2);
  EXPECT_TRUE(texts(dialog).contains("This replaces the selected sections"));
  action(dialog, "Continue")->click();
  CorvaneDialogSurface* confirm = kitDialog(window.get(), "backupReplaceConfirm");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(texts(confirm).contains("Confirm Restore"));
  // Cancelling the second dialog ends the whole flow; it does not lead back to the options.
  action(confirm, "Cancel")->click();
  await(std::move(flow));
  EXPECT_TRUE(snackbars.isEmpty());
  EXPECT_FALSE(cubit->state().busy);
  // "Road" was not added beside "Mine", and the empty snackbar list above shows that no import was
  // reported.
  EXPECT_EQ(playlistDBs(database).count(), 1);
}

// Both dialogs of a replacing restore are drawn inside the app's window as its own dialogs are:
// the title painted on the dark card, Cancel on the left and the emphasised action on the right.
TEST_F(ImportFlowTest, TheRestoreDialogsDrawTheirTitleInsideAndTheirMainActionOnTheRight) {
  // The theme is applied before the flow starts, so the dialogs are created in a window that
  // already has it.
  AppTheme().apply(window.get());
  const std::optional<QString> path =
      file("b.json", backupText({track("p::1")}, {playlist("Road", {"p::1"})}));
  auto flow = BackupImportFlow::show(context, path);
  // Run once for each of the two dialogs. The ASSERT checks inside leave just this lambda, which
  // is why it returns nothing.
  auto expectKitDialog = [&](CorvaneDialogSurface* dialog, const QString& title,
                             const QString& main) {
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->window(), window.get());
    // Compares painted pixels, not style settings. The small tolerances here and below allow for
    // slight differences in rendering.
    EXPECT_LE(app::testing::colourDistance(
                  app::testing::backgroundOf(app::testing::paintedArea(dialog)),
                  dialog_colors::surface),
              2);
    QLabel* heading = nullptr;
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->accessibleName() == title) heading = label;
    }
    ASSERT_TRUE(heading);
    // Finding the label is not enough, as it could exist and draw nothing. Its pixels must contain
    // ink, and that ink must be near the title colour.
    const QImage painted = app::testing::paintedArea(heading);
    EXPECT_FALSE(app::testing::inkBox(painted).isEmpty());
    EXPECT_LE(app::testing::colourDistance(app::testing::inkOf(painted), dialog_colors::title), 8);
    const QList<CorvaneDialogButton*> buttons = dialog->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->action().label, "Cancel");
    EXPECT_EQ(buttons[1]->action().label, main);
    // Both positions are mapped to the window, so they can be compared whatever parents the
    // buttons have.
    EXPECT_LT(buttons[0]->mapTo(window.get(), QPoint()).x(),
              buttons[1]->mapTo(window.get(), QPoint()).x());
    // The main action is the emphasised one: its pill is painted in the accent's tint.
    EXPECT_LE(app::testing::colourDistance(
                  app::testing::backgroundOf(app::testing::paintedArea(buttons[1])),
                  app::testing::over(buttons[1]->fillColor(), dialog_colors::surface)),
              6);
  };
  CorvaneDialogSurface* options = kitDialog(window.get(), "backupPreview");
  {
    // The shared checks report the same lines for both dialogs; the trace tells which one failed,
    // and the braces end it before the next dialog.
    SCOPED_TRACE("the options");
    expectKitDialog(options, "Restore Options", "Continue");
  }
  // Without choosing replace, Continue would start a merge and the confirmation would never open.
  options->findChild<BackupPreview*>()->modeBox()->setCurrentIndex(2);
  action(options, "Continue")->click();
  CorvaneDialogSurface* confirm = kitDialog(window.get(), "backupReplaceConfirm");
  {
    SCOPED_TRACE("the confirmation");
    expectKitDialog(confirm, "Confirm Restore", "Yes, restore");
  }
  action(confirm, "Cancel")->click();
  await(std::move(flow));
}

TEST_F(ImportFlowTest, ALegacyBackupOffersNoReplace) {
  // This older shape has no format member, and its tracks name the playlists they are in, where
  // the current format has playlists list their tracks.
  const std::optional<QString> path = file(
      "old.json", R"({"playlists":[{"playlistName":"A"}],"media_items":[{"id":"x","title":"X","mediaInPlaylists":[{"playlistName":"A"}]}]})");
  auto flow = BackupImportFlow::show(context, path);
  CorvaneDialogSurface* dialog = kitDialog(window.get(), "backupPreview");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<BackupPreview*>()->modeBox()->count(), 2);
  EXPECT_TRUE(texts(dialog).contains("Legacy backup: only playlists"));
  // Closes the preview without any button. The flow must take that as a cancel, or the await below
  // would never return.
  ModalRoute::of(dialog)->pop();
  await(std::move(flow));
  EXPECT_FALSE(cubit->state().busy);
}

TEST_F(ImportFlowTest, AnUnreadableFileEndsInTheErrorDialog) {
  // The unsupported version makes decoding fail, so no preview opens and the message of the
  // decoder ends up in the error dialog.
  const std::optional<QString> path = file("bad.json", R"({"format":"corvane","schemaVersion":2})");
  auto flow = BackupImportFlow::show(context, path);
  // The error is a window of its own, not a surface inside the test window, so it is looked for
  // among the top-level windows.
  QDialog* error = dialogNamed("backupError");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->windowTitle(), "Restore Failed");
  EXPECT_TRUE(labels(error).contains("Unsupported backup schema version."));
  button(error, "OK")->click();
  await(std::move(flow));
  EXPECT_FALSE(cubit->state().busy);
}

TEST_F(ImportFlowTest, TwoFilesOpenedTogetherAreHandledOneAfterTheOther) {
  const std::optional<QString> first = file("1.json", kPlaylistDoc);
  const std::optional<QString> second = file("2.json", kPlaylistDoc);
  // Both flows are started before either is answered. The second has to wait for the first and
  // must not open its preview on top.
  auto a = BackupImportFlow::show(context, first);
  auto b = BackupImportFlow::show(context, second);
  CorvaneDialogSurface* preview = kitDialog(window.get(), "backupPreview");
  ASSERT_TRUE(preview);
  action(preview, "Continue")->click();
  await(std::move(a));
  // The second flow starts only now, and imports its copy under the next free name.
  preview = kitDialog(window.get(), "backupPreview");
  ASSERT_TRUE(preview);
  action(preview, "Continue")->click();
  await(std::move(b));
  // The first import took "Road trip", so the second copy of the same document becomes "Road trip
  // (1)" and is not merged into it.
  EXPECT_TRUE(playlistDBs(database).filter().nameEqualTo("Road trip (1)").findFirst());
}

TEST_F(ImportFlowTest, RecoveryFromAGoneSourceEndsInTheErrorDialog) {
  const std::optional<QString> gone = root + "/gone.db";
  // Naming a source skips the list of sources, so the missing file is reported straight away.
  auto flow = BackupImportFlow::recoverLibrary(context, gone);
  QDialog* error = dialogNamed("backupError");
  ASSERT_TRUE(error);
  EXPECT_TRUE(labels(error).contains("Recovery source is no longer available."));
  error->accept();
  await(std::move(flow));
  EXPECT_FALSE(cubit->state().busy);
}

TEST_F(ImportFlowTest, RecoveryShowsTheSummaryAndMerges) {
  // One track comes with a playlist and the other is added on its own, so the summary has to count
  // both.
  addPlaylist("Road", {"p::1"});
  addTrack("p::2");
  auto flow = BackupImportFlow::recoverLibrary(context);
  QDialog* sources = dialogNamed("libraryRecoverySource");
  ASSERT_TRUE(sources);
  auto* list = sources->findChild<QListWidget*>();
  ASSERT_TRUE(list && list->count() >= 1);
  // Emits the signal that a click on the first row would send, which avoids working out a mouse
  // position. The count check above makes sure that row exists.
  Q_EMIT list->itemClicked(list->item(0));
  QDialog* summary = dialogNamed("libraryRecoverySummary");
  ASSERT_TRUE(summary);
  EXPECT_TRUE(labels(summary).contains("Found 2 tracks, 2 playlists and 0 download records."));
  // Saves a picture of the dialog in the build folder for people to look at. Nothing is compared
  // with it.
  summary->grab().save(QString::fromUtf8(CORVANE_BINARY_DIR) + "/backup_recovery_summary.png");
  button(summary, "Merge recovered library")->click();
  await(std::move(flow));
  ASSERT_EQ(snackbars.size(), 1);
  EXPECT_EQ(snackbars[0], "Recovery complete: 1 playlist entries and 0 download records added.");
}

TEST_F(ImportFlowTest, ExportWithTheSaveDialogCancelledShowsNothing) {
  addPlaylist("Road", {"p::1"});
  // Can be awaited directly, because the save callback of the fixture answers at once and no
  // dialog waits for the test.
  await(BackupImportFlow::exportBackup(context));
  EXPECT_TRUE(snackbars.isEmpty());
  EXPECT_FALSE(cubit->state().busy);
  // An unknown playlist is an error and is reported, unlike a cancelled save, which stays silent.
  const std::optional<QString> missing = QString("Nope");
  await(BackupImportFlow::exportBackup(context, missing));
  EXPECT_EQ(snackbars, QStringList{"Failed to share backup: Playlist not found: Nope"});
}

// The desktop has no share sheet; the export is shown in its folder. Where nothing can show a
// folder (no opener on the path, no browser named), the user is told why and where the file is.
TEST_F(ImportFlowTest, SharingWhereTheDesktopHasNothingToShowTheFileWithSaysWhy) {
  addPlaylist("Road", {"p::1"});
  // A null result means the variable was not set. It is kept to tell that apart from a variable
  // set to an empty value.
  const QByteArray path = qgetenv("PATH");
  const QByteArray browser = qgetenv("BROWSER");
  const QByteArray defaultBrowser = qgetenv("DEFAULT_BROWSER");
  qputenv("PATH", "");
  qunsetenv("BROWSER");
  qunsetenv("DEFAULT_BROWSER");
  // The last argument asks for sharing instead of saving, so the save callback is not what decides
  // the outcome here.
  await(BackupImportFlow::exportBackup(context, std::nullopt, true));
  // Restored before the first ASSERT, which could leave the test early and pass the emptied PATH
  // on to later tests in the same process.
  qputenv("PATH", path);
  if (!browser.isNull()) qputenv("BROWSER", browser);
  if (!defaultBrowser.isNull()) qputenv("DEFAULT_BROWSER", defaultBrowser);
  ASSERT_EQ(snackbars.size(), 1);
  const QString lead = "Failed to share backup: this desktop has no application to show its "
                       "folder; the file is ";
  // Fatal, because the path is cut out of the message by the length of this lead.
  ASSERT_TRUE(snackbars[0].startsWith(lead)) << snackbars[0].toStdString();
  // The file named stays where it is said to be, so the user can still take it.
  const QString named = snackbars[0].mid(lead.size());
  // The shared copy is expected in the cache folder set in SetUp, not in the temporary folder
  // given to the file service.
  EXPECT_EQ(QFileInfo(named).absolutePath(), root + "/cache/corvane_exports");
  EXPECT_TRUE(QFileInfo(named).isFile());
  EXPECT_FALSE(cubit->state().busy);
}

}  // namespace
}  // namespace corvane::app::backup
