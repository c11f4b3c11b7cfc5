#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/blocs/library/library_items_cubit.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/playlist_playback.h"
#include "app/screens/widgets/icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/track_list_view.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

class LibraryScreenTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    host = hostWindow(720, 800);
  }
  void TearDown() override {
    screen.reset();
    library.reset();
    host.reset();
    LibraryFixture::TearDown();
  }
  QStringList storedOrder() {
    LibraryItemsCubit reloaded(libraryDao(), playlistDao());
    EXPECT_TRUE(waitUntil([&] { return reloaded.state().isLoaded(); }));
    QStringList titles;
    for (const auto& entry : reloaded.state().playlists) titles << entry.title;
    reloaded.close();
    return titles;
  }
  QStringList listedOrder() const {
    QStringList titles;
    for (const auto& entry : library->state().playlists) titles << entry.title;
    return titles;
  }
  // Drags row `from` of the reorder list by `rows` rows, by the pointer as a user would.
  void dragRow(int from, int rows) {
    auto* list = screen->reorderList();
    ASSERT_NE(list, nullptr);
    const QPoint start = list->handleRect(from).center();
    const QPoint end = start + QPoint(0, rows * LibItemCard::rowHeight);
    QTest::mousePress(list, Qt::LeftButton, {}, start);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(list, start + (end - start) * i / 8);
    QTest::mouseRelease(list, Qt::LeftButton, {}, end);
  }
  // What the screen asks of the player; a test puts its own parts in before open().
  PlaylistPlayback playback = PlaylistPlayback::of(nullptr);
  LibraryScreen& open() {
    library = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
    EXPECT_TRUE(waitUntil([&] { return !library->state().isLoading(); }));
    screen = std::make_unique<LibraryScreen>(
        *library, nullptr,
        [this](const QString& name, const QMap<QString, QString>& query, QVariant extra) {
          pushed << name + "|" + query.value("pluginId") + "|" + extra.toString();
        },
        host.get(), playback);
    screen->resize(host->size());
    screen->show();
    drainEvents();
    return *screen;
  }
  std::unique_ptr<QWidget> host;
  std::unique_ptr<LibraryItemsCubit> library;
  std::unique_ptr<LibraryScreen> screen;
  QStringList pushed;
};

TEST_F(LibraryScreenTest, AnEmptyLibrarySaysSo) {
  auto& page = open();
  EXPECT_EQ(page.signBoardMessage(),
            "Your library is empty. Add songs and playlists to get started.");
  page.openImport();
  EXPECT_EQ(pushed, QStringList{"ImportMediaFromPlatforms||"});

  // The search toggle turns to its close icon, but there is nothing to search yet.
  EXPECT_TRUE(page.header()->isVisible());
  auto* toggle = page.headerButtons()->findChild<IconButton*>();
  ASSERT_EQ(toggle->glyph(), Glyph::search);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(page.isSearchOpen());
  EXPECT_EQ(toggle->glyph(), Glyph::close);
  drainEvents();
  EXPECT_FALSE(page.searchBar()->isVisible());
  EXPECT_FALSE(page.searchField()->hasFocus());
  grabTo(*host, "library_empty_search_open");

  // The first entry brings the open search's bar.
  await(library->createPlaylist("First"));
  ASSERT_TRUE(waitUntil([&] { return page.shownTitles() == QStringList{"First"}; }));
  EXPECT_TRUE(page.searchBar()->isVisible());
}

TEST_F(LibraryScreenTest, ShowsASpinnerWhileTheLibraryLoadsAndThenTheHeader) {
  filledPlaylist("Road", 1);
  library = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
  ASSERT_TRUE(library->state().isLoading());
  screen = std::make_unique<LibraryScreen>(*library, nullptr, LibraryScreen::PushNamed{},
                                           host.get());
  screen->resize(host->size());
  screen->show();
  auto spinners = [&] {
    auto all = screen->findChildren<ProgressSpinner*>();
    all.removeIf([](ProgressSpinner* s) { return !s->isVisible(); });
    return all.size();
  };
  EXPECT_EQ(spinners(), 1);
  EXPECT_FALSE(screen->header()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return screen->shownTitles() == QStringList{"Road"}; }));
  EXPECT_EQ(spinners(), 0);
  EXPECT_TRUE(screen->header()->isVisible());
}

