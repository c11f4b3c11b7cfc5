#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/library/playlist_edit_view.h"
#include "app/screens/library/playlist_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/library_track_row.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

class PlaylistPagesTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    host = hostWindow(720, 900);
    cubit = std::make_unique<CurrentPlaylistCubit>(playlistDao());
  }
  void TearDown() override {
    page.reset();
    cubit.reset();
    host.reset();
    LibraryFixture::TearDown();
  }
  template <class Page>
  Page& show(std::unique_ptr<Page> made) {
    made->setParent(host.get());
    made->resize(host->size());
    made->show();
    Page& ref = *made;
    page = std::move(made);
    drainEvents();
    return ref;
  }
  QStringList stored(const QString& name) { return ids(await(playlistDao().loadPlaylist(name)).tracks()); }

  std::unique_ptr<QWidget> host;
  std::unique_ptr<CurrentPlaylistCubit> cubit;
  std::unique_ptr<QWidget> page;
};

QList<bridge::Track> four() { return {song("1"), song("2"), song("3"), song("4")}; }

TEST(SliverPlaylistItemsTest, MovesAreGivenBeforeTheRemoval) {
  EXPECT_EQ(ids(SliverPlaylistItems::reordered(four(), 0, 3)), QStringList({"2", "3", "1", "4"}));
  EXPECT_EQ(ids(SliverPlaylistItems::reordered(four(), 3, 0)), QStringList({"4", "1", "2", "3"}));
  EXPECT_EQ(ids(SliverPlaylistItems::reordered(four(), 1, 1)), QStringList({"1", "2", "3", "4"}));
}

TEST_F(PlaylistPagesTest, OnlyTheHandleDragsARow) {
  QList<bridge::Track> reported;
  SliverPlaylistItems list(four(), [&](QList<bridge::Track> t) { reported = t; }, host.get());
  list.resize(500, 4 * 70);
  list.show();
  // A drag started on the row's text moves nothing.
  QTest::mousePress(list.viewport(), Qt::LeftButton, {}, QPoint(100, 35));
  QTest::mouseMove(list.viewport(), QPoint(100, 200));
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, QPoint(100, 200));
  EXPECT_TRUE(reported.isEmpty());
  // Dragging the first row's handle down until its middle is over the third row.
  const QPoint handle = list.handleRect(0).center();
  QTest::mousePress(list.viewport(), Qt::LeftButton, {}, handle);
  QTest::mouseMove(list.viewport(), handle + QPoint(0, 145));
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, handle + QPoint(0, 145));
  EXPECT_EQ(ids(reported), QStringList({"2", "3", "1", "4"}));
  EXPECT_EQ(ids(list.tracks()), QStringList({"2", "3", "1", "4"}));
}

TEST_F(PlaylistPagesTest, EditViewSavesAWholeNewOrderOnly) {
  filledPlaylist("P", 4);
  await(cubit->openPlaylist("P"));
  bool closed = false;
  auto& view = show(std::make_unique<PlaylistEditView>(*cubit, host.get()));
  view.setOnClose([&] { closed = true; });
  ASSERT_TRUE(view.isInitialised());
  grabTo(*host, "playlist_edit_view");
  view.items()->moveTrack(3, 0);
  await(view.save());
  EXPECT_TRUE(closed);
  EXPECT_EQ(stored("P"), QStringList({"t3", "t0", "t1", "t2"}));
}

TEST_F(PlaylistPagesTest, EditViewReordersThroughItsModelInPlaceAndSaves) {
  filledPlaylist("Long", 12);
  await(cubit->openPlaylist("Long"));
  host->resize(720, 520);
  bool closed = false;
  auto& view = show(std::make_unique<PlaylistEditView>(*cubit, host.get()));
  view.setOnClose([&] { closed = true; });
  ASSERT_TRUE(view.isInitialised());
  SliverPlaylistItems& list = *view.items();
  EXPECT_TRUE(list.findChildren<LibraryTrackRow*>().isEmpty()) << "rows are painted, not widgets";
  int resets = 0;
  int moves = 0;
  QObject::connect(&list.tracksModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&list.tracksModel(), &QAbstractItemModel::rowsMoved, [&] { ++moves; });
  auto* bar = list.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(2 * SliverPlaylistItems::rowHeight);
  drainEvents();
  auto drag = [&](int row, int rowsDown) {
    const QPoint from = list.handleRect(row).center();
    const QPoint to = from + QPoint(0, rowsDown * SliverPlaylistItems::rowHeight);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(list.viewport(), from + QPoint(0, rowsDown * SliverPlaylistItems::rowHeight / 2));
    QTest::mouseMove(list.viewport(), to);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, to);
  };
  // Rows 2 and 3 are at the top of the scrolled list: 2 goes below 4, then 6 above 3.
  drag(2, 2);
  EXPECT_EQ(ids(view.workingList()).mid(0, 6), QStringList({"t0", "t1", "t3", "t4", "t2", "t5"}));
  drag(6, -3);
  const QStringList expected = {"t0", "t1", "t3", "t6", "t4", "t2", "t5", "t7",
                                "t8", "t9", "t10", "t11"};
  EXPECT_EQ(ids(view.workingList()), expected);
  EXPECT_EQ(ids(list.tracks()), expected);
  EXPECT_EQ(resets, 0);
  EXPECT_GT(moves, 0);
  EXPECT_EQ(bar->value(), 2 * SliverPlaylistItems::rowHeight) << "the list stays where it was";
  grabTo(*host, "playlist_edit_view_moved");

  IconButton* save = nullptr;
  for (auto* button : view.findChildren<IconButton*>()) {
    if (button->glyph() == Glyph::check) save = button;
  }
  ASSERT_NE(save, nullptr);
  QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
  ASSERT_TRUE(waitUntil([&] { return closed; }));
  EXPECT_EQ(stored("Long"), expected);
}

