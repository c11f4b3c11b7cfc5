#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/screens/screen/library_views/playlist_edit_view.h"
#include "app/screens/screen/library_views/playlist_view.h"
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
  QTest::mousePress(&list, Qt::LeftButton, {}, QPoint(100, 35));
  QTest::mouseMove(&list, QPoint(100, 200));
  QTest::mouseRelease(&list, Qt::LeftButton, {}, QPoint(100, 200));
  EXPECT_TRUE(reported.isEmpty());
  // Dragging the first row's handle down until its middle is over the third row.
  const QPoint handle = list.handleRect(0).center();
  QTest::mousePress(&list, Qt::LeftButton, {}, handle);
  QTest::mouseMove(&list, handle + QPoint(0, 145));
  QTest::mouseRelease(&list, Qt::LeftButton, {}, handle + QPoint(0, 145));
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
  auto* bar = view.scrollArea()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(waitUntil([&] { return view.shownTrackRows() == 41; }));
  EXPECT_FALSE(view.showsListLoader());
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