// The header scrolls away with the list and comes back as soon as the list is scrolled up.
TEST_F(LibraryScreenTest, TheHeaderScrollsAwayAndComesBackOnScrollingUp) {
  for (int i = 0; i < 20; ++i) filledPlaylist(QStringLiteral("List %1").arg(i), 1, "l");
  auto& page = open();
  ASSERT_EQ(page.shownTitles().size(), 20);
  QScrollBar* bar = page.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 400; }));
  const int height = page.header()->height();
  EXPECT_EQ(page.header()->y(), 0);
  EXPECT_EQ(page.header()->height(), LibraryScreen::headerHeight);

  bar->setValue(20);
  EXPECT_EQ(page.header()->y(), -20);
  bar->setValue(300);
  EXPECT_EQ(page.header()->y(), -height);
  grabTo(*host, "library_header_scrolled_away");
  bar->setValue(290);
  EXPECT_EQ(page.header()->y(), -height + 10);
  bar->setValue(250);
  EXPECT_EQ(page.header()->y(), -height + 50);
  bar->setValue(200);
  EXPECT_EQ(page.header()->y(), 0);
  bar->setValue(0);
  EXPECT_EQ(page.header()->y(), 0);
  // Open, the search bar floats with the header, and the list starts below both.
  page.openSearch();
  EXPECT_TRUE(page.searchBar()->isVisible());
  EXPECT_GT(page.header()->height(), LibraryScreen::headerHeight);
  EXPECT_GE(page.cards().front()->mapTo(&page, QPoint()).y(), page.header()->height());
}

TEST_F(LibraryScreenTest, ListsSearchesAndOpensEntries) {
  filledPlaylist("Morning Mix", 2);
  filledPlaylist("Jazz", 1, "j");
  await(libraryDao().saveAlbum(bridge::AlbumSummary("p::al", "Moonlight", {}, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt),
                               "Src"));
  auto& page = open();
  EXPECT_EQ(page.shownTitles().size(), 3);
  grabTo(*host, "library_screen");

  page.openSearch();
  QTest::keyClicks(page.searchField(), "mo");
  ASSERT_TRUE(waitUntil([&] {
    return page.searchCubit().state().kind == LibrarySearchState::Kind::success;
  }));
  EXPECT_EQ(page.shownTitles(), QStringList({"Morning Mix", "Moonlight"}));
  page.searchField()->setText("zzz");
  ASSERT_TRUE(waitUntil([&] { return page.signBoardMessage() == "No matches found"; }));
  page.closeSearch();
  EXPECT_EQ(page.shownTitles().size(), 3);

  for (const auto& title : {QStringLiteral("Jazz"), QStringLiteral("Moonlight")}) {
    for (const auto& entry : library->state().playlists) {
      if (entry.title == title) page.openEntry(entry);
    }
  }
  // The saved album opens on its plug-in's page, which the library does not hold.
  EXPECT_EQ(pushed, QStringList{"PlaylistView||Jazz"});
}

PlaylistItemProperties entry(const QString& title, bool pinned) {
  PlaylistItemProperties e;
  e.title = title;
  e.name = title;
  e.isPinned = pinned;
  return e;
}

TEST(LibraryDropTargetTest, PinnedEntriesStayInTheTopBlock) {
  const QList<PlaylistItemProperties> mixed = {entry("P0", true), entry("P1", true),
                                               entry("U0", false), entry("U1", false)};
  const QList<PlaylistItemProperties> unpinned = {entry("U0", false), entry("U1", false),
                                                  entry("U2", false)};
  const QList<PlaylistItemProperties> pinned = {entry("P0", true), entry("P1", true),
                                                entry("P2", true)};
  struct Case {
    const char* what;
    const QList<PlaylistItemProperties>& list;
    int from, to, expected;
  };
  const Case cases[] = {
      {"an unpinned entry above the pinned block lands below it", mixed, 3, 0, 2},
      {"a pinned entry below the pinned block is the last pinned one", mixed, 0, 4, 2},
      {"moves inside a block are kept", mixed, 2, 4, 4},
      {"a pinned entry moves within its block", mixed, 1, 0, 0},
      {"only unpinned: every position", unpinned, 2, 0, 0},
      {"only pinned: every position", pinned, 0, 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libraryDropTarget(c.list, c.from, c.to), c.expected) << c.what;
  }
}

