/*
 * Runs the track, playlist and history DAOs against a real test database and checks the rows they
 * leave behind. Most tests write through a DAO and read back through the collections, so that a
 * wrong row can't hide behind the DAO's own reading code. Recurring rules are that media ids are
 * unique and compared by case, that a blank id throws InvalidArgumentError, and that a failed
 * write leaves the earlier content in place.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_errors.h"
#include "tests/app/db/library_fixture.h"

namespace corvane::app::db {
namespace {

using testing::await;
using testing::makeTrack;

class TrackOperationsTest : public testing::LibraryTest {
 protected:
  TrackDAO tracks() const { return TrackDAO(db); }
  PlaylistDAO playlists() const { return PlaylistDAO(db, TrackDAO(db)); }
  // Reads through the DAO, so the list holds the tracks of the entries in the order the playlist
  // shows them.
  QStringList entryMediaIds(qint64 playlistId) {
    QStringList out;
    for (const auto& t : await(playlists().getPlaylistTracks(playlistId))) out << t.mediaId;
    return out;
  }
  // Reads the entry rows directly, so an entry without a track counts here although entryMediaIds
  // has nothing to show for it.
  QList<qint64> positions(qint64 playlistId) {
    QList<qint64> out;
    for (const auto& e :
         playlistEntryDBs(database).filter().playlistIdEqualToAnyPosition(playlistId).findAll()) {
      out << e.position;
    }
    return out;
  }
};

TEST_F(TrackOperationsTest, UpsertKeepsTheRowOfAMediaIdAndRefusesBlankIds) {
  const qint64 id = await(tracks().upsertTrack(makeTrack("p::1", "first")));
  // The genre is set behind the DAO's back. makeTrack gives none, so its absence after the next
  // upsert shows that the stored details are replaced and not merged.
  write([&] {
    auto row = *trackDBs(database).get(id);
    row.genre = "rock";
    trackDBs(database).put(row);
  });
  EXPECT_EQ(await(tracks().upsertTrack(makeTrack("p::1", "renamed"))), id);
  const auto row = trackDBs(database).get(id);
  EXPECT_EQ(row->title, "renamed");
  EXPECT_FALSE(row->genre);
  // Ids are not trimmed: the leading space makes this a different track with a row of its own.
  EXPECT_NE(await(tracks().upsertTrack(makeTrack(" p::1"))), id);

  try {
    await(tracks().upsertTrack(makeTrack("   ")));
    ADD_FAILURE();
  } catch (const InvalidArgumentError& e) {
    EXPECT_EQ(e.message(), "Track ID must not be empty.");
  }
  // The rows are those of "p::1" and " p::1"; the refused blank id added none.
  EXPECT_EQ(trackDBs(database).count(), 2);
}

TEST_F(TrackOperationsTest, TheQueueIsStoredAsCompactJsonWithAClampedIndex) {
  struct Case {
    qint64 index;
    qint64 stored;
  };
  const QList<bridge::Track> queue = {makeTrack("p::a"), makeTrack("p::b"), makeTrack("p::a"),
                                      makeTrack("p::c"), makeTrack("p::d")};
  // The queue has five entries, so the index is clamped to 0 through 4: -3 becomes 0, 99 becomes 4
  // and 2 stays.
  for (const Case& c : {Case{-3, 0}, Case{99, 4}, Case{2, 2}}) {
    SCOPED_TRACE(c.index);
    await(tracks().persistQueueState(queue, c.index, "Mix \"1\"", false));
    const auto text = await(SettingsDAO(db).getSettingStr("lastQueueState"));
    ASSERT_TRUE(text);
    // The whole text is compared, which fixes the key order and the missing spaces. The queue
    // keeps its second p::a, and the quotes in the title are escaped.
    EXPECT_EQ(*text, QString(R"({"v":2,"trackIds":["p::a","p::b","p::a","p::c","p::d"],)"
                             R"("currentIndex":%1,"queueTitle":"Mix \"1\""})")
                         .arg(c.stored));
  }
  EXPECT_EQ(trackDBs(database).count(), 0);  // the flag was unset
  await(tracks().persistQueueState(queue, 0, "Mix", true));
  // Five queue entries name four different tracks, as p::a occurs twice.
  EXPECT_EQ(trackDBs(database).count(), 4);

  // A blank id among the tracks to store rolls the whole write back.
  EXPECT_THROW(
      await(tracks().persistQueueState({makeTrack("p::e"), makeTrack("")}, 0, "New", true)),
      InvalidArgumentError);
  // p::e is valid and comes before the blank id, so its absence and the old title show that
  // neither the tracks nor the setting were written.
  EXPECT_TRUE(await(SettingsDAO(db).getSettingStr("lastQueueState"))->contains("\"Mix\""));
  EXPECT_FALSE(hasTrack("p::e"));

  // An empty queue removes the setting instead of storing an empty list.
  await(tracks().persistQueueState({}, 0, "", true));
  EXPECT_EQ(await(SettingsDAO(db).getSettingStr("lastQueueState")), std::nullopt);
}

TEST_F(TrackOperationsTest, TracksAreLookedUpByDistinctMediaIdsInChunks) {
  QStringList ids;
  for (int i = 0; i < 600; ++i) {
    track(QString("p::%1").arg(i), QString("t%1").arg(i));
    ids << QString("p::%1").arg(i);
  }
  // With these the request has 602 ids. The repeated p::3 adds no second result and p::missing is
  // left out, so 600 come back.
  ids << "p::3"
      << "p::missing";
  const auto found = await(tracks().getTracksByMediaIds(ids));
  EXPECT_EQ(found.size(), 600);
  EXPECT_EQ(found.find("p::599")->title(), "t599");
  EXPECT_TRUE(await(tracks().getTracksByMediaIds({})).isEmpty());
  EXPECT_EQ(await(tracks().getTracksByMediaIds({"P::1"})).size(), 0);
}

TEST_F(TrackOperationsTest, AddingAppendsAfterTheHighestPositionWithoutDuplicates) {
  const qint64 p = playlist("p");
  const DateTime created = playlistDBs(database).get(p)->updatedAt;
  // The static helper is called inside a write transaction opened here. The coroutine takes its
  // own copy of the database handle and hands the new entry ids back to await.
  const auto ids = await([&]() -> QCoro::Task<QList<qint64>> {
    auto database = this->database;
    co_return database->writeTxnSync([&] {
      return PlaylistDAO::addTracksInTransaction(
          database, p, {makeTrack("p::a"), makeTrack("p::b"), makeTrack("p::a")});
    });
  }());
  // The third track repeats the first, so two entries are made.
  EXPECT_EQ(ids.size(), 2);
  EXPECT_EQ(entryMediaIds(p), (QStringList{"p::a", "p::b"}));
  EXPECT_EQ(positions(p), (QList<qint64>{0, 1}));
  const DateTime afterAdd = playlistDBs(database).get(p)->updatedAt;
  EXPECT_GT(afterAdd, created);

  // A track already there adds nothing but refreshes the stored details.
  EXPECT_EQ(await(playlists().addTrackToPlaylist(p, makeTrack("p::a", "new title"))), std::nullopt);
  EXPECT_EQ(trackDBs(database).filter().mediaIdEqualTo("p::a").findFirst()->title, "new title");
  // Refreshing the track's details does not count as a change of the playlist.
  EXPECT_EQ(playlistDBs(database).get(p)->updatedAt, afterAdd);

  // Positions grow past gaps; dangling entries count for the position.
  await(playlists().removeTrackFromPlaylist(p, "p::a"));
  // Removing p::a does not renumber, so p::b stays at 1. The highest position is then 7, held by
  // an entry without a track, and the next track lands at 8.
  entry(p, std::nullopt, 7);
  // The playlist is called "p"; the lookup by name ignores case, unlike the one by media id.
  EXPECT_TRUE(await(playlists().addTrackToPlaylistByName("P", makeTrack("p::c"))));
  EXPECT_EQ(positions(p), (QList<qint64>{1, 7, 8}));

  testing::LogCapture log;
  EXPECT_EQ(await(playlists().addTrackToPlaylistByName("nope", makeTrack("p::d"))), std::nullopt);
  EXPECT_TRUE(log.contains("PlaylistDAO: Playlist \"nope\" not found"));
  EXPECT_EQ(await(playlists().addTrackToPlaylist(123456, makeTrack("p::d"))), std::nullopt);
  // Neither the unknown name nor the unknown id may store the track before the playlist is found
  // to be missing.
  EXPECT_FALSE(hasTrack("p::d"));
  EXPECT_THROW(await(playlists().addTrackToPlaylist(p, makeTrack(" "))), InvalidArgumentError);
}

TEST_F(TrackOperationsTest, SettingTheContentStartsAgainAtZeroAndRollsBackOnFailure) {
  const qint64 p = playlist("p");
  await(playlists().setPlaylistTracks(p, {makeTrack("p::a"), makeTrack("p::b")}));
  await(
      playlists().setPlaylistTracks(p, {makeTrack("p::c"), makeTrack("p::a"), makeTrack("p::c")}));
  // The list c, a, c keeps the first occurrence of each track, giving c at 0 and a at 1.
  EXPECT_EQ(entryMediaIds(p), (QStringList{"p::c", "p::a"}));
  EXPECT_EQ(positions(p), (QList<qint64>{0, 1}));
  // Replacing the content drops the entry of p::b but not its track.
  EXPECT_TRUE(hasTrack("p::b"));

  EXPECT_THROW(await(playlists().setPlaylistTracks(p, {makeTrack("p::x"), makeTrack("")})),
               InvalidArgumentError);
  // The old entries survive because clearing them and adding the new ones succeed or fail
  // together.
  EXPECT_EQ(entryMediaIds(p), (QStringList{"p::c", "p::a"}));

  const DateTime before = playlistDBs(database).get(p)->updatedAt;
  await(playlists().setPlaylistTracks(p, {}));
  EXPECT_TRUE(entryMediaIds(p).isEmpty());
  // Emptying a playlist leaves updatedAt as it was, in contrast to adding tracks.
  EXPECT_EQ(playlistDBs(database).get(p)->updatedAt, before);
  await(playlists().setPlaylistTracks(999999, {makeTrack("p::y")}));
  EXPECT_FALSE(hasTrack("p::y"));
}

TEST_F(TrackOperationsTest, ReplacingATrackRelinksItsEntriesOutsideTheSystemPlaylists) {
  const qint64 mine = playlist("Mine"), other = playlist("Other"),
               downloads = playlist("_DOWNLOADS");
  const qint64 old = track("p::old");
  const qint64 fresh = track("p::new");
  entry(mine, old, 0);
  entry(other, old, 0);
  // This playlist already holds the replacement, so relinking the old entry would list p::new
  // twice.
  entry(other, fresh, 1);
  entry(downloads, old, 0);

  // Replacing a track with itself changes nothing and reports no playlists.
  EXPECT_EQ(await(playlists().replaceTrackInPlaylists("p::old", makeTrack("p::old"))).playlists,
            QStringList{});
  const ReplaceResult result =
      await(playlists().replaceTrackInPlaylists("p::old", makeTrack("p::new")));
  // The dropped entry is the old one in "Other". That playlist is still reported, since its
  // content changed.
  EXPECT_EQ(result.droppedDuplicates, 1);
  EXPECT_EQ(result.playlists, (QStringList{"Mine", "Other"}));
  EXPECT_EQ(entryMediaIds(mine), QStringList{"p::new"});
  EXPECT_EQ(positions(mine), QList<qint64>{0});
  EXPECT_EQ(entryMediaIds(other), QStringList{"p::new"});
  // The downloads playlist keeps pointing to the old track, which is also why p::old has to remain
  // stored.
  EXPECT_EQ(entryMediaIds(downloads), QStringList{"p::old"});
  EXPECT_TRUE(hasTrack("p::old"));

  // By now p::old is left in the downloads playlist alone, so there is nothing to relink. The
  // replacement is stored all the same.
  const auto onlyDownloads =
      await(playlists().replaceTrackInPlaylists("p::old", makeTrack("p::third")));
  EXPECT_EQ(onlyDownloads.droppedDuplicates, 0);
  EXPECT_TRUE(onlyDownloads.playlists.isEmpty());
  EXPECT_TRUE(hasTrack("p::third"));
  // With an unknown old track the call ends before the replacement is stored.
  EXPECT_TRUE(
      await(playlists().replaceTrackInPlaylists("p::none", makeTrack("p::x"))).playlists.isEmpty());
  EXPECT_FALSE(hasTrack("p::x"));
}

TEST_F(TrackOperationsTest, LikingCreatesTheFavouritesOnceAndAddsOneEntry) {
  const auto song = makeTrack("p::song");
  await(playlists().setTrackLiked(song, true));
  // The second call must find both the playlist and the entry made by the first, which the count
  // of 1 below confirms.
  await(playlists().setTrackLiked(song, true));
  EXPECT_TRUE(await(playlists().isTrackLiked("p::song")));
  const auto liked = await(playlists().getPlaylistByName("Liked"));
  ASSERT_TRUE(liked);
  EXPECT_EQ(await(playlists().getPlaylistTrackCount(liked->id)), 1);
  const auto page = await(playlists().loadTracksPage(liked->id, 0));
  ASSERT_EQ(page.size(), 1);
  EXPECT_EQ(page[0].id(), "p::song");

  // Taking the like away removes the entry and then the track itself, unless something else refers
  // to it.
  await(playlists().setTrackLiked(song, false));
  EXPECT_FALSE(await(playlists().isTrackLiked("p::song")));
  EXPECT_FALSE(hasTrack("p::song"));  // nothing else held it
}

TEST_F(TrackOperationsTest, HistoryListsEachTrackOnceAtItsNewestPlay) {
  HistoryDAO history(db, TrackDAO(db));
  // From newest to oldest the plays are a, c, a, b, a, which gives a, c, b once repeats are
  // dropped.
  for (const char* id : {"p::a", "p::b", "p::a", "p::c", "p::a"}) {
    await(history.recordPlay(makeTrack(id)));
  }
  EXPECT_EQ(playbackHistoryDBs(database).count(), 5);
  auto ids = [](const QList<bridge::Track>& tracks) {
    QStringList out;
    for (const auto& t : tracks) out << t.id();
    return out;
  };
  EXPECT_EQ(ids(await(history.getHistory(0))), (QStringList{"p::a", "p::c", "p::b"}));
  // The limit applies before repeats are dropped: the newest three rows are a, c, a, so two tracks
  // remain.
  EXPECT_EQ(ids(await(history.getHistory(3))), (QStringList{"p::a", "p::c"}));  // rows, not tracks

  write([&] { trackDBs(database).filter().mediaIdEqualTo("p::c").deleteAll(); });
  // A limit of -1 returns the full history, as 0 does. The play of the deleted p::c is skipped.
  EXPECT_EQ(ids(await(history.getHistory(-1))), (QStringList{"p::a", "p::b"}));
  EXPECT_THROW(await(history.recordPlay(makeTrack("  "))), InvalidArgumentError);
  // The row of p::c's play outlives its track, and the refused blank id adds no row.
  EXPECT_EQ(playbackHistoryDBs(database).count(), 5);
}

}  // namespace
}  // namespace corvane::app::db
