// The library as a user builds it and gets it back: a search result is liked, a playlist is
// created and filled from the search results, reordered on its edit page, the library is saved
// to a backup file, reset (which takes effect at the next start) and restored from that file,
// and the liked track and the playlist in its new order are there again.

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "app/l10n/app_localizations.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/playlist_edit_view.h"
#include "app/screens/library/playlist_view.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/library/create_playlist_dialog.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/track_list_view.h"
#include "tests/app/journeys/journey_support_b.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::journey_b {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

const l10n::AppLocalizations& english() { return l10n::lookupAppLocalizations({"en", {}}); }

QStringList titlesOf(const QList<bridge::Track>& tracks) {
  QStringList titles;
  for (const auto& track : tracks) titles << track.title();
  return titles;
}

class LibraryJourney : public JourneyFixture {
 protected:
  // The search plug-in answers a query that is an address with the lines found there.
  LoopbackHttpServer songs{[](const RecordedRequest&) {
    return CannedResponse::text("p1 Alpha Song\np2 Beta Song\np3 Gamma Song\n");
  }};

  template <class T>
  T* pageOf(int branch) const {
    QWidget* top = branchTop(branch);
    auto* page = qobject_cast<T*>(top);
    return page || !top ? page : top->findChild<T*>();
  }
  // The page of that kind on show anywhere in the window.
  template <class T>
  T* visiblePage() const {
    for (T* page : window_->findChildren<T*>()) {
      if (page->isVisible()) return page;
    }
    return nullptr;
  }
  // The search results' track list and the row of the result with that title (-1: none).
  std::pair<TrackListView*, int> resultRow(const QString& title) const {
    for (auto* list : window_->findChildren<TrackListView*>(QStringLiteral("searchTracks"))) {
      if (!list->isVisible()) continue;
      for (int row = 0; row < list->shownCount(); ++row) {
        if (list->shownTrack(row).title() == title) return {list, row};
      }
    }
    return {nullptr, -1};
  }
  // The options sheet of a search result, opened by its options button as a user does.
  TrackOptionsBottomSheet* optionsOf(const QString& title) {
    const auto [list, row] = resultRow(title);
    EXPECT_NE(list, nullptr) << title.toStdString();
    if (!list) return nullptr;
    const QRect more = list->delegate().moreButtonRect(list->shownRowRect(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, more.center());
    TrackOptionsBottomSheet* sheet = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (sheet = topContent<TrackOptionsBottomSheet>()); }));
    return sheet;
  }
  void addToPlaylist(const QString& title, const QString& playlist) {
    TrackOptionsBottomSheet* sheet = optionsOf(title);
    ASSERT_NE(sheet, nullptr);
    click(sheet->entry(english().menuAddToPlaylist()));
    AddToPlaylistScreen* page = nullptr;
    // A page above the navigation, on the root navigator.
    ASSERT_TRUE(waitUntil([&] {
      for (auto* p : window_->findChildren<AddToPlaylistScreen*>()) {
        if (p->isVisible()) page = p;
      }
      return page != nullptr;
    }));
    // The page's rows are drawn by its list; a click lands on the row's place in it.
    ASSERT_TRUE(waitUntil([&] { return !page->rowRect(playlist).isEmpty(); }));
    QTest::mouseClick(page->playlistList()->viewport(), Qt::LeftButton, {},
                      page->rowRect(playlist).center());
    ASSERT_TRUE(waitUntil([&] { return page->containing().contains(playlist) && page->pending().isEmpty(); }));
    QPointer<AddToPlaylistScreen> left = page;
    click(iconButton(page, Glyph::back));
    ASSERT_TRUE(waitUntil([&] { return !left || !left->isVisible(); }));
  }
  LibItemCard* libraryCard(const QString& title) const {
    for (auto* card : window_->findChildren<LibItemCard*>()) {
      if (card->isVisible() && card->entry().title == title) return card;
    }
    return nullptr;
  }
  QStringList libraryTitles() const {
    auto* page = pageOf<LibraryScreen>(1);
    return page ? page->shownTitles() : QStringList();
  }
  // The tracks of a library entry as its page lists them.
  QStringList openedTracks(const QString& entry) {
    openBranch(1);
    click(libraryCard(entry));
    PlaylistView* page = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (page = pageOf<PlaylistView>(1)) && page->isVisible(); }));
    if (!page) return {};
    TrackListView* list = page->findChild<TrackListView*>(QStringLiteral("playlistTracks"));
    EXPECT_TRUE(waitUntil([&] { return list && list->isVisible() && list->shownCount() > 0; }))
        << page->signBoardMessage().toStdString();
    return list ? titlesOf(list->shownTracks()) : QStringList();
  }
  // A file picked in the dialog that the settings row opens.
  void throughBackupRow(const QString& row, const QString& file) {
    QWidget* page = openSettingsPage(QStringLiteral("BackupSettings"));
    ASSERT_NE(page, nullptr);
    answerNextFileDialog(file);
    click(shown(row));
  }
};

