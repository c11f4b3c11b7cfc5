#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/widgets/icon_button.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

class AddToPlaylistScreenTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    host = hostWindow(720, 700);
    library = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
  }
  void TearDown() override {
    screen.reset();
    library.reset();
    host.reset();
    LibraryFixture::TearDown();
  }
  AddToPlaylistScreen& open() {
    EXPECT_TRUE(waitUntil([&] { return !library->state().isLoading(); }));
    screen = std::make_unique<AddToPlaylistScreen>(trackCubit, *library, host.get());
    screen->resize(host->size());
    screen->show();
    drainEvents();
    return *screen;
  }
  QStringList rowTitles() {
    QStringList titles;
    for (const auto& entry : screen->rowEntries()) titles << entry.title;
    return titles;
  }
  std::unique_ptr<QWidget> host;
  std::unique_ptr<LibraryItemsCubit> library;
  AddToPlaylistCubit trackCubit;
  std::unique_ptr<AddToPlaylistScreen> screen;
};

TEST_F(AddToPlaylistScreenTest, WithoutATrackOnlyTheSignBoardShows) {
  auto& page = open();
  EXPECT_EQ(page.signBoardMessage(), "No song selected");
  EXPECT_EQ(page.searchField(), nullptr);
}

TEST_F(AddToPlaylistScreenTest, ListsUserPlaylistsSortedAndTogglesMembership) {
  const auto song = corvane::app::library::testing::song("p::1", "Shine");
  auto dao = playlistDao();
  for (const char* name : {"road trip", "Chill", "_DOWNLOADS", "recently_played", "Workout"}) {
    await(dao.ensurePlaylist(QString::fromLatin1(name)));
  }
  await(dao.addTrackToPlaylistByName("Chill", song));
  await(libraryDao().saveAlbum(bridge::AlbumSummary("p::al", "An Album", {}, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt),
                               "Src"));
  trackCubit.setTrack(song);
  auto& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.containing() == QSet<QString>{"Chill"}; }));
  EXPECT_EQ(rowTitles(), QStringList({"Chill", "road trip", "Workout"}));
  ASSERT_TRUE(page.hasCreateRow());
  ASSERT_EQ(page.avatarEntries().size(), 1);
  QTest::qWait(450);  // the avatar section's entrance, for the picture only
  grabTo(*host, "add_to_playlist");

  // Adding marks at once and stores the entry.
  await(page.toggleSongInPlaylist(page.rowEntries()[2]));
  EXPECT_TRUE(page.containing().contains("Workout"));
  EXPECT_TRUE(page.pending().isEmpty());
  EXPECT_EQ(await(library->getPlaylistsContainingTrack("p::1")),
            QSet<QString>({"Chill", "Workout"}));
  // Removing as well.
  await(page.toggleSongInPlaylist(page.rowEntries()[0]));
  EXPECT_EQ(await(library->getPlaylistsContainingTrack("p::1")), QSet<QString>({"Workout"}));
  EXPECT_EQ(page.containing(), QSet<QString>({"Workout"}));
}

TEST_F(AddToPlaylistScreenTest, SearchNarrowsTheListAndExplainsEmptyResults) {
  trackCubit.setTrack(song("p::1"));
  auto& page = open();
  EXPECT_EQ(page.signBoardMessage(), "No playlists yet. Create one to get started.");

  await(playlistDao().ensurePlaylist("Morning"));
  await(playlistDao().ensurePlaylist("Evening"));
  ASSERT_TRUE(waitUntil([&] { return page.rowEntries().size() == 2; }));
  QTest::keyClicks(page.searchField(), "   ");
  EXPECT_EQ(page.query(), "");
  EXPECT_EQ(page.rowEntries().size(), 2);
  page.searchField()->setText(" MORN ");
  EXPECT_EQ(rowTitles(), QStringList{"Morning"});
  page.searchField()->setText("zzz");
  EXPECT_EQ(page.signBoardMessage(), "No playlists match your search");
  EXPECT_FALSE(page.hasCreateRow());
}