// The accent's share of the painted pixels in `area` of `picture`: how many are clearly red.
int accentPixels(const QImage& picture, QRect area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      count += c.red() > c.green() + 50 && c.red() > c.blue() + 30;
    }
  }
  return count;
}

// The editor is a pushed page: its back arrow leaves it, whether the playlist is still
// loading (a spinner is all it shows then) or open (its hint box shows the drag icon).
TEST_F(PlaylistPagesTest, TheEditPageGoesBackFromItsBarWhileLoadingAndOpen) {
  filledPlaylist("P", 3);
  struct Case {
    const char* name;
    bool opened;
  };
  for (const Case& c : {Case{"loading", false}, Case{"open", true}}) {
    SCOPED_TRACE(c.name);
    if (c.opened) await(cubit->openPlaylist("P"));
    bool closed = false;
    auto& view = show(std::make_unique<PlaylistEditView>(*cubit, host.get()));
    view.setOnClose([&] { closed = true; });
    EXPECT_EQ(view.isInitialised(), c.opened);
    const QImage picture = view.grab().toImage();
    if (c.opened) {
      auto* hint = view.findChild<QWidget*>("reorderHint");
      ASSERT_NE(hint, nullptr);
      // The drag icon, in the accent, at the start of the box.
      const QRect start(hint->mapTo(&view, QPoint()), QSize(hint->height(), hint->height()));
      EXPECT_GT(accentPixels(picture, start), 10);
    } else {
      EXPECT_EQ(view.findChild<QWidget*>("reorderHint"), nullptr);
      auto* spinner = view.findChild<ProgressSpinner*>();
      ASSERT_NE(spinner, nullptr);
      EXPECT_GT(accentPixels(picture, QRect(spinner->mapTo(&view, QPoint()), spinner->size())), 10);
    }
    grabTo(*host, QStringLiteral("playlist_edit_%1").arg(c.name));
    auto* back = view.findChild<IconButton*>("backButton");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    EXPECT_TRUE(closed);
  }
}

// Taking a row by its handle raises it: on the frame of the press it still lies flat, and once
// risen its accent border and shadow are drawn; dropped, it lies flat again.
TEST_F(PlaylistPagesTest, TheDraggedRowRisesInsteadOfJumpingUp) {
  filledPlaylist("P", 4);
  await(cubit->openPlaylist("P"));
  auto& view = show(std::make_unique<PlaylistEditView>(*cubit, host.get()));
  SliverPlaylistItems& list = *view.items();
  const QRect row = list.visualRect(list.model()->index(1, 0));
  // The row's top edge and the band under its bottom edge, clear of its texts and handle.
  const QRect edges[] = {QRect(row.left() + 90, row.top(), 200, 5),
                         QRect(row.left() + 90, row.bottom() - 1, 200, 8)};
  auto lifted = [&] {
    const QImage frame = list.viewport()->grab().toImage();
    int count = 0;
    for (const QRect& edge : edges) count += accentPixels(frame, edge);
    return count;
  };
  const int flat = lifted();
  const QPoint handle = list.handleRect(1).center();
  QTest::mousePress(list.viewport(), Qt::LeftButton, {}, handle);
  EXPECT_EQ(list.draggedRow(), 1);
  EXPECT_EQ(lifted(), flat) << "not lifted at once";
  ASSERT_TRUE(waitUntil([&] { return list.liftProgress() == 1.0; }));
  EXPECT_GT(lifted(), flat + 100);
  grabTo(*host, "playlist_edit_lifted");
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, handle);
  EXPECT_EQ(lifted(), flat);
}

