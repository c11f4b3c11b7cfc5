// The app's track lists on their real pages, each opened through its route in the running app
// with the test content resolver: what every row promises, whichever page it is on.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <functional>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/library/playlist_edit_view.h"
#include "app/screens/library/playlist_view.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/song_tile.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/utils/load_image.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/app_support/painted_pixels.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::lists::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using settings::testing::AppTest;
using settings::testing::drain;
using settings::testing::writePackage;

// A track of the test plug-in "radio" by one artist, on one album.
bridge::Track radioTrack(const QString& id, const QString& title, const QString& artwork = {}) {
  const bridge::ArtistSummary singer(QStringLiteral("radio::ar1"), QStringLiteral("Singer"),
                                     std::nullopt, std::nullopt, std::nullopt);
  const bridge::AlbumSummary album(QStringLiteral("radio::al1"), QStringLiteral("Record"),
                                   bridge::SharedList<bridge::ArtistSummary>(), std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt);
  return bridge::Track(QStringLiteral("radio::") + id, title,
                       bridge::SharedList<bridge::ArtistSummary>({singer}), album, 180000u,
                       bridge::Artwork(artwork, std::nullopt, std::nullopt,
                                       bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

class TrackListPagesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The app's player, as the program sets it up after the start, and a downloaded track the
    // app finds when it starts.
    beforeRoot = [this] {
      db::testing::await(setupPlayerCubit());
      const QString folder = home() + "/Downloads";
      QDir().mkpath(folder);
      QFile file(folder + "/delta.mp3");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("not really audio");
      file.close();
      const db::TrackDAO tracks(db::DBProvider::db);
      db::testing::await(db::DownloadDAO(db::DBProvider::db, tracks,
                                         db::PlaylistDAO(db::DBProvider::db, tracks))
                             .putDownload("delta.mp3", folder, std::nullopt,
                                          radioTrack("d", "Delta")));
    };
    startApp(QSize(1100, 800));
    const auto package = packages() / "radio.cvx";
    writePackage(package, "radio", "content-resolver");
    bloc().add(plugins::InstallPlugin{QString::fromStdString(package.string()), true});
    ASSERT_TRUE(waitUntil([&] { return bloc().state().isPluginLoaded("radio"); }));
  }

  void TearDown() override {
    // The player outlives the test: what the rows started playing ends with it.
    if (auto* cubit = corvanePlayerCubit()) db::testing::await(cubit->musicPlayer().stop());
    AppTest::TearDown();
  }

  QString url(const char* path) const { return QString::fromStdString(server.url(path)); }

  // The shown list of that name, once it shows at least `rows` rows.
  TrackListView* shownList(const QString& name, int rows = 1) const {
    TrackListView* found = nullptr;
    waitUntil([&] {
      for (auto* list : root->findChildren<TrackListView*>(name)) {
        if (list->isVisible() && list->shownCount() >= rows) found = list;
      }
      return found != nullptr;
    });
    return found;
  }

  static void store(const QString& playlist, const QList<bridge::Track>& tracks) {
    db::PlaylistDAO dao(db::DBProvider::db, db::TrackDAO(db::DBProvider::db));
    const qint64 id = db::testing::await(dao.ensurePlaylist(playlist));
    db::testing::await(dao.setPlaylistTracks(id, tracks));
  }
  static void played(const bridge::Track& track) {
    db::HistoryDAO dao(db::DBProvider::db, db::TrackDAO(db::DBProvider::db));
    db::testing::await(dao.recordPlay(track));
  }
  static void push(const QString& name, QMap<QString, QString> query = {}, QVariant extra = {}) {
    AppRouter::globalRouter().pushNamed(name, query, std::move(extra));
  }

  // The row's artwork and title side, away from its names and buttons.
  static QPoint onTitle(TrackListView* list, int row) {
    return list->shownRowRect(row).topLeft() + QPoint(list->shownRowRect(row).width() / 3, 22);
  }
  // The first character of the row's second line.
  static QPoint onFirstName(TrackListView* list, int row) {
    const QModelIndex index = list->model()->index(row, 0);
    const QRect line = list->delegate().subtitleRect(
        list->shownRowRect(row), index.data(TrackListModel::CurrentRole).toBool());
    return QPoint(line.left() + 3, line.center().y());
  }
  static bool isCurrent(const TrackListView* list, int row) {
    return list->model()->index(row, 0).data(TrackListModel::CurrentRole).toBool();
  }
  RowEntrance::Arrival arrivalOf(TrackListView* list, int row) const {
    return list->delegate().entrance().arrivalOf(list->shownTrack(row).id());
  }
  TrackOptionsBottomSheet* shownSheet() const {
    for (auto* sheet : root->findChildren<TrackOptionsBottomSheet*>()) {
      if (sheet->isVisible()) return sheet;
    }
    return nullptr;
  }
  // The saved playlist's page through its route, once it shows its rows.
  TrackListView* playlistPage(const QString& name, int rows) {
    push(QStringLiteral("PlaylistView"), {}, name);
    TrackListView* list = shownList(QStringLiteral("playlistTracks"), rows);
    drain();
    return list;
  }
  // The row's options, opened by its more button, once the sheet has risen.
  TrackOptionsBottomSheet* optionsOf(TrackListView* list, int row) {
    const QRect more = list->delegate().moreButtonRect(list->shownRowRect(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, more.center());
    TrackOptionsBottomSheet* sheet = nullptr;
    waitUntil([&] {
      sheet = shownSheet();
      return sheet && !sheet->graphicsEffect() && !ModalRoute::of(sheet)->isClosing();
    });
    return sheet;
  }

  // Songs "One" ... served as the lines of an album, a search or a page of either.
  LoopbackHttpServer server{[this](const RecordedRequest& request) {
    if (request.target.rfind("/art/", 0) == 0) {
      ++artworkHits;
      return CannedResponse::text("gone", 404);
    }
    std::string lines;
    for (int i = 1; i <= 20; ++i) {
      lines += "s" + std::to_string(i) + " Song " + std::to_string(i) + "\tSinger\n";
    }
    return CannedResponse::text(lines);
  }};
  std::atomic<int> artworkHits{0};
};

struct PageCase {
  const char* name;
  const char* list;
  std::function<void()> open;
  bool entrance;
  // The route a click on the row's first name opens (empty: the line has no links).
  const char* link;
  // Whether the row's options offer to play the track alone.
  bool playsAlone;
};

TEST_F(TrackListPagesTest, EveryListOpensOptionsOnALongPressLinksItsNamesMarksThePlayingRowAndEnters) {
  const QList<bridge::Track> saved = {radioTrack("a", "Alpha"), radioTrack("b", "Beta"),
                                      radioTrack("c", "Gamma")};
  store(QStringLiteral("Mix"), saved);
  const bridge::Track echo = radioTrack("e", "Echo");
  const bridge::Track local(QStringLiteral("local::") + home() + "/Music/echo.mp3", echo.title(),
                            echo.artists(), echo.album(), echo.durationMs(), echo.thumbnail(),
                            std::nullopt, false, std::nullopt);
  store(db::PlaylistDAO::localMusic, {local});
  for (const auto& track : saved) played(track);

  const std::vector<PageCase> cases = {
      {"search", "searchTracks",
       [this] {
         AppRouter::globalRouter().go(QStringLiteral("/Search"));
         SearchScreen* screen = nullptr;
         ASSERT_TRUE(waitUntil([&] {
           screen = root->findChild<SearchScreen*>();
           return screen && screen->isVisible() && screen->selectedPluginId() == "radio";
         }));
         QLineEdit* field = screen->searchField();
         QTest::mouseClick(field, Qt::LeftButton);
         QTest::keyClicks(field, url("/songs"));
         QTest::keyClick(field, Qt::Key_Return);
       },
       false, nullptr, true},
      {"album", "collectionTracks",
       [this] {
         const bridge::AlbumSummary album(url("/album"), QStringLiteral("Album"),
                                          bridge::SharedList<bridge::ArtistSummary>(),
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
         push(browse_routes::album,
                {{"pluginId", "radio"}, {"id", album.id()}, {"title", album.title()}},
                QVariant::fromValue(album));
       },
       true, "ArtistView", true},
      {"artist", "artistTopSongs",
       [this] {
         push(browse_routes::artist, {{"pluginId", "radio"}, {"id", "ar9"}, {"title", "Nine"}});
       },
       true, nullptr, true},
      {"online playlist", "collectionTracks",
       [this] {
         push(browse_routes::playlist, {{"pluginId", "radio"}, {"id", "pl1"}, {"title", "P"}});
       },
       true, nullptr, true},
      {"history", "historyRows", [this] { push(QStringLiteral("History")); },
       false, "ArtistView", false},
      {"saved playlist", "playlistTracks",
       [this] { push(QStringLiteral("PlaylistView"), {}, QStringLiteral("Mix")); },
       true, "ArtistView", true},
      {"offline", "offlineTracks",
       [this] { AppRouter::globalRouter().go(QStringLiteral("/Offline")); }, false, "ArtistView",
       false},
      {"local music", "localMusicTracks",
       [this] { AppRouter::globalRouter().go(QStringLiteral("/LocalMusic")); }, false, nullptr,
       false},
      {"library song search", "librarySongHits",
       [this] {
         AppRouter::globalRouter().go(QStringLiteral("/Library"));
         LibraryScreen* library = nullptr;
         ASSERT_TRUE(waitUntil([&] {
           library = root->findChild<LibraryScreen*>();
           return library && library->isVisible();
         }));
         library->openSearch();
         library->searchField()->setFocus();
         QTest::keyClicks(library->searchField(), QStringLiteral("Gamma"));
       },
       true, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    if (HasFatalFailure()) return;
    TrackListView* list = shownList(QString::fromLatin1(c.list));
    ASSERT_NE(list, nullptr);
    drain();

    // Freshly shown, the first rows rise into place; a list without the entrance shows at once.
    EXPECT_EQ(arrivalOf(list, 0),
              c.entrance ? RowEntrance::Arrival::entered : RowEntrance::Arrival::notYet);

    // Held down, a row opens that track's options, and letting go plays nothing.
    const bridge::Track held = list->shownTrack(0);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, onTitle(list, 0));
    ASSERT_TRUE(waitUntil([&] { return shownSheet() != nullptr; }));
    EXPECT_EQ(shownSheet()->track().id(), held.id());
    EXPECT_EQ(shownSheet()->entry(QStringLiteral("Auto-Mix Play")) != nullptr, c.playsAlone)
        << shownSheet()->labels().join(u',').toStdString();
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, onTitle(list, 0));
    if (auto* route = ModalRoute::of(shownSheet())) route->pop();
    ASSERT_TRUE(waitUntil([&] { return shownSheet() == nullptr; }));

    // A click plays the row, and the row shows it is the player's.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onTitle(list, 0));
    EXPECT_TRUE(waitUntil([&] { return isCurrent(list, 0); }));

    // The first name on the second line leads to its page.
    if (c.link) {
      QTest::mouseMove(list->viewport(), onFirstName(list, 0));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onFirstName(list, 0));
      EXPECT_TRUE(waitUntil(
          [&] { return AppRouter::globalRouter().current().name == QLatin1String(c.link); }));
    }
    AppRouter::globalRouter().go(QStringLiteral("/Explore"));
    drain();
  }
}

TEST_F(TrackListPagesTest, HistoryLinksTheAlbumAfterTheArtists) {
  played(radioTrack("a", "Alpha"));
  push(QStringLiteral("History"));
  TrackListView* list = shownList(QStringLiteral("historyRows"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->model()->index(0, 0).data(TrackListModel::SubtitleRole).toString(),
            QStringLiteral("Singer \u2022 Record"));
  // Where the line is drawn: a row of the track the player holds (left by an earlier test in
  // the same program) is laid out as the current one.
  const QRect line = list->delegate().subtitleRect(list->shownRowRect(0), isCurrent(list, 0));
  const QFontMetrics metrics(pixelFont(AppTextSizes::small));
  const QPoint onAlbum(line.left() + metrics.horizontalAdvance(QStringLiteral("Singer \u2022 R")),
                       line.center().y());
  QTest::mouseMove(list->viewport(), onAlbum);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onAlbum);
  EXPECT_TRUE(waitUntil([&] {
    const RouteMatch top = AppRouter::globalRouter().current();
    return top.name == "AlbumView" && top.queryParameters.value("id") == "radio::al1";
  }));
}

// The options sheet's own row of the track follows the player as the list rows do.
TEST_F(TrackListPagesTest, TheOptionsSheetsRowOfThePlayingTrackIsMarked) {
  played(radioTrack("a", "Alpha"));
  push(QStringLiteral("History"));
  TrackListView* list = shownList(QStringLiteral("historyRows"));
  ASSERT_NE(list, nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onTitle(list, 0));
  ASSERT_TRUE(waitUntil([&] { return isCurrent(list, 0); }));
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, onTitle(list, 0));
  ASSERT_TRUE(waitUntil([&] { return shownSheet() != nullptr; }));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, onTitle(list, 0));
  auto* row = shownSheet()->findChild<SongCardWidget*>(QStringLiteral("sheetTrackRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isCurrent());
}

// Rows that come into sight by scrolling are in place at once, and past the first thirteen no
// row enters at all.
TEST_F(TrackListPagesTest, AScrolledListShowsItsRowsInPlace) {
  const bridge::AlbumSummary album(url("/album"), QStringLiteral("Album"),
                                   bridge::SharedList<bridge::ArtistSummary>(), std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt);
  // Tall enough that the first row is in sight below the album's header also when the mini
  // player takes its place at the bottom (a track an earlier test played is still loaded).
  root->resize(1100, 600);
  push(browse_routes::album, {{"pluginId", "radio"}, {"id", album.id()}, {"title", "Album"}},
       QVariant::fromValue(album));
  TrackListView* list = shownList(QStringLiteral("collectionTracks"), 20);
  ASSERT_NE(list, nullptr);
  // A row comes in when first painted, which the window does in its own time.
  ASSERT_TRUE(waitUntil([&] { return arrivalOf(list, 0) != RowEntrance::Arrival::notYet; }));
  EXPECT_EQ(arrivalOf(list, 0), RowEntrance::Arrival::entered);
  EXPECT_EQ(arrivalOf(list, 12), RowEntrance::Arrival::notYet) << "not in sight yet";
  QScrollArea* page = nullptr;
  for (QWidget* w = list->parentWidget(); w && !page; w = w->parentWidget()) {
    page = qobject_cast<QScrollArea*>(w);
  }
  ASSERT_NE(page, nullptr);
  // Scrolled so that the thirteenth row comes into sight, once the page has taken the list's
  // whole height (it lays itself out in its own time).
  QScrollBar* bar = page->verticalScrollBar();
  const auto target = [&] {
    return list->viewport()->mapTo(page->widget(), list->shownRowRect(12).topLeft()).y() - 100;
  };
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() >= target(); }));
  bar->setValue(target());
  ASSERT_TRUE(waitUntil([&] { return arrivalOf(list, 12) != RowEntrance::Arrival::notYet; }));
  EXPECT_EQ(arrivalOf(list, 12), RowEntrance::Arrival::inPlace);
  EXPECT_EQ(list->delegate().entranceOf(list->model()->index(19, 0)), 1.0);
}

