/*
 * Drives the track and playlist options sheets with simulated mouse and key input, and checks what
 * their entries do to the player's queue, the stored playlists, the open routes and the exported
 * files. A test fills playlists in the database, shows a page inside `host`, opens a sheet from a
 * "more" button and clicks an entry. The sheet gets the player and cubits through the process-wide
 * `SheetHolders::resolver()`, which the fixture replaces and later puts back. Much of the work
 * ends after the click returns, so results are mostly polled with `waitUntil`. Sheet messages are
 * read from the snackbar, while those of the export flow collect in `flowMessages`.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/backup/backup_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/core/services/snackbar_service.h"
#include "app/repository/backup/backup_repository.h"
#include "app/routes/app_router.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/playlist_edit_view.h"
#include "app/screens/library/playlist_view.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/library/create_playlist_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/audio_session.h"
#include "app/services/backup/backup_files.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player/mpv_player.h"
#include "tests/app/library/library_test_support.h"
#include "tests/app/library/plugin_world.h"

namespace corvane::app::library::testing {
namespace {

// The library pages over a real database and the real player, with the app-wide holders the
// sheets reach handed to them the way the app's providers would.
class OptionsSheetsTest : public LibraryFixture {
 protected:
  // Builds the holders from the bottom up: window and messenger, library cubits, player, backup
  // objects, then the resolver that hands them out. The downloader stays null here, and a test
  // that needs one builds it.
  void SetUp() override {
    LibraryFixture::SetUp();
    // Set before the player is built below. The null output plays without a sound device, and
    // untimed means it does not wait for real playback time.
    player::MpvPlayer::setDefaultOptions({{"ao", "null"}, {"ao-null-untimed", "yes"}});
    host = hostWindow(720, 820);
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    // The key is process-wide, so it holds a raw pointer to this test's messenger until TearDown
    // detaches it.
    SnackbarService::messengerKey().attach(messenger.get());
    library = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
    current = std::make_unique<CurrentPlaylistCubit>(playlistDao());
    session.grantFocus = true;
    musicPlayer = std::make_unique<player::CorvaneMusicPlayer>(
        player::CorvaneMusicPlayer::Options{db, nullptr, &session});
    // Wait for the restore to finish, so that it cannot change the queue while a test compares it.
    await(musicPlayer->sessionRestored());
    // The export goes through the real backup work; the save dialog answers `savedTo`.
    const QString root = QString::fromStdString(dir.path().string());
    QDir().mkpath(root + "/tmp");
    backups = std::make_unique<backup::BackupRepository>(backup::BackupDAO(db, true), db,
                                                         root + "/docs", root + "/supp");
    backups->setCacheDir(root + "/cache");
    backups->setDownloadsDir(std::nullopt);
    // The callbacks stand in for the system dialogs. They capture `this` and read `savedTo` when
    // called, so a test can change the answer between two exports.
    backupFiles = std::make_unique<backup::BackupFiles>(
        QSet<QString>{}, backup::BackupFiles::OpenDialog{},
        [this](QString) -> QCoro::Task<std::optional<QString>> { co_return savedTo; },
        [this](QString path, QString, QString, std::optional<QRect>) -> QCoro::Task<> {
          shared << path;
          co_return;
        },
        root + "/tmp");
    backupCubit = std::make_unique<backup::BackupCubit>(*backups, *backupFiles, nullptr);
    // Counts state changes that are not busy, not exports as such. A test therefore notes the
    // value before its click and waits for a larger one.
    QObject::connect(backupCubit.get(), &backup::BackupCubit::stateChanged,
                     [this](const backup::BackupState& state) {
                       if (!state.busy) ++backupsEnded;
                     });
    // The resolver is global to the process, so the one found here is kept and put back in
    // TearDown.
    savedResolver = SheetHolders::resolver();
    // The members are read on each call, not now. That is why a test can assign `downloader` after
    // SetUp and still have its sheets receive it.
    SheetHolders::resolver() = [this](const QWidget*) {
      SheetHolders holders;
      holders.player = musicPlayer.get();
      holders.library = library.get();
      holders.addToPlaylist = &addToPlaylist;
      holders.downloader = downloader.get();
      // The sheet passes the playlist's name and whether to share or save. The flow's messages go
      // into `flowMessages` instead of a snackbar, so `snackbar()` does not show them.
      holders.exportPlaylist = [this](QWidget* context, const QString& name, bool share) {
        backup::BackupFlowContext flow;
        flow.widget = context;
        flow.cubit = backupCubit.get();
        flow.showSnackbar = [this](const QString& text) { flowMessages << text; };
        // The export runs on after this call returns, so a test must wait on `backupsEnded`,
        // `flowMessages` or `shared` before it checks the result.
        plugins::startDetached(backup::BackupImportFlow::exportBackup(flow, name, share));
      };
      return holders;
    };
    // The pages read the library's state, so no test starts before its first load is done.
    ASSERT_TRUE(waitUntil([&] { return !library->state().isLoading(); }));
  }
  // Takes things down users first: the resolver that hands out the holders, the pages that refer
  // to the cubits, then each cubit before what it was built on. The base fixture goes last because
  // the database belongs to it.
  void TearDown() override {
    SheetHolders::resolver() = savedResolver;
    // Pages are owned here and are usually also children of `host`. Deleting them first removes
    // them from the window; if `host` went first, it would delete them and these pointers would
    // delete them again.
    pages.clear();
    downloader.reset();
    backupCubit.reset();
    backupFiles.reset();
    backups.reset();
    // googletest calls TearDown even when SetUp stopped early, so the player may not exist yet. A
    // running one is stopped before it is destroyed.
    if (musicPlayer) await(musicPlayer->stop());
    musicPlayer.reset();
    current.reset();
    library.reset();
    // Detach before the messenger is destroyed, or the global key would keep a dangling pointer.
    SnackbarService::messengerKey().attach(nullptr);
    messenger.reset();
    host.reset();
    LibraryFixture::TearDown();
  }

  // Takes ownership of `page` until TearDown. Without a `parent` the page becomes a child of
  // `host` and fills it; with one, the page keeps the parent and size it already has.
  template <class Page>
  Page& show(Page* page, QWidget* parent = nullptr) {
    pages.emplace_back(page);
    if (!parent) {
      page->setParent(host.get());
      page->resize(host->size());
    }
    page->show();
    drainEvents();
    return *page;
  }
  // Opens the playlist through the shared `current` cubit and returns once the title matches and
  // the list loader is gone. A timeout is recorded as a failure, but the page is still returned.
  PlaylistView& playlistPage(const QString& name) {
    auto& page = show(new PlaylistView(*current, name));
    EXPECT_TRUE(waitUntil([&] { return page.titleText() == name && !page.showsListLoader(); }));
    return page;
  }
  template <class Content>
  Content* topmost() {
    return app::testing::topmostContent<Content>(host.get());
  }
  bool noRouteOpen() { return app::testing::noRouteOver(host.get()); }
  static void click(QWidget* widget) {
    // A fatal assertion leaves just this helper. The calling test runs on with the failure
    // recorded, so callers that need the widget afterwards check it themselves.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  // The track sheet of the page's row `index`, opened by its more button.
  TrackOptionsBottomSheet* openTrackSheet(QWidget& page, int index) {
    // `index` counts from zero. The checks are EXPECT with an explicit return because the ASSERT
    // macros do not compile in a function that returns a value.
    auto* list = page.findChild<TrackListView*>();
    EXPECT_TRUE(list);
    if (!list) return nullptr;
    EXPECT_GT(list->shownCount(), index);
    if (list->shownCount() <= index) return nullptr;
    // Let pending layout and paint events run first, so the row's rectangle is the one on screen.
    QCoreApplication::processEvents();
    // The more button is asked of the list's delegate as a rectangle and is not looked up as a
    // widget, so the click goes to the viewport at that spot.
    const QRect more = list->delegate().moreButtonRect(list->shownRowRect(index));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, more.center());
    return topmost<TrackOptionsBottomSheet>();
  }
  // Gives an empty string when no snackbar is showing, which lets a test compare for "no message"
  // without a null check.
  QString snackbar() const {
    auto* s = messenger->currentSnackbar();
    return s ? s->message() : QString();
  }
  QStringList queueIds() const { return ids(musicPlayer->queueTracks()); }
  qint64 playlistId(const QString& title) const {
    for (const auto& entry : library->state().playlists) {
      if (entry.title == title) return entry.id;
    }
    // -1 marks a title that is not in the library's state; the deletion test waits for a negative
    // result.
    return -1;
  }

  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
  std::unique_ptr<LibraryItemsCubit> library;
  std::unique_ptr<CurrentPlaylistCubit> current;
  AddToPlaylistCubit addToPlaylist;
  player::AudioSession session;
  std::unique_ptr<player::CorvaneMusicPlayer> musicPlayer;
  SheetHolders::Resolver savedResolver;
  // Holds the pages given to `show()`. They must be gone before `host` and the cubits.
  std::vector<std::unique_ptr<QWidget>> pages;
  // Names of the routes pushed on the app router's root navigator, filled by the one test that
  // builds the router.
  QStringList pushed;
  std::unique_ptr<backup::BackupRepository> backups;
  std::unique_ptr<backup::BackupFiles> backupFiles;
  std::unique_ptr<backup::BackupCubit> backupCubit;
  // Null unless a test builds it; the resolver then passes null to the sheets.
  std::unique_ptr<DownloaderCubit> downloader;
  // The save dialog's answer: a path is the picked file, and `std::nullopt` is a cancelled dialog.
  std::optional<QString> savedTo;
  // Paths handed to the share callback, in order.
  QStringList shared;
  QStringList flowMessages;
  int backupsEnded = 0;
};

// Moves the pointer from the middle of `widget` by `dy`, in `steps` moves `msPerStep` apart by
// the events' own clock, and lets go there.
void dragBy(QWidget* widget, qreal dy, int steps, int msPerStep, quint64 startMs,
            const std::function<void()>& midway = {}) {
  // The path is kept in global coordinates because the widget moves along with the sheet. Measured
  // locally, a pointer that follows the sheet would seem to stand still.
  const QPointF start = widget->mapToGlobal(QPointF(widget->rect().center()));
  quint64 time = startMs;
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // The local position is worked out anew for each event, from where the widget is at that
    // moment.
    QMouseEvent event(type, widget->mapFromGlobal(at), at, Qt::LeftButton, buttons,
                      Qt::NoModifier);
    // Speed is set by these timestamps, not by how fast the test runs. For instance, 80 px in 4
    // moves of 8 ms is 20 px per 8 ms, or 2500 px per second.
    event.setTimestamp(time);
    QApplication::sendEvent(widget, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (int i = 1; i <= steps; ++i) {
    time += msPerStep;
    send(QEvent::MouseMove, start + QPointF(0, dy * i / steps), Qt::LeftButton);
    // With 20 steps the callback runs after move 10, while the button is still down. With a single
    // step it would not run, as 1 / 2 is 0.
    if (i == steps / 2 && midway) midway();
  }
  // The release carries the last move's time and place, so no pause is added that would slow a
  // fling down.
  send(QEvent::MouseButtonRelease, start + QPointF(0, dy), Qt::NoButton);
}

TEST_F(OptionsSheetsTest, ATrackSheetIsDraggedBackOrFlungAwayWithoutRunningAnEntry) {
  filledPlaylist("Road", 2);
  auto& road = playlistPage("Road");
  auto* sheet = openTrackSheet(road, 1);
  ASSERT_NE(sheet, nullptr);
  // A closed route may be deleted while the test still waits on it. The QPointer turns null then,
  // and the wait for closing accepts that as well as `isClosing()`.
  QPointer<ModalRoute> route = ModalRoute::of(sheet);
  ASSERT_TRUE(route && route->sheetDrag());
  // Once it has slid in (its fade effect is dropped then), the sheet rests.
  ASSERT_TRUE(waitUntil([&] { return !sheet->graphicsEffect(); }));
  // Taken after the entrance has ended; during the slide the position would be no fixed point to
  // return to.
  const QRect resting = route->contentGeometry();
  QWidget* entry = sheet->entry("Add to Queue");
  ASSERT_NE(entry, nullptr);
  const QStringList queued = queueIds();

  // A slow, short drag from an entry moves the sheet with the pointer and lets it settle back.
  dragBy(entry, resting.height() * 0.3, 20, 20, 1000, [&] {
    EXPECT_GT(route->contentGeometry().top(), resting.top());
    grabTo(*host, "track_options_sheet_dragged");
  });
  ASSERT_TRUE(waitUntil([&] { return route->contentGeometry() == resting; }));
  // A downward fling closes it, and the entry it started on did not run.
  dragBy(entry, 80, 4, 8, 5000);
  ASSERT_TRUE(waitUntil([&] { return route.isNull() || route->isClosing(); }));
  EXPECT_EQ(queueIds(), queued) << "nothing was added to the queue";
  EXPECT_EQ(snackbar(), QString());
}

TEST_F(OptionsSheetsTest, ARowsOptionsAddTheTrackToANewPlaylistShownOnItsPage) {
  filledPlaylist("Road", 2);
  // The app's router, built but not shown, noting each page its root navigator takes on: where
  // the sheet's navigation arrives.
  auto& router = AppRouter::globalRouter();
  std::unique_ptr<QWidget> routerView(router.build(AppRouter::globalRouterKey()));
  Navigator* root = router.rootNavigator();
  // `depth` lives in the lambda and follows the navigator's count. A name is noted when the count
  // grows, so a pop just lowers `depth`. `routerView` is the context object, so destroying it ends
  // the connection.
  QObject::connect(root, &Navigator::changed, routerView.get(), [&, depth = root->count()]() mutable {
    if (root->count() > depth) pushed << root->routes().last().name;
    depth = root->count();
  });
  auto& road = playlistPage("Road");
  auto* sheet = openTrackSheet(road, 1);
  ASSERT_NE(sheet, nullptr);
  // The saved playlist's rows offer playing alone and deleting from the playlist.
  EXPECT_EQ(sheet->labels(),
            QStringList({"Auto-Mix Play", "Play Next", "Add to Queue", "Add to Favorites",
                         "Add to Playlist", "Get latest metadata", "Share", "Open original link",
                         "Delete"}));
  QTest::qWait(300);  // the entrance, for the picture only
  grabTo(*host, "track_options_sheet");
  click(sheet->entry("Add to Playlist"));
  ASSERT_TRUE(noRouteOpen());
  EXPECT_EQ(pushed, QStringList{"AddToPlaylist"});
  // The navigation has been checked, so the router goes, and the page is shown below in the test's
  // own window.
  routerView.reset();
  // Row 1 is the second track, `t1`. The sheet leaves it in the shared cubit, from which the page
  // below takes it.
  EXPECT_EQ(addToPlaylist.state().track.id(), "t1");

  // The route's page: a new playlist, then the track put into it.
  auto& adding = show(new AddToPlaylistScreen(addToPlaylist, *library));
  ASSERT_TRUE(adding.hasCreateRow());
  QTest::mouseClick(adding.playlistList()->viewport(), Qt::LeftButton, {},
                    adding.createRowRect().center());
  auto* dialog = topmost<CreatePlaylistDialog>();
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->nameField(), "Evening");
  QTest::keyClick(dialog->nameField(), Qt::Key_Return);
  // The row's rectangle is empty until the new playlist has reached the list, so it also tells
  // when the row can be clicked.
  ASSERT_TRUE(waitUntil([&] { return !adding.rowRect(QStringLiteral("Evening")).isEmpty(); }));
  QTest::mouseClick(adding.playlistList()->viewport(), Qt::LeftButton, {},
                    adding.rowRect(QStringLiteral("Evening")).center());
  // Both conditions count: nothing may still be pending, and the playlist must be listed as
  // containing the track.
  ASSERT_TRUE(waitUntil(
      [&] { return adding.pending().isEmpty() && adding.containing().contains("Evening"); }));

  auto& evening = playlistPage("Evening");
  EXPECT_TRUE(waitUntil([&] { return evening.shownTrackRows() == 1; }));
  EXPECT_EQ(ids(current->state().playlist.tracks()), QStringList{"t1"});
}

// A downloaded track's tile says so in green and only closes the sheet; the other row's tile
// still offers the download.
TEST_F(OptionsSheetsTest, ADownloadedTracksTileIsGreenAndOnlyClosesTheSheet) {
  // The downloader works through the native library and a plug-in service.
  const std::shared_ptr<plugins::PluginService> plugins = pluginWorld(dir.path() / "packages");
  const QString root = QString::fromStdString(dir.path().string());
  for (const char* folder : {"/music", "/supp", "/docs", "/tmp"}) QDir().mkpath(root + folder);
  const db::DownloadRepository repository(db::DownloadDAO(
      db, db::TrackDAO(db), playlistDao(), db::DownloadFileResolver(root + "/supp", root + "/docs")));
  // A file has to exist where the download record will point. Three bytes are enough here, as
  // nothing plays it.
  QFile file(root + "/music/t0.mp3");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("ID3");
  file.close();
  filledPlaylist("Road", 2);
  await(repository.saveDownload("t0.mp3", root + "/music", DateTime::now(), song("t0", "Song 0")));
  // From here on the resolver gives the sheets a downloader. It must exist before the first sheet
  // is opened.
  downloader = std::make_unique<DownloaderCubit>(
      [] { return true; }, repository, library.get(), plugins, db::SettingsDAO(db),
      DownloaderFolders{root + "/supp", root + "/tmp", root + "/docs"});
  // The download was saved straight through the repository, so the cubit has to read it in before
  // it can report `t0` as downloaded.
  await(downloader->refreshDownloadedSongs());
  ASSERT_TRUE(downloader->isDownloaded("t0"));
  auto& road = playlistPage("Road");

  TrackOptionsBottomSheet* sheet = openTrackSheet(road, 0);
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->labels().contains("Download"));
  auto* tile = qobject_cast<SheetTile*>(sheet->entry("Available Offline"));
  ASSERT_NE(tile, nullptr) << sheet->labels().join(',').toStdString();
  // Green, whichever shade the theme gives it: a clear, saturated hue between yellow and cyan.
  for (const QColor& colour : {tile->style().textColor, tile->style().iconColor}) {
    // Qt gives hue in degrees, with pure green at 120, and -1 for greys, so a colourless tile
    // fails this lower bound as well.
    EXPECT_GE(colour.hslHue(), 90) << colour.name().toStdString();
    EXPECT_LE(colour.hslHue(), 150) << colour.name().toStdString();
    EXPECT_GE(colour.hslSaturationF(), 0.5) << colour.name().toStdString();
    EXPECT_DOUBLE_EQ(colour.alphaF(), 1.0);
  }
  grabTo(*host, "track_options_downloaded");
  click(tile);
  ASSERT_TRUE(waitUntil([&] { return noRouteOpen(); }));
  EXPECT_TRUE(downloader->state().active.isEmpty());

  sheet = openTrackSheet(road, 1);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->labels().contains("Download"));
  EXPECT_FALSE(sheet->labels().contains("Available Offline"));
  // On the painted page the download entry looks like the others, none dimmed, and every entry
  // ends in its chevron.
  ASSERT_TRUE(waitUntil([&] { return !sheet->graphicsEffect(); }));
  const QImage page = host->grab().toImage();
  // The lightest pixel painted between `from` and `to` pixels from the tile's left (negative:
  // from its right) across its height.
  auto lightest = [&](const QString& label, int from, int to) {
    QWidget* tile = sheet->entry(label);
    // The picture is of the whole window, so the tile's corner is first mapped into the window's
    // coordinates.
    const QPoint origin = tile->mapTo(host.get(), QPoint());
    int best = 0;
    // For a tile 400 px wide, -34 to -16 covers columns 366 to 383, while 2 to 10 covers columns 2
    // to 9; the end is excluded.
    for (int x = from < 0 ? tile->width() + from : from; x < (to < 0 ? tile->width() + to : to);
         ++x) {
      for (int y = 0; y < tile->height(); ++y) {
        best = std::max(best, page.pixelColor(origin + QPoint(x, y)).lightness());
      }
    }
    return best;
  };
  // A strip close to the tile's left edge, ahead of the icon, gives the lightness of the bare
  // background.
  const int backdrop = lightest("Share", 2, 10);
  for (const QString& label :
       {QStringLiteral("Add to Favorites"), QStringLiteral("Download"), QStringLiteral("Share"),
        QStringLiteral("Open original link")}) {
    SCOPED_TRACE(label.toStdString());
    // Lightness runs from 0 to 255. A strip with no chevron painted in it would stay near the
    // backdrop and miss the margin of 40.
    EXPECT_GT(lightest(label, -34, -16), backdrop + 40) << "a chevron at the end";
  }
  // Share serves as the reference for an entry that is not dimmed. Comparing the lightest pixels
  // lets the two icons differ in shape but not in strength.
  EXPECT_NEAR(lightest("Download", 16, 50), lightest("Share", 16, 50), 6) << "the icon";
  EXPECT_NEAR(lightest("Download", 64, 140), lightest("Share", 64, 140), 6) << "the label";
  grabTo(*host, "track_options_download");
}

TEST_F(OptionsSheetsTest, PlayNextAndAddToQueueChangeThePlayersQueue) {
  filledPlaylist("Road", 3);
  // The queue starts with tracks that are not in Road, so the place where each added track lands
  // is easy to see.
  await(musicPlayer->loadPlaylist(
      Playlist({song("q0"), song("q1")}, QStringLiteral("Queue"), PlaylistType::userPlaylist),
      false));
  ASSERT_EQ(queueIds(), QStringList({"q0", "q1"}));
  auto& road = playlistPage("Road");

  // Row 0 is `t0`. It must land between `q0` and `q1`, not at the end, which tells this entry from
  // Add to Queue.
  click(openTrackSheet(road, 0)->entry("Play Next"));
  ASSERT_TRUE(waitUntil([&] {
    return queueIds() == QStringList({"q0", "t0", "q1"});
  })) << queueIds().join(",").toStdString();
  EXPECT_EQ(snackbar(), "Added to Next in Queue");

  // `t2` goes behind everything, including the track just put in by Play Next.
  click(openTrackSheet(road, 2)->entry("Add to Queue"));
  ASSERT_TRUE(waitUntil([&] {
    return queueIds() == QStringList({"q0", "t0", "q1", "t2"});
  })) << queueIds().join(",").toStdString();
  EXPECT_EQ(snackbar(), "Added to Queue");
}

TEST_F(OptionsSheetsTest, AddToFavoritesPutsTheTrackIntoTheLikedPlaylistAndKeepsItThere) {
  filledPlaylist("Road", 1);
  auto& road = playlistPage("Road");
  // The second round starts with the track already liked. An entry that toggled would take it out
  // again; this one must keep it and give the same message.
  for (int round = 0; round < 2; ++round) {
    click(openTrackSheet(road, 0)->entry("Add to Favorites"));
    ASSERT_TRUE(noRouteOpen());
    ASSERT_TRUE(waitUntil([&] { return await(library->isTrackLiked(song("t0"))); }));
    EXPECT_EQ(snackbar(), "Song 0 added to favorites");
  }
}

TEST_F(OptionsSheetsTest, DeleteOnAPlaylistRowRemovesTheTrackFromThatPlaylist) {
  filledPlaylist("Road", 2);
  auto& road = playlistPage("Road");
  click(openTrackSheet(road, 0)->entry("Delete"));
  // Asks the library for the stored tracks, while the next check looks at the rows the open page
  // shows.
  ASSERT_TRUE(waitUntil(
      [&] { return ids(*await(library->getPlaylistTracks("Road"))) == QStringList{"t1"}; }));
  EXPECT_EQ(road.shownTrackRows(), 1);
  EXPECT_TRUE(waitUntil([&] { return snackbar() == "Song 0 removed from Road"; }))
      << snackbar().toStdString();
}

TEST_F(OptionsSheetsTest, TheLibraryCardsSheetQueuesPinsAndDeletesOnlyAfterConfirmation) {
  filledPlaylist("Road", 2);
  // The last argument gives Jazz its own track ids, so its track cannot be mistaken for one of
  // Road's.
  filledPlaylist("Jazz", 1, "j");
  auto& screen = show(new LibraryScreen(*library, nullptr, {}));
  ASSERT_TRUE(waitUntil([&] { return screen.shownTitles().size() == 2; }));
  auto openSheet = [&](const QString& title) -> PlaylistOptionsSheet* {
    // Relies on the cards' more buttons being found in the same order as the titles. An unknown
    // title gives -1 and so a null sheet.
    const int index = int(screen.shownTitles().indexOf(title));
    const auto buttons = screen.findChildren<IconButton*>(QStringLiteral("more"));
    if (index < 0 || index >= buttons.size()) return nullptr;
    buttons[index]->click();
    return topmost<PlaylistOptionsSheet>();
  };

  auto* sheet = openSheet("Road");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleText(), "Road");
  EXPECT_EQ(sheet->labels(),
            QStringList({"Play", "Add Playlist to Queue", "Share Playlist", "Export File",
                         "Pin to Top", "Delete Playlist"}));
  QTest::qWait(300);  // the entrance, for the picture only
  grabTo(*host, "playlist_options_sheet");
  click(sheet->tile("Add Playlist to Queue"));
  ASSERT_TRUE(waitUntil([&] { return queueIds() == QStringList({"t0", "t1"}); }));
  EXPECT_EQ(snackbar(), "Added Road to Queue");

  click(openSheet("Road")->tile("Pin to Top"));
  // The cubit's state is checked first and the screen's order after it, as the screen may follow
  // later.
  ASSERT_TRUE(waitUntil([&] {
    const auto& list = library->state().playlists;
    return !list.isEmpty() && list.front().title == "Road" && list.front().isPinned;
  }));
  ASSERT_TRUE(waitUntil([&] { return screen.shownTitles().value(0) == "Road"; }));
  EXPECT_TRUE(openSheet("Road")->labels().contains("Unpin"));
  // Reading the labels runs no entry, so the sheet is still open and has to be closed by hand
  // before the next step.
  ModalRoute::topmostOver(host.get())->pop();
  ASSERT_TRUE(noRouteOpen());

  // Delete asks first; cancelling keeps the playlist.
  for (const bool confirm : {false, true}) {
    click(openSheet("Jazz")->tile("Delete Playlist"));
    auto* confirmation = topmost<CorvaneDialogSurface>();
    ASSERT_NE(confirmation, nullptr);
    ASSERT_EQ(confirmation->buttons().size(), 2);
    // With the question still open nothing may have been deleted, in either pass.
    EXPECT_TRUE(await(library->getPlaylistTracks("Jazz")).has_value());
    if (confirm) grabTo(*host, "playlist_delete_confirmation");
    click(confirmation->buttons()[confirm ? 1 : 0]);
    ASSERT_TRUE(noRouteOpen());
  }
  ASSERT_TRUE(waitUntil([&] { return playlistId("Jazz") < 0; }));
  EXPECT_EQ(playlistId("Road") >= 0, true);
}

TEST_F(OptionsSheetsTest, ThePlaylistPagesSheetEditsOverThePageOnceEveryPageIsLoaded) {
  filledPlaylist("Long", 70);
  Navigator navigator(host.get());
  navigator.resize(host->size());
  navigator.show();
  auto* page = new PlaylistView(*current, QStringLiteral("Long"));
  // The page goes to the navigator and not through `show()`, which would make `pages` a second
  // owner.
  navigator.push(page, RouteMatch{});
  ASSERT_TRUE(waitUntil([&] { return page->shownTrackRows() > 0; }));
  // The test needs a playlist that is not fully loaded yet. If the first load brought all 70
  // tracks, the check on the editor would prove nothing.
  ASSERT_LT(page->shownTrackRows(), 70);

  IconButton* more = nullptr;
  for (auto* button : page->findChildren<IconButton*>()) {
    // Several buttons may be found on the page; the one wanted has the accessible name "More" and
    // no object name.
    if (button->objectName().isEmpty() && button->accessibleName() == "More") more = button;
  }
  ASSERT_NE(more, nullptr);
  more->click();
  auto* sheet = topmost<PlaylistOptionsSheet>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->labels(), QStringList({"Share file", "Export File", "Edit Playlist"}));
  click(sheet->tile("Edit Playlist"));
  ASSERT_TRUE(waitUntil([&] { return navigator.count() == 2; }));
  auto* editor = qobject_cast<PlaylistEditView*>(navigator.top());
  ASSERT_NE(editor, nullptr);
  // The editor must end up with all 70 tracks, though the page below had loaded fewer when the
  // sheet was opened.
  EXPECT_TRUE(waitUntil([&] { return editor->workingList().size() == 70; }));
  // The playlist page stays at the bottom of the stack, so leaving the editor leads back to it.
  EXPECT_EQ(navigator.widget(0), page);
}

TEST_F(OptionsSheetsTest, ExportWritesAReadablePlaylistFileAndShareHandsOneOver) {
  filledPlaylist("Road", 2);
  auto& screen = show(new LibraryScreen(*library, nullptr, {}));
  ASSERT_TRUE(waitUntil([&] { return screen.shownTitles().size() == 1; }));
  auto openSheet = [&]() -> PlaylistOptionsSheet* {
    const auto buttons = screen.findChildren<IconButton*>(QStringLiteral("more"));
    if (buttons.isEmpty()) return nullptr;
    buttons.front()->click();
    return topmost<PlaylistOptionsSheet>();
  };
  const QString target = QString::fromStdString((dir.path() / "Road export.json").string());

  struct Case {
    const char* what;
    std::optional<QString> saveTo;
    bool writesFile;
  };
  // The cancelled case must come first: the target exists after the second case, and the check for
  // a missing file would then fail.
  const Case cases[] = {{"the save dialog cancelled writes nothing", std::nullopt, false},
                        {"a picked file gets the playlist", target, true}};
  for (const auto& c : cases) {
    savedTo = c.saveTo;
    flowMessages.clear();
    // The counter runs on across both cases, so each one waits for it to pass the value it had
    // before the click.
    const int ended = backupsEnded;
    click(openSheet()->tile("Export File"));
    ASSERT_TRUE(waitUntil([&] { return backupsEnded > ended; })) << c.what;
    EXPECT_EQ(QFile::exists(target), c.writesFile) << c.what;
  }
  // The message may come after the cubit has stopped being busy, so it needs a wait of its own.
  // The list was cleared at the start of the second case.
  ASSERT_TRUE(waitUntil([&] { return !flowMessages.isEmpty(); }));
  EXPECT_EQ(flowMessages, QStringList{"Backup created at " + target});
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Parsing what was written shows that the file is readable JSON; broken content would give an
  // empty object and fail the checks on its fields.
  const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
  EXPECT_EQ(document.value("kind").toString(), "playlist");
  const QJsonArray playlists = document.value("playlists").toArray();
  ASSERT_EQ(playlists.size(), 1);
  EXPECT_EQ(playlists[0].toObject().value("name").toString(), "Road");
  EXPECT_EQ(playlists[0].toObject().value("entries").toArray().size(), 2);

  // Sharing does not use `savedTo`. The file's path arrives in `shared`, and the file must still
  // exist at that point.
  click(openSheet()->tile("Share Playlist"));
  ASSERT_TRUE(waitUntil([&] { return shared.size() == 1; }));
  EXPECT_TRUE(QFile::exists(shared.front()));
  EXPECT_TRUE(shared.front().endsWith(".json"));
}

TEST_F(OptionsSheetsTest, AFailedExportSaysWhyAndKeepsTheTargetFile) {
  filledPlaylist("Road", 1);
  // The chosen file is a folder: the write fails, the folder and the playlist stay.
  const QString folder = QString::fromStdString((dir.path() / "taken").string());
  // A folder cannot be opened for writing as a file, so the export fails in the same way on each
  // run.
  QDir().mkpath(folder);
  savedTo = folder;
  auto& road = playlistPage("Road");
  IconButton* more = nullptr;
  for (auto* button : road.findChildren<IconButton*>()) {
    if (button->accessibleName() == "More") more = button;
  }
  ASSERT_NE(more, nullptr);
  more->click();
  auto* sheet = topmost<PlaylistOptionsSheet>();
  ASSERT_NE(sheet, nullptr);
  click(sheet->tile("Export File"));
  ASSERT_TRUE(waitUntil([&] { return !flowMessages.isEmpty(); }));
  // Just the start of the message is compared, because the reason that follows depends on the
  // error.
  EXPECT_TRUE(flowMessages.front().startsWith("Failed to share backup: ")) << flowMessages.front().toStdString();
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(ids(*await(library->getPlaylistTracks("Road"))), QStringList{"t0"});
  // A failed export must also leave the busy state.
  EXPECT_FALSE(backupCubit->state().busy);
}

}  // namespace
}  // namespace corvane::app::library::testing
