/*
 * Runs PlaylistDAO against a real store: rows are set up directly through the fixture, one or more
 * DAO calls are awaited, and the outcome is read from the collections or from another DAO call.
 * The tests fix how names are matched, how lists and entries are ordered, and which tracks are
 * purged when the entries holding them go. They also fix the quiet cases, where an unknown id or
 * name changes nothing.
 */
#include <gtest/gtest.h>

#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/db_errors.h"
#include "tests/app/db/library_fixture.h"

namespace corvane::app::db {
namespace {

using testing::await;

class PlaylistDAOTest : public testing::LibraryTest {
 protected:
  // A new DAO is built for each call, so nothing can carry over between calls except through the
  // database.
  PlaylistDAO dao() const { return PlaylistDAO(db, TrackDAO(db)); }
  static QStringList names(const QList<PlaylistDB>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.name;
    return out;
  }
  static QStringList mediaIds(const QList<TrackDB>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.mediaId;
    return out;
  }
};

TEST_F(PlaylistDAOTest, EnsureAndCreateFindNamesIgnoringCaseAndRefuseBlankNames) {
  const qint64 liked = playlist("Liked");
  EXPECT_EQ(await(dao().ensurePlaylist("liked")), liked);
  EXPECT_EQ(await(dao().ensurePlaylist("LIKED")), liked);
  EXPECT_EQ(await(dao().createPlaylist("Liked")), liked);
  try {
    await(dao().ensurePlaylist("   "));
    ADD_FAILURE();
  } catch (const InvalidArgumentError& e) {
    EXPECT_EQ(e.message(), "Playlist name must not be empty.");
  }
  // The two calls treat a blank name differently: ensurePlaylist throws, createPlaylist returns no
  // id. Neither adds a row.
  EXPECT_EQ(await(dao().createPlaylist("   ")), std::nullopt);
  EXPECT_EQ(playlistDBs(database).count(), 1);

  const auto padded = await(dao().createPlaylist(" Rock "));
  const auto plain = await(dao().createPlaylist("ROCK"));
  ASSERT_TRUE(padded && plain);
  // Case is ignored but spaces count. " Rock " is stored untrimmed and does not match "ROCK", so
  // two playlists exist.
  EXPECT_NE(*padded, *plain);
  EXPECT_EQ(playlistDBs(database).get(*padded)->name, " Rock ");
  const auto created = playlistDBs(database).get(*plain);
  EXPECT_EQ(created->type, PlaylistTypeDB::userPlaylist);
  EXPECT_EQ(created->sortOrder, 0);
  EXPECT_FALSE(created->isPinned);
  EXPECT_EQ(created->createdAt, created->updatedAt);

  EXPECT_EQ(await(dao().getPlaylistByName("rock"))->id, *plain);
  EXPECT_FALSE(await(dao().getPlaylistByName("rock  ")));
}

// A user playlist by a hidden playlist's name would merge into it: remote tracks would show as
// local music, whose delete removes files.
TEST_F(PlaylistDAOTest, AUserPlaylistCannotTakeTheNameOfAHiddenOne) {
  // The fixture writes this row directly because createPlaylist refuses the name.
  const qint64 local = playlist(PlaylistDAO::localMusic);
  for (const QString name : {"_local_music", "_LOCAL_MUSIC", "_Downloads", "Recently_Played"}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(PlaylistDAO::isReservedName(name));
    EXPECT_THROW(await(dao().createPlaylist(name)), ReservedPlaylistNameError);
  }
  EXPECT_EQ(playlistDBs(database).count(), 1);
  // The app's own use of its hidden playlists goes on.
  EXPECT_EQ(await(dao().ensurePlaylist(PlaylistDAO::localMusic)), local);
  // Only the whole name is reserved. A missing or additional underscore, or a leading space, makes
  // it an ordinary name.
  for (const QString name : {"local_music", "_local_music_", " _downloads", "Liked", "Downloads"}) {
    EXPECT_FALSE(PlaylistDAO::isReservedName(name)) << name.toStdString();
  }
}

TEST_F(PlaylistDAOTest, TheLibraryOrderPutsPinnedFirstThenSortOrderThenCreation) {
  playlist("a", false, 0);
  playlist("pinned late", true, 9);
  playlist("b", false, 0);
  playlist("first by order", false, -1);
  playlist("pinned early", true, 2);
  // Being pinned outranks sort order, so "pinned late" with 9 still precedes "first by order" with
  // -1. Within the pinned group 2 comes before 9, and "a" and "b", tied at 0, keep the order they
  // were created in.
  EXPECT_EQ(names(await(dao().getAllPlaylists())),
            (QStringList{"pinned early", "pinned late", "first by order", "a", "b"}));
}

TEST_F(PlaylistDAOTest, ReorderPinAndArtworkChangeOnlyWhatTheyName) {
  const qint64 a = playlist("a"), b = playlist("b"), c = playlist("c");
  write([&] {
    auto row = *playlistDBs(database).get(b);
    // A value other than the default 0, so a reorder that touched unlisted playlists would show up
    // in b.
    row.sortOrder = 5;
    playlistDBs(database).put(row);
  });
  const DateTime updated = playlistDBs(database).get(a)->updatedAt;
  // The sort order is the index in the list. The unknown id 9999 is skipped but keeps its place,
  // so c gets 0 and a gets 2, not 1.
  await(dao().reorderPlaylists({c, 9999, a}));
  await(dao().setPinned(a, true));
  await(dao().setPinned(9999, true));
  await(dao().updatePlaylistThumbnail(a, "https://x/cover.jpg"));
  await(dao().updatePlaylistThumbnail(9999, "nowhere"));

  const auto rowA = playlistDBs(database).get(a);
  EXPECT_EQ(playlistDBs(database).get(c)->sortOrder, 0);
  EXPECT_EQ(rowA->sortOrder, 2);
  EXPECT_EQ(playlistDBs(database).get(b)->sortOrder, 5);
  EXPECT_TRUE(rowA->isPinned);
  EXPECT_EQ(rowA->thumbnail,
            (ArtworkDB{ImageLayoutDB::square, "https://x/cover.jpg", std::nullopt, std::nullopt}));
  // Reordering, pinning and changing the artwork leave the update stamp alone.
  EXPECT_EQ(rowA->updatedAt, updated);
  EXPECT_EQ(playlistDBs(database).count(), 3);
}

TEST_F(PlaylistDAOTest, DeletingAPlaylistTakesItsEntriesAndTheTracksOnlyItHeld) {
  const qint64 doomed = playlist("Liked");
  const qint64 other = playlist("Other");
  // One track for each outcome: held by the doomed playlist alone, held by another playlist too,
  // and kept by the play history.
  const qint64 onlyHere = track("p::only"), shared = track("p::shared"), heard = track("p::heard");
  entry(doomed, onlyHere, 0);
  entry(doomed, shared, 1);
  entry(doomed, heard, 2);
  entry(other, shared, 0);
  played(heard);

  testing::LogCapture log;
  await(dao().deletePlaylistByName("liked"));
  EXPECT_TRUE(log.contains(QString("PlaylistDAO: Deleted playlist id=%1").arg(doomed)));
  EXPECT_FALSE(playlistDBs(database).get(doomed));
  EXPECT_EQ(playlistEntryDBs(database).count(), 1);
  EXPECT_FALSE(hasTrack("p::only"));
  EXPECT_TRUE(hasTrack("p::shared"));
  EXPECT_TRUE(hasTrack("p::heard"));

  const int lines = log.lines().size();
  await(dao().deletePlaylistByName("missing"));
  EXPECT_EQ(log.lines().size(), lines);
  // Deleting by id logs even when no such playlist exists, whereas an unknown name stops before
  // the log line.
  await(dao().deletePlaylist(424242));
  EXPECT_TRUE(log.contains("PlaylistDAO: Deleted playlist id=424242"));

  // The favourites come back empty the next time they are needed.
  const qint64 again = await(dao().ensurePlaylist("Liked"));
  EXPECT_NE(again, doomed);
  EXPECT_EQ(await(dao().getPlaylistTrackCount(again)), 0);
}

TEST_F(PlaylistDAOTest, WatchersSeePlaylistRowsButNotEntriesAlone) {
  const qint64 p = playlist("p");
  auto watcher = await(dao().watchAllPlaylists());
  int signals = 0;
  QObject::connect(watcher.get(), &store::CollectionWatcher::changed, [&] { ++signals; });
  testing::drainEvents();
  // One signal arrives although nothing has been written since the watcher was made. Later counts
  // start from this one.
  EXPECT_EQ(signals, 1);
  entry(p, track("p::1"), 0);
  testing::drainEvents();
  // Saving an entry with its links to the playlist and the track must not count as a change of the
  // playlist row.
  EXPECT_EQ(signals, 1);
  await(dao().setPinned(p, true));
  await(dao().createPlaylist("q"));
  testing::drainEvents();
  // Pinning and creating add one signal each, taking the count from 1 to 3.
  EXPECT_EQ(signals, 3);
}

TEST_F(PlaylistDAOTest, EntriesReadInPositionOrderWithoutTheDanglingOnes) {
  const qint64 p = playlist("p");
  // Positions with a gap, entered out of order, and one entry whose track is gone.
  entry(p, track("p::c"), 7);
  entry(p, track("p::a"), 0);
  entry(p, std::nullopt, 3);
  entry(p, track("p::b"), 2);
  // These fill positions 10 to 54, giving 49 entries in all, of which 48 have a track. The numbers
  // are padded to two digits, z00 to z44.
  for (int i = 0; i < 45; ++i) entry(p, track(QString("p::z%1").arg(i, 2, 10, QChar('0'))), 10 + i);

  // The count includes the dangling entry, so it is one higher than the number of tracks read
  // back.
  EXPECT_EQ(await(dao().getPlaylistTrackCount(p)), 49);
  const auto all = await(dao().getPlaylistTracks(p));
  ASSERT_EQ(all.size(), 48);
  EXPECT_EQ(mediaIds(all.mid(0, 4)), (QStringList{"p::a", "p::b", "p::c", "p::z00"}));

  struct Case {
    qint64 offset;
    qsizetype size;
    QString first;
  };
  // Offsets count entries, not tracks, and a page covers 40 entries before dangling ones are
  // dropped. The first page therefore holds 39 tracks. Entry 40 is z36, because a, b, the dangling
  // entry and c take indexes 0 to 3, and the 9 entries from there to 48 make up the second page.
  const Case pages[] = {{0, 39, "p::a"}, {40, 9, "p::z36"}, {49, 0, ""}, {100, 0, ""}};
  for (const auto& c : pages) {
    SCOPED_TRACE(c.offset);
    const auto page = await(dao().getPlaylistTracksPage(p, c.offset));
    EXPECT_EQ(page.size(), c.size);
    if (!page.isEmpty()) {
      EXPECT_EQ(page.front().mediaId, c.first);
    }
  }
  EXPECT_EQ(await(dao().getFirstPlaylistTrack(p))->mediaId, "p::a");

  const qint64 q = playlist("q");
  entry(q, std::nullopt, 0);
  entry(q, track("p::later"), 1);
  // Just the entry at the lowest position is considered. When it is dangling the result is empty,
  // even though "p::later" follows.
  EXPECT_FALSE(await(dao().getFirstPlaylistTrack(q)));
  EXPECT_FALSE(await(dao().getFirstPlaylistTrack(playlist("empty"))));
}

TEST_F(PlaylistDAOTest, RemovingEntriesKeepsPositionsAndPurgesUnreferencedTracks) {
  const qint64 p = playlist("p");
  const qint64 q = playlist("q");
  const qint64 a = track("p::a"), b = track("p::b"), c = track("p::c");
  entry(p, a, 0);
  const qint64 middle = entry(p, b, 1);
  entry(p, c, 2);
  entry(q, c, 0);
  played(a);
  const DateTime before = playlistDBs(database).get(p)->updatedAt;

  await(dao().removeEntry(middle));
  // No other entry and no play refers to b, so its track row goes along with the entry.
  EXPECT_FALSE(hasTrack("p::b"));
  EXPECT_GT(playlistDBs(database).get(p)->updatedAt, before);
  QList<qint64> positions;
  for (const auto& e :
       playlistEntryDBs(database).filter().playlistIdEqualToAnyPosition(p).findAll()) {
    positions << e.position;
  }
  // The gap left at position 1 stays, and the entries behind it are not renumbered.
  EXPECT_EQ(positions, (QList<qint64>{0, 2}));

  await(dao().removeTrackFromPlaylist(p, "p::c"));
  EXPECT_TRUE(hasTrack("p::c"));  // still in q
  await(dao().removeTrackFromPlaylist(p, "p::a"));
  EXPECT_TRUE(hasTrack("p::a"));  // still in the history
  // An unknown track, a track already removed and an unknown entry id are all accepted without an
  // error and change nothing.
  await(dao().removeTrackFromPlaylist(q, "p::unknown"));
  await(dao().removeTrackFromPlaylist(p, "p::c"));
  await(dao().removeEntry(987654));
  EXPECT_EQ(await(dao().getPlaylistTrackCount(p)), 0);
  EXPECT_EQ(await(dao().getPlaylistTrackCount(q)), 1);
}

TEST_F(PlaylistDAOTest, PlaylistsContainingATrackAndTheLikedTest) {
  const qint64 a = track("p::a");
  EXPECT_FALSE(await(dao().isTrackLiked("p::a")));
  EXPECT_FALSE(await(dao().getPlaylistByName("Liked")));  // asking created nothing

  const qint64 x = playlist("X"), liked = playlist("Liked"), y = playlist("Y");
  entry(y, a, 0);
  entry(x, a, 0);
  entry(y, a, 1);
  // The names follow the order in which the entries were added, not that of the playlists: Y got
  // its entry first although X was created first. Y holds the track twice but is listed once.
  EXPECT_EQ(await(dao().getPlaylistsContainingTrack("p::a")), (QStringList{"Y", "X"}));
  EXPECT_TRUE(await(dao().getPlaylistsContainingTrack("p::none")).isEmpty());
  EXPECT_FALSE(await(dao().isTrackLiked("p::a")));
  entry(liked, a, 0);
  EXPECT_TRUE(await(dao().isTrackLiked("p::a")));
  // Media ids are compared with case, unlike playlist names.
  EXPECT_FALSE(await(dao().isTrackLiked("P::A")));
}

TEST_F(PlaylistDAOTest, LibrarySearchFindsTitlesIgnoringCaseWithTheirFirstPlaylist) {
  // The hidden playlists are stored in capitals or without their usual spelling, so the search has
  // to recognise them regardless of case.
  const qint64 downloadsList = playlist("_DOWNLOADS");
  const qint64 recent = playlist("recently_played");
  const qint64 mine = playlist("Mine");
  const qint64 liked = playlist("Liked");
  const qint64 local = playlist("_LOCAL_MUSIC");
  entry(downloadsList, track("p::1", "Die Ärzte live"), 0);
  const qint64 both = track("p::2", "ärzte unplugged");
  entry(downloadsList, both, 1);
  entry(mine, both, 0);
  entry(recent, track("p::3", "ÄRZTE recent"), 0);
  entry(liked, track("p::4", "Best of ÄRZTE"), 0);
  entry(local, track("p::5", "ärzte.flac"), 0);
  track("p::6", "ärzte nowhere");

  struct Case {
    QString query;
    QStringList expected;
  };
  // Tracks held only by the downloads or recently played lists are left out, as is p::6, which is
  // in no playlist; local music does count. p::2 was added to downloads first but is reported
  // under "Mine". A trailing space is part of the query, so "ärzte " misses "Best of ÄRZTE" and
  // "ärzte.flac", while a blank query finds nothing.
  const Case cases[] = {
      {"ÄRZTE", {"p::2 Mine", "p::4 Liked", "p::5 _LOCAL_MUSIC"}},
      {"  ", {}},
      {"ärzte ", {"p::2 Mine"}},
      {"strasse", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    QStringList got;
    for (const auto& m : await(dao().searchLibrary(c.query)))
      got << m.track.mediaId + " " + m.playlistName;
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace corvane::app::db