TEST_F(AddToPlaylistScreenTest, TheListFollowsTheLibraryInPlaceAndActsOnClicks) {
  auto dao = playlistDao();
  for (int i = 0; i < 30; ++i) await(dao.ensurePlaylist(QStringLiteral("List %1").arg(i, 2, 10, QChar('0'))));
  trackCubit.setTrack(song("p::1", "Shine"));
  auto& page = open();
  auto* list = page.playlistList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(page.rowEntries().size(), 30);
  EXPECT_TRUE(list->findChildren<QLabel*>().isEmpty()) << "rows are painted, not widgets";
  int resets = 0;
  QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  auto* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  const QModelIndex topRow = list->indexAt(QPoint(10, 10));
  ASSERT_TRUE(topRow.isValid());
  const QString topTitle = topRow.data().toString();
  list->setCurrentIndex(topRow);

  // Playlists created or deleted elsewhere, above and below the rows in view, arrive as row
  // changes: the rows in view and the current row stay where they were.
  struct Change {
    QString name;
    bool create;
  };
  int count = 30;
  for (const auto& change : std::vector<Change>{{"Aaa", true}, {"Zebra", true}, {"List 00", false},
                                                {"List 29", false}}) {
    if (change.create) {
      await(dao.ensurePlaylist(change.name));
    } else {
      await(dao.deletePlaylistByName(change.name));
    }
    count += change.create ? 1 : -1;
    ASSERT_TRUE(waitUntil([&] { return page.rowEntries().size() == count; })) << change.name.toStdString();
    drainEvents();
    EXPECT_EQ(list->indexAt(QPoint(10, 10)).data().toString(), topTitle) << change.name.toStdString();
    EXPECT_EQ(list->currentIndex().data().toString(), topTitle);
  }
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(page.rowEntries().first().title, "Aaa");
  EXPECT_EQ(page.rowEntries().last().title, "Zebra");

  // A click on a row adds the track; the search narrows the same rows.
  bar->setValue(0);
  const QRect row = page.rowRect("List 01");
  ASSERT_FALSE(row.isEmpty());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(waitUntil([&] { return page.pending().isEmpty() && page.containing().contains("List 01"); }));
  EXPECT_EQ(await(library->getPlaylistsContainingTrack("p::1")), QSet<QString>{"List 01"});
  page.searchField()->setText("zeb");
  EXPECT_EQ(rowTitles(), QStringList{"Zebra"});
  EXPECT_TRUE(page.hasCreateRow());
  EXPECT_EQ(resets, 0);
}

// Pixels of `area` in `picture` that `counts`.
int pixelsWhere(const QImage& picture, QRect area, const std::function<bool(QColor)>& counts) {
  int n = 0;
  area &= picture.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) n += counts(picture.pixelColor(x, y));
  }
  return n;
}
bool isBlue(QColor c) { return c.blue() > c.red() + 60 && c.green() > c.red() + 40; }
bool isLight(QColor c) { return c.lightness() > 90; }
bool isOffBackground(QColor c) {
  const QColor page = AppColors::background;
  return std::abs(c.red() - page.red()) + std::abs(c.green() - page.green()) +
             std::abs(c.blue() - page.blue()) > 12;
}