TEST_F(PlaylistPagesTest, EditViewOfAPartlyLoadedPlaylistStaysWithTheFailure) {
  filledPlaylist("Big", 41);
  await(cubit->openPlaylist("Big"));
  bool closed = false;
  auto& view = show(std::make_unique<PlaylistEditView>(*cubit, host.get()));
  view.setOnClose([&] { closed = true; });
  EXPECT_EQ(view.workingList().size(), 40);
  await(view.save());
  EXPECT_FALSE(closed);
  EXPECT_EQ(view.workingList().size(), 40);
}

TEST_F(PlaylistPagesTest, EditViewOfAnEmptyPlaylistOnlyCloses) {
  filledPlaylist("Empty", 0);
  await(cubit->openPlaylist("Empty"));
  bool closed = false;
  auto& view = show(std::make_unique<PlaylistEditView>(*cubit, host.get()));
  view.setOnClose([&] { closed = true; });
  await(view.save());
  EXPECT_TRUE(closed);
}

TEST(GetArtistsTest, StopsAfterMoreThanFourNames) {
  auto withArtists = [](const QString& id, QStringList names) {
    QList<bridge::ArtistSummary> artists;
    for (const auto& n : names) artists << bridge::ArtistSummary(n, n, std::nullopt, std::nullopt, std::nullopt);
    return bridge::Track(id, id, bridge::SharedList<bridge::ArtistSummary>(artists), std::nullopt,
                         std::nullopt, bridge::Artwork("", std::nullopt, std::nullopt, bridge::ImageLayout::square),
                         std::nullopt, false, std::nullopt);
  };
  EXPECT_EQ(getArtists({withArtists("1", {"A", "B"}), withArtists("2", {"B", "C", "D"}),
                        withArtists("3", {"E"})}),
            "A, B, C, D +");
  EXPECT_EQ(getArtists({}), " +");
}

TEST_F(PlaylistPagesTest, PlaylistViewPagesWhileScrolling) {
  filledPlaylist("Big", 41);
  auto& view = show(std::make_unique<PlaylistView>(*cubit, QStringLiteral("Big"), host.get()));
  ASSERT_TRUE(waitUntil([&] { return view.shownTrackRows() >= 40; }));
  EXPECT_EQ(view.titleText(), "Big");
  EXPECT_EQ(view.subtitleText(), QStringLiteral("41 Songs  ·  by You"));
  grabTo(*host, "playlist_view");
  // Below the first page, while more are to come, a spinner turns.
  const auto turningSpinners = [&] {
    int turning = 0;
    for (auto* spinner : view.findChildren<ProgressSpinner*>()) turning += spinner->isVisible();
    return turning;
  };
  ASSERT_TRUE(view.showsListLoader());
  EXPECT_EQ(turningSpinners(), 1);
  for (auto* label : view.findChildren<QLabel*>()) {
    EXPECT_FALSE(label->isVisible() && label->text() == QStringLiteral("…"));
  }
  auto* bar = view.scrollArea()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(waitUntil([&] { return view.shownTrackRows() == 41; }));
  EXPECT_FALSE(view.showsListLoader());
  EXPECT_EQ(turningSpinners(), 0);
}

TEST_F(PlaylistPagesTest, PlaylistViewShowsEmptyAndMissingPlaylists) {
  filledPlaylist("Empty", 0);
  auto& empty = show(std::make_unique<PlaylistView>(*cubit, QStringLiteral("Empty"), host.get()));
  ASSERT_TRUE(waitUntil([&] { return empty.signBoardMessage() == "No songs yet"; }));
  EXPECT_EQ(empty.subtitleText(), QStringLiteral("0 Songs  ·  by You"));

  auto& missing = show(std::make_unique<PlaylistView>(*cubit, QStringLiteral("Gone"), host.get()));
  ASSERT_TRUE(waitUntil([&] { return !missing.signBoardMessage().isEmpty(); }));
  EXPECT_EQ(missing.signBoardMessage(), "Playlist \"Gone\" not found");

  // Without a name the page opens what the state holder holds.
  filledPlaylist("Kept", 2);
  await(cubit->openPlaylist("Kept"));
  auto& unnamed = show(std::make_unique<PlaylistView>(*cubit, std::nullopt, host.get()));
  ASSERT_TRUE(waitUntil([&] { return unnamed.shownTrackRows() == 2; }));
  EXPECT_EQ(unnamed.requestedName(), "Kept");
}

}  // namespace
}  // namespace corvane::app::library::testing