TEST_F(LibraryScreenTest, ReorderModeDragsEntriesAndTheOrderIsKeptAfterAReload) {
  filledPlaylist("A", 1, "a");
  filledPlaylist("B", 1, "b");
  filledPlaylist("C", 1, "c");
  auto& page = open();
  const QStringList before = page.shownTitles();
  ASSERT_EQ(before.size(), 3);

  // Holding a card down enters reorder mode; the Done button replaces the header's buttons.
  QTest::mousePress(page.cards().front(), Qt::LeftButton, {}, QPoint(120, 40));
  ASSERT_TRUE(waitUntil([&] { return page.isReordering(); }));
  ASSERT_TRUE(waitUntil([&] { return page.reorderList() != nullptr; }));
  EXPECT_TRUE(page.doneButton()->isVisible());
  EXPECT_EQ(page.reorderHintText(), "Drag to reorder");
  EXPECT_TRUE(pushed.isEmpty()) << "the long press opened nothing";
  ASSERT_TRUE(waitUntil([&] { return page.reorderHint()->height() == 36; }));
  grabTo(*host, "library_reorder_mode");

  dragRow(0, 2);
  const QStringList moved{before[1], before[2], before[0]};
  ASSERT_TRUE(waitUntil([&] { return listedOrder() == moved; }));
  EXPECT_EQ(page.shownTitles(), moved);
  EXPECT_EQ(storedOrder(), moved);

  // Escape leaves the mode; the page stays.
  QTest::keyClick(&page, Qt::Key_Escape);
  EXPECT_FALSE(page.isReordering());
  EXPECT_EQ(page.reorderList(), nullptr);
  EXPECT_EQ(page.shownTitles(), moved);
}

// The hint grows open as the mode begins and shrinks away as it ends; the row a drag holds is
// raised: larger than its place, on a surface lighter than the page, until it is let go.
TEST_F(LibraryScreenTest, TheReorderHintOpensAndClosesAndTheDraggedRowIsRaised) {
  filledPlaylist("A", 1, "a");
  filledPlaylist("B", 1, "b");
  auto& page = open();
  QWidget* hint = page.reorderHint();
  EXPECT_EQ(hint->height(), 0);
  page.enterReorder();
  EXPECT_LT(hint->height(), 36) << "the hint opens over time, not at once";
  ASSERT_TRUE(waitUntil([&] { return hint->height() == 36; }));

  LibraryReorderList* list = page.reorderList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->liftedRow(), nullptr);
  const QPoint start = list->handleRect(0).center();
  QTest::mousePress(list, Qt::LeftButton, {}, start);
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(list, start + QPoint(0, 5 * i));
  QWidget* lifted = list->liftedRow();
  ASSERT_NE(lifted, nullptr);
  EXPECT_FALSE(list->cards().front()->isVisible()) << "the raised picture stands in for the row";
  ASSERT_TRUE(waitUntil([&] { return list->lift() == 1.0; }));
  const QImage picture = lifted->grab().toImage();
  // The row's own rectangle inside the raised picture, and a point just past its left edge
  // that only the grown row covers.
  const QRect row = lifted->rect().adjusted(16, 16, -16, -16);
  const QColor page0A040C(0x0A, 0x04, 0x0C);
  for (const QPoint& at :
       {QPoint(row.right() - LibraryReorderList::handleWidth - 24, row.top() + 6),
        QPoint(row.left() - 3, row.center().y())}) {
    const QColor shown = picture.pixelColor(at);
    EXPECT_EQ(shown.alpha(), 255) << at.x() << "," << at.y();
    EXPECT_GT(shown.lightness(), page0A040C.lightness()) << at.x() << "," << at.y();
  }
  grabTo(*host, "library_reorder_dragging");
  QTest::mouseRelease(list, Qt::LeftButton, {}, start + QPoint(0, 20));
  EXPECT_EQ(list->liftedRow(), nullptr);
  for (auto* card : list->cards()) EXPECT_TRUE(card->isVisible());

  page.exitReorder();
  EXPECT_EQ(page.reorderHintText(), "");
  EXPECT_GT(hint->height(), 0) << "the hint closes over time, not at once";
  EXPECT_TRUE(waitUntil([&] { return hint->height() == 0; }));
}

