/*
 * Runs the local music page on a hidden-free setup of its own: a folder with three tagged tones, a
 * cubit over the real service and an English-language host window. Simulated clicks and typing go
 * into the page, and the tests read back its rows, labels, dialogs and the play request it hands
 * to a callback. Fixture setup waits until the scan has delivered all three tracks, so the test
 * bodies start from a filled list. Deleting is a task that stays open while its dialog is shown,
 * which sets the order of steps in those tests.
 */
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/screens/library/local_music_screen.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/db/dao/playlist_dao.h"
#include "tests/app/local_music/local_music_test_support.h"
#include "app/l10n/localization_scope.h"

namespace corvane::app::testing {
namespace {

// The latest play request from the screen. The index counts within titles, so a test can name the
// chosen track without knowing the list's order.
struct Played {
  QStringList titles;
  int index = -1;
  bool shuffling = false;
  QString name;
};

class LocalMusicScreenTest : public LocalMusicTest {
 protected:
  void SetUp() override {
    LocalMusicTest::SetUp();
    // Each service() call builds a new service over the same database, so the folder stored here
    // is also seen by the one the cubit gets below.
    await(service().addFolder(music));
    makeTone(music + "/rock/first.ogg", "First Light", "Echo Band", "Morning");
    makeTone(music + "/rock/second.ogg", "Second Wind", "Echo Band", "Evening");
    makeTone(music + "/jazz/third.ogg", "Third Rail", "Quiet Trio", "Evening");
    cubit = std::make_unique<LocalMusicCubit>(service());
    host = std::make_unique<QWidget>();
    new l10n::LocalizationScope(host.get(), {QStringLiteral("en")});
    host->resize(900, 640);
    host->show();
    screen = std::make_unique<LocalMusicScreen>(
        *cubit, [this](const Playlist& p, int index, bool shuffling) {
          // Starting from a fresh Played drops the titles of an earlier request; otherwise they
          // would pile up when one test plays several times.
          played = Played{};
          for (const auto& t : p.tracks()) played->titles << t.title();
          played->index = index;
          played->shuffling = shuffling;
          played->name = p.name();
        },
        LocalMusicScreen::OptionsHandler{}, host.get());
    screen->resize(900, 640);
    screen->show();
    // The tracks arrive asynchronously. A loaded state with fewer than three tracks does not end
    // the wait, and any other state makes get_if return null.
    EXPECT_TRUE(waitUntil([&] {
      const auto* loaded = std::get_if<LocalMusicLoaded>(&cubit->state());
      return loaded && loaded->tracks.size() == 3;
    }));
    QCoreApplication::processEvents();
  }
  // The screen goes first: it refers to the cubit and is also a child of host. Were host destroyed
  // before it, host would delete the screen and the unique_ptr would then delete it again.
  void TearDown() override {
    screen.reset();
    cubit.reset();
    LocalMusicTest::TearDown();
  }
  template <class W = QWidget>
  W* find(const QString& name) const {
    return screen->findChild<W*>(name);
  }
  // The place of the shown row with that title in the track list's viewport.
  std::optional<QRect> row(const QString& title) const {
    auto* list = screen->trackList();
    for (int i = 0; i < list->shownCount(); ++i) {
      if (list->shownTrack(i).title() == title) return list->shownRowRect(i);
    }
    return std::nullopt;
  }
  void search(const QString& text) {
    // Clicks the toggle only while the search is closed, because a click on an open search closes
    // it and empties the field.
    if (!screen->isSearchOpen()) QTest::mouseClick(find<QToolButton>("searchToggle"), Qt::LeftButton);
    screen->searchField()->setText(text);
    QCoreApplication::processEvents();
  }
  // Sorted, so comparisons do not depend on the page's order; expected lists must be written
  // alphabetically.
  QStringList shownTitles() const {
    QStringList titles;
    for (const auto& t : screen->shownTracks()) titles << t.title();
    titles.sort();
    return titles;
  }
  // Saves a picture for a person to look at; nothing is compared with it.
  void grab(const char* name) {
    QCoreApplication::processEvents();
    screen->grab().save(QStringLiteral(CORVANE_BINARY_DIR "/tests/") + name + ".png");
  }