TEST_F(LibraryJourney, LikedTracksAndAPlaylistSurviveAResetThroughTheirBackup) {
  start();
  const auto& t = english();
  // The search plug-in, installed through the manager.
  const auto package = dir.path() / "packages" / "radio.cvx";
  writePackage(package, "radio");
  installThroughManager(openPluginManager(), package);
  ASSERT_TRUE(waitUntil([&] {
    return plugins().state().isPluginLoaded("radio") && !plugins().state().hasActiveOperations();
  })) << plugins().state().error.value_or("no error").toStdString();
  goBack(0);
  goBack(0);

  // Search.
  openBranch(2);
  QLineEdit* field = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (field = shown<QLineEdit>(QStringLiteral("searchField"))); }));
  // The page takes a search only once it has the plug-in to ask (it learns of it after it was
  // shown); a Return before that is ignored, as a user's would be.
  ASSERT_TRUE(waitUntil([&] {
    auto* search = shown<SearchScreen>(QString());
    return search && search->selectedPluginId() == QStringLiteral("radio");
  }));
  click(field);
  QTest::keyClicks(field, QString::fromStdString(songs.url("/songs")));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return resultRow("Gamma Song").first != nullptr; }))
      << visibleTexts(window_.get()).join(" | ").toStdString();
  picture("journey_library_search");

  // Like one.
  TrackOptionsBottomSheet* sheet = optionsOf("Alpha Song");
  ASSERT_NE(sheet, nullptr);
  click(sheet->entry(t.playerAddToFavorites()));
  EXPECT_TRUE(waitUntil([&] { return snackbar() == t.snackbarAddedToLiked("Alpha Song"); }))
      << snackbar().toStdString();

  // A new playlist from the library's header.
  openBranch(1);
  click(iconButton(branchTop(1), Glyph::plus, t.playlistCreateNew()));
  CreatePlaylistDialog* create = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (create = topContent<CreatePlaylistDialog>()); }));
  click(create->nameField());
  QTest::keyClicks(create->nameField(), "Road Trip");
  QTest::keyClick(create->nameField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return libraryCard("Road Trip") != nullptr; }))
      << libraryTitles().join(" | ").toStdString();

  // Three results into it.
  openBranch(2);
  for (const char* title : {"Alpha Song", "Beta Song", "Gamma Song"}) {
    SCOPED_TRACE(title);
    addToPlaylist(QString::fromLatin1(title), "Road Trip");
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(openedTracks("Road Trip"), (QStringList{"Alpha Song", "Beta Song", "Gamma Song"}));

  // Reordered on its edit page: the first row's handle dragged below the third row.
  click(iconButton(branchTop(1), Glyph::more, t.buttonMore()));
  PlaylistOptionsSheet* options = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (options = topContent<PlaylistOptionsSheet>()); }));
  click(options->tile(t.playlistEdit()));
  PlaylistEditView* edit = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    edit = visiblePage<PlaylistEditView>();
    return edit && edit->isVisible() && edit->isInitialised();
  }));
  SliverPlaylistItems* rows = edit->items();
  const QPoint handle = rows->handleRect(0).center();
  const QPoint below = QPoint(handle.x(), rows->handleRect(2).bottom() - 2);
  QWidget* surface = rows->viewport();  // a list takes its mouse on its viewport
  QTest::mousePress(surface, Qt::LeftButton, {}, handle);
  QTest::mouseMove(surface, (handle + below) / 2);
  QTest::mouseMove(surface, below);
  QTest::mouseRelease(surface, Qt::LeftButton, {}, below);
  EXPECT_EQ(titlesOf(rows->tracks()), (QStringList{"Beta Song", "Gamma Song", "Alpha Song"}));
  click(iconButton(edit, Glyph::check, t.buttonOk()));
  ASSERT_TRUE(waitUntil([&] { return visiblePage<PlaylistEditView>() == nullptr; }));
  const QStringList reordered = {"Beta Song", "Gamma Song", "Alpha Song"};
  goBack(1);
  EXPECT_EQ(openedTracks("Road Trip"), reordered);
  goBack(1);
  const QStringList before = libraryTitles();
  EXPECT_TRUE(before.contains("Road Trip"));

  // Saved to a file of the user's choosing.
  const QString backup = testing::folderOf(dir) + QStringLiteral("/library-backup.json");
  throughBackupRow(QStringLiteral("backupSaveRow"), backup);
  ASSERT_TRUE(waitUntil([&] { return snackbar() == t.storageBackupCreatedAt(backup); }))
      << snackbar().toStdString();
  EXPECT_TRUE(QFile::exists(backup));

  // The reset, confirmed, takes effect at the next start.
  click(shown(QStringLiteral("resetAppRow")));
  CorvaneDialogButton* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* b : window_->findChildren<CorvaneDialogButton*>()) {
      if (b->isVisible() && b->action().label == t.storageResetButton()) confirm = b;
    }
    return confirm != nullptr;
  }));
  click(confirm);
  ASSERT_TRUE(waitUntil([&] { return snackbar() == t.backupResetPending(); })) << snackbar().toStdString();
  stop();
  start();
  openBranch(1);
  ASSERT_TRUE(waitUntil([&] { return pageOf<LibraryScreen>(1) != nullptr; }));
  drainEvents();
  EXPECT_EQ(libraryCard("Road Trip"), nullptr) << libraryTitles().join(" | ").toStdString();
  picture("journey_library_after_reset");

  // Restored from the file.
  throughBackupRow(QStringLiteral("restoreBackupRow"), backup);
  CorvaneDialogSurface* preview = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (preview = topContent<CorvaneDialogSurface>()); }))
      << snackbar().toStdString();
  ASSERT_EQ(preview->objectName(), "backupPreview");
  auto* choice = preview->findChild<backup::BackupPreview*>();
  ASSERT_NE(choice, nullptr);
  ASSERT_NE(choice->libraryBox(), nullptr);
  EXPECT_TRUE(choice->libraryBox()->isChecked());
  click(preview->buttons().last());
  openBranch(1);
  ASSERT_TRUE(waitUntil([&] { return libraryCard("Road Trip") != nullptr; }))
      << libraryTitles().join(" | ").toStdString() << " / " << snackbar().toStdString();
  picture("journey_library_restored");
  EXPECT_EQ(openedTracks("Road Trip"), reordered);
  goBack(1);
  const QString liked = [&] {
    for (const QString& title : libraryTitles()) {
      if (title != "Road Trip") return title;
    }
    return QString();
  }();
  EXPECT_EQ(openedTracks(liked), QStringList{"Alpha Song"}) << liked.toStdString();
}

}  // namespace
}  // namespace corvane::app::journey_b