// A row held while the page widens is raised at its new width: its cover keeps its size and
// the title its place, instead of the picture taken at the old width being stretched.
TEST_F(LibraryScreenTest, AHeldRowFollowsThePageWidth) {
  filledPlaylist("A", 1, "a");
  filledPlaylist("B", 1, "b");
  auto& page = open();
  page.enterReorder();
  LibraryReorderList* list = page.reorderList();
  ASSERT_NE(list, nullptr);
  const QPoint start = list->handleRect(0).center();
  QTest::mousePress(list, Qt::LeftButton, {}, start);
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(list, start + QPoint(0, 5 * i));
  QWidget* lifted = list->liftedRow();
  ASSERT_NE(lifted, nullptr);
  ASSERT_TRUE(waitUntil([&] { return list->lift() == 1.0; }));
  const int narrow = lifted->width();
  host->resize(host->width() * 2, host->height());
  page.resize(host->size());
  ASSERT_TRUE(waitUntil([&] { return lifted->width() >= 2 * narrow - 40; }));
  const QImage picture = lifted->grab().toImage();
  // The title's light letters start just past the cover (12 + 70 px into the row); stretched,
  // they would stand twice as far in.
  const QRect row = lifted->rect().adjusted(16, 16, -16, -16);
  const QRect title(row.left() + 90, row.top() + 8, 40, 40);
  int lit = 0;
  for (int y = title.top(); y <= title.bottom(); ++y) {
    for (int x = title.left(); x <= title.right(); ++x) {
      lit += picture.pixelColor(x, y).lightness() > 160;
    }
  }
  EXPECT_GT(lit, 10) << "no letters where the title begins";
  QTest::mouseRelease(list, Qt::LeftButton, {}, start + QPoint(0, 20));
}

TEST_F(LibraryScreenTest, AnUnpinnedEntryDraggedAbovePinnedOnesLandsBelowThem) {
  filledPlaylist("A", 1, "a");
  filledPlaylist("B", 1, "b");
  filledPlaylist("C", 1, "c");
  auto& page = open();
  const qint64 pinnedId = library->state().playlists.front().id;
  const QString pinnedTitle = library->state().playlists.front().title;
  await(library->togglePin(pinnedId));
  ASSERT_TRUE(waitUntil([&] {
    return page.shownTitles().size() == 3 && page.cards().front()->entry().isPinned;
  }));
  page.enterReorder();
  EXPECT_EQ(page.reorderHintText(), "Drag to reorder. Pinned items stay on top.");
  const QString last = page.shownTitles().back();
  dragRow(2, -2);
  ASSERT_TRUE(waitUntil([&] { return listedOrder().value(1) == last; }));
  EXPECT_EQ(listedOrder().front(), pinnedTitle);
  EXPECT_EQ(storedOrder(), listedOrder());

  // Opening the search leaves reorder mode; over search hits a long press opens the options.
  page.openSearch();
  EXPECT_FALSE(page.isReordering());
  // The Done button fades out as the header's buttons come back.
  EXPECT_TRUE(waitUntil([&] { return !page.doneButton()->isVisible(); }));
  EXPECT_TRUE(page.headerButtons()->isVisible());
}

TEST_F(LibraryScreenTest, SongHitsSayInLibraryAndPlayTheirPlaylistFromTheTrack) {
  filledPlaylist("Road", 3);
  QStringList loaded;
  playback.loadPlaylist = [&](const Playlist& p, bool playNow, int idx, bool) {
    loaded << p.name() + "|" + QString::number(idx) + "|" + (playNow ? "play" : "load");
  };
  auto& page = open();
  page.openSearch();
  QTest::keyClicks(page.searchField(), "Song 2");
  ASSERT_TRUE(waitUntil([&] { return page.songHitTitles() == QStringList{"Song 2"}; }));
  TrackListView* hits = page.songHitList();
  ASSERT_TRUE(hits->isVisible());
  ASSERT_EQ(hits->shownCount(), 1);
  EXPECT_EQ(hits->model()->index(0, 0).data(TrackListModel::SubtitleRole).toString(),
            "in Library");
  QTest::mouseClick(hits->viewport(), Qt::LeftButton, {},
                    hits->shownRowRect(0).topLeft() + QPoint(100, 35));
  ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
  EXPECT_EQ(loaded, QStringList{"Road|2|play"});
  EXPECT_FALSE(page.searchField()->hasFocus());
}