  std::unique_ptr<LocalMusicCubit> cubit;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<LocalMusicScreen> screen;
  // Empty until the play callback first runs, so testing it shows whether a play request came at
  // all.
  std::optional<Played> played;
};

TEST_F(LocalMusicScreenTest, ShowsFoldersAndTracksAndSearchesTitlesAlbumsAndArtists) {
  grab("local_music_screen");
  EXPECT_TRUE(find("folderChip"));
  EXPECT_EQ(find<QLabel>("trackCount")->text(), "3 tracks");
  EXPECT_TRUE(row("First Light"));
  EXPECT_TRUE(find<QToolButton>("rescan")->isVisibleTo(screen.get()));

  struct Case {
    const char* query;
    QStringList titles;
  };
  // Only spaces count as no search. "evening" matches the album of two tracks, "QUIET" the artist
  // Quiet Trio in another case, and "wind" a title.
  for (const auto& c : {Case{"   ", {"First Light", "Second Wind", "Third Rail"}},
                        Case{"evening", {"Second Wind", "Third Rail"}},
                        Case{"QUIET", {"Third Rail"}},
                        Case{"wind", {"Second Wind"}}}) {
    search(c.query);
    EXPECT_EQ(shownTitles(), c.titles) << c.query;
  }
  EXPECT_FALSE(find<QToolButton>("rescan")->isVisibleTo(screen.get()));

  search("nothing like this");
  grab("local_music_screen_no_results");
  EXPECT_EQ(find<QLabel>("trackCount")->text(), "0 tracks");
  // findChild also finds hidden widgets, so null means the button does not exist, not merely that
  // it is out of sight.
  EXPECT_FALSE(find("shuffle"));
  EXPECT_FALSE(find("playAll"));
  EXPECT_TRUE(find("noSearchResults"));

  // Closing the search empties the field and shows everything again.
  QTest::mouseClick(find<QToolButton>("searchToggle"), Qt::LeftButton);
  EXPECT_EQ(screen->searchField()->text(), "");
  EXPECT_EQ(screen->shownTracks().size(), 3);
}

TEST_F(LocalMusicScreenTest, PlayingTakesTheShownListFromTheTappedRow) {
  // Leaves two of the three tracks, so the request must carry two titles and an index into that
  // shorter list.
  search("evening");
  const auto third = row("Third Rail");
  ASSERT_TRUE(third);
  // Row rectangles are in viewport coordinates, so the click goes to the viewport and not to the
  // list widget itself.
  QTest::mouseClick(screen->trackList()->viewport(), Qt::LeftButton, {},
                    third->topLeft() + QPoint(100, 10));
  ASSERT_TRUE(played);
  EXPECT_EQ(played->titles.size(), 2);
  EXPECT_EQ(played->titles[played->index], "Third Rail");
  EXPECT_FALSE(played->shuffling);
  EXPECT_EQ(played->name, "Local");

  QTest::mouseClick(find<QPushButton>("shuffle"), Qt::LeftButton);
  EXPECT_TRUE(played->shuffling);
  QTest::mouseClick(find<QPushButton>("playAll"), Qt::LeftButton);
  EXPECT_EQ(played->index, 0);
  EXPECT_FALSE(played->shuffling);
}

TEST_F(LocalMusicScreenTest, CancellingTheConfirmationDeletesNothingAndStoresNoChoice) {
  const auto tracks = screen->shownTracks();
  const auto target = tracks[0];
  const auto mine = await(db::PlaylistDAO(db, db::TrackDAO(db)).createPlaylist("Road Trip"));
  await(db::PlaylistDAO(db, db::TrackDAO(db)).addTrackToPlaylist(*mine, target));

  // The task ends only after the dialog is answered. Awaiting it here would block the click that
  // answers it, so it is kept and awaited after the click.
  auto flow = screen->handleDelete(target);
  DeleteConfirmDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    auto* route = ModalRoute::topmostOver(screen.get());
    dialog = route ? qobject_cast<DeleteConfirmDialog*>(route->content()) : nullptr;
    return dialog && dialog->isVisible();
  }));
  QCoreApplication::processEvents();
  screen->window()->grab().save(
      QStringLiteral(CORVANE_BINARY_DIR "/tests/local_music_delete_dialog.png"));
  // The track is in the hidden local list too, but only the user's own playlist is named in the
  // dialog.
  ASSERT_EQ(dialog->findChildren<QLabel*>("linkedPlaylist").size(), 1);
  // Ticking the box and then cancelling must not store the choice, which the check after the flow
  // confirms.
  dialog->dontAskAgain()->setChecked(true);
  QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
  await(std::move(flow));
  EXPECT_TRUE(await(cubit->shouldConfirmDelete()));
  EXPECT_TRUE(QFile::exists(music + "/rock/first.ogg"));
  EXPECT_EQ(await(cubit->getUserPlaylistsContainingTrack(target.id())), QStringList{"Road Trip"});
}