// An artwork address that fails is asked for once, whichever lists show it afterwards, and the
// rows show the app's placeholder for it.
TEST_F(TrackListPagesTest, AFailedArtworkIsFetchedOnceAcrossListsAndShowsThePlaceholder) {
  const bridge::Track broken = radioTrack("x", "Broken cover", url("/art/broken.jpg"));
  // Second in the playlist: the page's own cover and colours come from the first track.
  store(QStringLiteral("Covers"), {radioTrack("y", "Plain cover"), broken});
  played(broken);
  push(QStringLiteral("History"));
  TrackListView* history = shownList(QStringLiteral("historyRows"));
  ASSERT_NE(history, nullptr);
  const qreal ratio = history->devicePixelRatioF();
  ASSERT_TRUE(waitUntil([&] {
    drain();
    return artworkHits == 1 && _failedImageUrls().contains(broken.thumbnail().url());
  }));
  TrackArtworkCache& art = history->delegate().artwork();
  const QImage placeholder = art.image(QString(), ratio);
  EXPECT_TRUE(waitUntil([&] { return art.image(broken.thumbnail().url(), ratio) == placeholder; }));

  AppRouter::globalRouter().go(QStringLiteral("/Explore"));
  push(QStringLiteral("PlaylistView"), {}, QStringLiteral("Covers"));
  TrackListView* playlist = shownList(QStringLiteral("playlistTracks"));
  ASSERT_NE(playlist, nullptr);
  drain();
  ASSERT_EQ(playlist->shownCount(), 2);
  EXPECT_EQ(playlist->delegate().artwork().image(broken.thumbnail().url(), ratio),
            playlist->delegate().artwork().image(QString(), ratio));
  EXPECT_EQ(artworkHits, 1);
}