// Typing narrows the hits and the entries in place: the rows that still match stay where they
// are, with the reader's scroll position and the keyboard's row.
TEST_F(LibraryScreenTest, TypingKeepsTheScrollPositionAndTheCurrentHit) {
  filledPlaylist("Songbook", 30);
  const qint64 sonatas = await(playlistDao().ensurePlaylist("Sonatas"));
  for (int i = 0; i < 10; ++i) {
    await(playlistDao().addTrackToPlaylist(sonatas,
                                           song(QStringLiteral("s%1").arg(i),
                                                QStringLiteral("Sonata %1").arg(i))));
  }
  auto& page = open();
  page.openSearch();
  auto typed = [&](const QString& keys, const QString& query) {
    QTest::keyClicks(page.searchField(), keys);
    return waitUntil([&] {
      const auto& s = page.searchCubit().state();
      return s.kind == LibrarySearchState::Kind::success && s.query == query;
    });
  };
  ASSERT_TRUE(typed("So", "So"));
  TrackListView* hits = page.songHitList();
  ASSERT_EQ(hits->shownCount(), 40);
  ASSERT_EQ(page.shownTitles(), QStringList({"Songbook", "Sonatas"}));
  grabTo(*host, "library_search_hits");
  QPointer<LibItemCard> songbook = page.cards().front();
  QScrollBar* bar = page.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 1000; }));
  bar->setValue(600);
  hits->setCurrentIndex(hits->model()->index(12, 0));
  ASSERT_EQ(bar->value(), 600);
  QSignalSpy resets(&hits->tracks(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(&hits->tracks(), &QAbstractItemModel::rowsRemoved);

  struct Step {
    QString keys;
    QString query;
    int hits;
    QStringList entries;
    int removals;
  };
  // The same hits again, then the sonatas going from the end.
  const Step steps[] = {{"n", "Son", 40, {"Songbook", "Sonatas"}, 0},
                        {"g", "Song", 30, {"Songbook"}, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.query.toStdString());
    ASSERT_TRUE(typed(step.keys, step.query));
    EXPECT_EQ(hits->shownCount(), step.hits);
    EXPECT_EQ(page.shownTitles(), step.entries);
    EXPECT_EQ(bar->value(), 600);
    EXPECT_EQ(hits->currentIndex().data().toString(), "Song 12");
    EXPECT_EQ(page.cards().front(), songbook.data());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), step.removals);
  }
}

TEST_F(LibraryScreenTest, SavedItemsOpenTheirPluginsPagesAndThePlayingPlaylistIsMarked) {
  filledPlaylist("Jazz", 1, "j");
  filledPlaylist("Rock", 1, "r");
  await(libraryDao().saveAlbum(bridge::AlbumSummary("p::al", "Moonlight", {}, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt),
                               "Src"));
  await(libraryDao().saveArtist(
      bridge::ArtistSummary("q::ar", "Nina", std::nullopt, std::nullopt, std::nullopt), "Src"));
  await(libraryDao().saveAlbum(bridge::AlbumSummary("bare", "No Source", {}, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt),
                               "Src"));
  // The screen, and so its subscription, outlives this body (the fixture ends it): what the
  // subscription clears is shared, not a local of the body.
  auto listener = std::make_shared<std::function<void(const QString&, bool)>>();
  auto& queue = *listener;
  playback.listenQueue = [listener](std::function<void(const QString&, bool)> on) {
    *listener = on;
    on("", false);
    return Subscription([listener] { *listener = {}; });
  };
  auto& page = open();
  QStringList opened;
  page.setOpenItemPage([&](const QString& name, const QMap<QString, QString>& query, QVariant) {
    opened << name + "|" + query.value("pluginId") + "|" + query.value("id");
  });
  for (const auto& e : library->state().playlists) page.openEntry(e);
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
  drainEvents();
  opened.sort();
  EXPECT_EQ(opened, QStringList({"AlbumView|p|p::al", "ArtistView|q|q::ar"}));

  ASSERT_TRUE(queue);
  queue("Jazz", true);
  for (auto* card : page.cards()) {
    EXPECT_EQ(card->showsPlaying(), card->entry().title == "Jazz") << card->entry().title.toStdString();
  }
}

}  // namespace
}  // namespace corvane::app::library::testing