TEST_F(LocalMusicScreenTest, ConfirmingWithDontAskAgainDeletesAndTheNextDeleteAsksNothing) {
  auto tracks = screen->shownTracks();
  auto flow = screen->handleDelete(tracks[0]);
  DeleteConfirmDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    auto* route = ModalRoute::topmostOver(screen.get());
    dialog = route ? qobject_cast<DeleteConfirmDialog*>(route->content()) : nullptr;
    return dialog && dialog->isVisible();
  }));
  EXPECT_TRUE(dialog->findChildren<QLabel*>("linkedPlaylist").isEmpty());
  dialog->dontAskAgain()->setChecked(true);
  QTest::mouseClick(dialog->findChild<QPushButton*>("delete"), Qt::LeftButton);
  await(std::move(flow));
  EXPECT_FALSE(await(cubit->shouldConfirmDelete()));
  // Waiting here also keeps the next step sound: a list read too early could still have the
  // deleted track in first place.
  ASSERT_TRUE(waitUntil([&] { return screen->shownTracks().size() == 2; }));

  // No question now: the second deletion happens at once.
  tracks = screen->shownTracks();
  await(screen->handleDelete(tracks[0]));
  EXPECT_EQ(screen->shownTracks().size(), 1);
  EXPECT_FALSE(ModalRoute::topmostOver(screen.get()));
}

TEST_F(LocalMusicScreenTest, TypingFiltersTheOneListWithoutRebuildingItsRows) {
  auto* list = screen->trackList();
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  if (!screen->isSearchOpen()) QTest::mouseClick(find<QToolButton>("searchToggle"), Qt::LeftButton);
  // Counted after the search is open, so that opening it does not change the number compared at
  // the end.
  const auto widgets = screen->findChildren<QWidget*>().size();
  // Keys arrive one by one, so the list is filtered for "e", "ev", "eve" and "even", and none of
  // these passes may reset the model.
  QTest::keyClicks(screen->searchField(), "even");
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->trackList(), list);
  EXPECT_EQ(shownTitles(), (QStringList{"Second Wind", "Third Rail"}));
  EXPECT_EQ(find<QLabel>("trackCount")->text(), "2 tracks");
  EXPECT_EQ(resets.size(), 0);
  // The count line is built anew; no widget stands for a row.
  EXPECT_EQ(screen->findChildren<QWidget*>().size(), widgets);
}

TEST_F(LocalMusicScreenTest, ThePlayingMarkFollowsThePlayersTrack) {
  ValueStream<std::optional<platform::MediaItem>> item;
  screen->followMediaItem(item);
  auto* list = screen->trackList();
  auto markedTitles = [&] {
    QStringList titles;
    for (int i = 0; i < list->shownCount(); ++i) {
      const auto index = list->model()->index(i, 0);
      if (index.data(TrackListModel::CurrentRole).toBool()) titles << index.data().toString();
    }
    return titles;
  };
  EXPECT_TRUE(markedTitles().isEmpty());
  const auto tracks = screen->shownTracks();
  // Going from one track to another shows that the old mark is cleared as the new one is set,
  // since exactly one title is expected each time.
  for (const auto& track : {tracks[1], tracks[2]}) {
    platform::MediaItem playing;
    playing.id = track.id();
    playing.title = track.title();
    item.add(playing);
    EXPECT_EQ(markedTitles(), QStringList{track.title()});
  }
  item.add(std::nullopt);
  EXPECT_TRUE(markedTitles().isEmpty());
}

TEST(LocalMusicScreenPathTest, CompactPathKeepsTheLastThirtyFiveCharacters) {
  const QString forty = "C:\\Users\\someone\\Music\\Collection\\abcdef";
  ASSERT_EQ(forty.size(), 40);
  // Of the 40 characters the first five, "C:/Us", are dropped, giving
  // "...ers/someone/Music/Collection/abcdef". Backslashes become slashes even in a path too short
  // to be cut.
  EXPECT_EQ(LocalMusicScreen::compactPath(forty),
            "..." + QString(forty).replace('\\', '/').right(35));
  EXPECT_EQ(LocalMusicScreen::compactPath("C:\\Music"), "C:/Music");
  // 38 characters is the length of a shortened path itself, three dots plus 35, so a path of that
  // length stays whole.
  const QString thirtyEight(38, 'a');
  EXPECT_EQ(LocalMusicScreen::compactPath(thirtyEight), thirtyEight);
}

}  // namespace
}  // namespace corvane::app::testing