// The queue actions of a row's options are painted in the theme's secondary colour, which is
// the accent, not the switches' blue.
TEST_F(TrackListPagesTest, TheOptionsQueueActionsArePaintedInTheAccent) {
  store(QStringLiteral("Mix"), {radioTrack("a", "Alpha"), radioTrack("b", "Beta")});
  TrackListView* list = playlistPage(QStringLiteral("Mix"), 2);
  ASSERT_NE(list, nullptr);
  TrackOptionsBottomSheet* sheet = optionsOf(list, 0);
  ASSERT_NE(sheet, nullptr);
  for (const char* label : {"Auto-Mix Play", "Play Next", "Add to Queue"}) {
    SCOPED_TRACE(label);
    QWidget* action = sheet->entry(QString::fromLatin1(label));
    ASSERT_NE(action, nullptr);
    const QColor ink = app::testing::inkOf(app::testing::paintedArea(action));
    EXPECT_LE(app::testing::colourDistance(ink, AppColors::accent), 24) << ink.name().toStdString();
  }
}

// The circles of the playlists that hold the track, on the page the options open: a crowded row
// ends in the overflow circle, set off 8 px from the slot after the last shown circle.
TEST_F(TrackListPagesTest, TheAddToPlaylistOverflowCircleIsPaintedApartFromTheLastCircle) {
  const bridge::Track held = radioTrack("a", "Alpha");
  for (int i = 0; i < 40; ++i) {
    store(QStringLiteral("List %1").arg(i, 2, 10, QChar('0')), {held});
  }
  TrackListView* list = playlistPage(QStringLiteral("List 00"), 1);
  ASSERT_NE(list, nullptr);
  TrackOptionsBottomSheet* sheet = optionsOf(list, 0);
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->entry(QStringLiteral("Add to Playlist")), Qt::LeftButton);
  AddToPlaylistScreen* page = nullptr;
  QWidget* overflow = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    page = root->findChild<AddToPlaylistScreen*>();
    overflow = page ? page->findChild<QWidget*>(QStringLiteral("overflow")) : nullptr;
    return overflow && page->isVisible() && page->avatarEntries().size() == 40;
  }));
  QWidget* section = overflow->parentWidget();
  const auto layout = AvatarStackLayout::compute(section->width(), 40);
  ASSERT_GT(layout.hidden, 0);
  // The blue tint's right end on the section as painted, along the circles' middle, once the
  // circles have risen into place.
  auto paintedEnd = [&] {
    const QImage picture = app::testing::paintedArea(section);
    const int y = 26 + 20;
    int end = -1;
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.blue() > c.red() + 12 && c.green() > c.red() + 8) end = x;
    }
    return end;
  };
  const int expected = int(layout.overflowLeft()) + 40 - 1;
  EXPECT_TRUE(waitUntil([&] { return std::abs(paintedEnd() - expected) <= 1; }))
      << paintedEnd() << " instead of " << expected;
  EXPECT_DOUBLE_EQ(layout.overflowLeft(), layout.start + 20 * (layout.fit - 1) + 8);
}