// A row's mark and the search's clear button change by animation: on the frame of the change
// the old look still shows (the new one at most a few milliseconds in), and the new one once it
// has settled.
TEST_F(AddToPlaylistScreenTest, MarksAndTheClearButtonChangeByAnimation) {
  await(playlistDao().ensurePlaylist("Chill"));
  trackCubit.setTrack(song("p::1", "Shine"));
  auto& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.rowEntries().size() == 1; }));
  auto* list = page.playlistList();
  const QRect row = page.rowRect("Chill");
  const QRect mark(row.right() - 16 - 32, row.top() + (row.height() - 32) / 2, 34, 32);
  auto blueMark = [&] {
    const QImage picture = list->viewport()->grab(mark).toImage();
    return pixelsWhere(picture, picture.rect(), isBlue);
  };
  ASSERT_EQ(blueMark(), 0) << "the plus sign";
  // The plus sign turns into a spinner, then a tick, both blue. The frame of the change is
  // painted at the moment of the change, however long the machine takes to paint it.
  std::optional<QCoro::Task<>> adding;
  {
    const app::testing::StillAnimationClock still;
    adding = page.toggleSongInPlaylist(page.rowEntries()[0]);
    // The whole spinner is about a hundred blue pixels.
    EXPECT_LT(blueMark(), 40) << "switched at once";
  }
  await(std::move(*adding));
  ASSERT_TRUE(waitUntil([&] { return blueMark() > 20; }));

  QWidget* clear = nullptr;
  for (auto* button : page.findChildren<IconButton*>()) {
    if (button->glyph() == Glyph::close) clear = button;
  }
  ASSERT_NE(clear, nullptr);
  auto clearShown = [&] {
    const QImage picture = page.grab(QRect(clear->mapTo(&page, QPoint()), clear->size())).toImage();
    return pixelsWhere(picture, picture.rect(), isLight) > 10;
  };
  struct Step {
    const char* text;
    bool shown;
  };
  for (const Step& step : {Step{"chi", true}, Step{"", false}}) {
    SCOPED_TRACE(step.text);
    ASSERT_EQ(clearShown(), !step.shown);
    page.searchField()->setText(step.text);
    EXPECT_EQ(clearShown(), !step.shown) << "changed at once";
    ASSERT_TRUE(waitUntil([&] { return clearShown() == step.shown; }));
  }
}

// The circles of the playlists holding the track come in one after another: while the first
// has come in, the last is still on its way; in the end all are in place.
TEST_F(AddToPlaylistScreenTest, TheAvatarsComeInOneAfterAnother) {
  const auto track = song("p::1", "Shine");
  auto dao = playlistDao();
  QStringList names;
  for (int i = 0; i < 20; ++i) {
    names << QStringLiteral("List %1").arg(i, 2, 10, QChar('0'));
    await(dao.ensurePlaylist(names.last()));
    await(dao.addTrackToPlaylistByName(names.last(), track));
  }
  trackCubit.setTrack(track);
  auto& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.avatarEntries().size() == 20; }));
  auto* first = page.findChild<QWidget*>("List 00");
  ASSERT_NE(first, nullptr);
  QWidget* section = first->parentWidget();
  const auto layout = AvatarStackLayout::compute(section->width(), 20);
  ASSERT_EQ(layout.hidden, 0) << "a circle for each";
  // The section has grown to its height (in less time than the row's entrance takes).
  ASSERT_TRUE(waitUntil([&] { return section->height() == 92; }));
  // The part of a circle's resting place the circle before it does not cover.
  auto lit = [&](const QImage& picture, int slot) {
    const QPoint rest = section->mapTo(&page, QPoint(int(layout.start) + 20 * slot, 26));
    return pixelsWhere(picture, QRect(rest + QPoint(22, 10), QSize(16, 20)), isOffBackground);
  };
  bool staggered = false;
  int settledFirst = 0;
  ASSERT_TRUE(waitUntil([&] {
    const QImage picture = page.grab().toImage();
    const int a = lit(picture, 0);
    const int b = lit(picture, 19);
    staggered = staggered || a > b + 100;
    settledFirst = a;
    return a > 200 && a == b;
  }));
  EXPECT_TRUE(staggered);
  EXPECT_GT(settledFirst, 200);
}

TEST(AvatarStackLayoutTest, FitsCirclesAndAnOverflowCircle) {
  const auto crowded = AvatarStackLayout::compute(200, 10);
  EXPECT_EQ(crowded.fit, 7);
  EXPECT_EQ(crowded.shownEntries, 6);
  EXPECT_EQ(crowded.hidden, 4);
  EXPECT_DOUBLE_EQ(crowded.start, 20);
  const auto single = AvatarStackLayout::compute(640, 1);
  EXPECT_EQ(single.shownEntries, 1);
  EXPECT_EQ(single.hidden, 0);
  EXPECT_DOUBLE_EQ(single.start, 300);
  EXPECT_EQ(AvatarStackLayout::compute(640, 0).fit, 0);
}

}  // namespace
}  // namespace corvane::app::library::testing