// The editor's rows and its hint box keep to one column: at a medium window the current row's
// tint ends where the hint box ends, not at the window's edge.
TEST_F(TrackListPagesTest, ThePlaylistEditorsRowsKeepToTheHintsColumn) {
  store(QStringLiteral("Mix"), {radioTrack("a", "Alpha"), radioTrack("b", "Beta"),
                                radioTrack("c", "Gamma")});
  root->resize(800, 800);
  TrackListView* list = playlistPage(QStringLiteral("Mix"), 3);
  ASSERT_NE(list, nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onTitle(list, 1));
  ASSERT_TRUE(waitUntil([&] { return isCurrent(list, 1); }));
  auto* playlist = root->findChild<PlaylistView*>();
  ASSERT_NE(playlist, nullptr);
  QTest::mouseClick(playlist->actionButton(QStringLiteral("More")), Qt::LeftButton);
  PlaylistOptionsSheet* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    sheet = root->findChild<PlaylistOptionsSheet*>();
    return sheet && sheet->isVisible() && !sheet->graphicsEffect();
  }));
  QTest::mouseClick(sheet->tile(QStringLiteral("Edit Playlist")), Qt::LeftButton);
  PlaylistEditView* editor = nullptr;
  QWidget* hint = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    editor = root->findChild<PlaylistEditView*>();
    hint = editor ? editor->findChild<QWidget*>(QStringLiteral("reorderHint")) : nullptr;
    return hint && hint->isVisible() && editor->items() && editor->items()->isVisible();
  }));
  SliverPlaylistItems* rows = editor->items();
  drain();
  const QRect current = rows->visualRect(rows->model()->index(1, 0));
  // Across the current row's top band, clear of its texts: where the tint is painted.
  const QImage picture = app::testing::paintedArea(editor);
  const int y = rows->viewport()->mapTo(editor, current.topLeft()).y() + 3;
  const QColor page = picture.pixelColor(2, y);
  int tintEnd = -1;
  for (int x = 0; x < picture.width(); ++x) {
    if (app::testing::colourDistance(picture.pixelColor(x, y), page) > 6) tintEnd = x;
  }
  const int hintEnd = hint->mapTo(editor, QPoint(hint->width() - 1, 0)).x();
  EXPECT_GT(tintEnd, hintEnd - 24) << "the current row is tinted";
  EXPECT_LE(tintEnd, hintEnd + 1);
  EXPECT_LT(hintEnd, editor->width() - 8) << "the column is inset";
}

}  // namespace
}  // namespace corvane::app::lists::testing
