/*
 * Checks which tracks the purges of TrackDAO delete and which they keep. Each test fills the
 * database through the fixture's helpers, runs the bulk purge or the purge of one media id, and
 * then compares the number of deleted rows and the tracks left. Playlist entries, plays, downloads
 * and the stored queue protect a track; lyrics do not.
 */
#include <gtest/gtest.h>

#include "app/services/db/dao/track_dao.h"
#include "tests/app/db/library_fixture.h"

namespace corvane::app::db {
namespace {

using testing::await;

class TrackDAOTest : public testing::LibraryTest {};

TEST_F(TrackDAOTest, OnlyTracksThatNothingRefersToArePurged) {
  const qint64 likedList = playlist("Liked");
  entry(likedList, track("p::liked"), 0);
  played(track("p::played"));
  track("p::downloaded");
  // The download refers to the track by media id, not by row id as the playlist entry and the play
  // do.
  downloaded("p::downloaded");
  track("p::queued");
  track("p::lyrics");
  write([&] {
    LyricsDB lyrics;
    lyrics.mediaID = "p::lyrics";
    lyricsDBs(database).put(lyrics);
  });
  track("p::nothing");
  // An entry whose track went away does not keep anything.
  entry(likedList, std::nullopt, 1);
  // The queue names p::gone, which has no row; such an id must neither fail the purge nor change
  // the count.
  setting("lastQueueState",
          R"({"v":2,"trackIds":["p::queued","p::gone"],"currentIndex":0,"queueTitle":""})");

  // The two are p::lyrics and p::nothing.
  EXPECT_EQ(await(TrackDAO(db).purgeOrphanTracks()), 2);
  for (const char* kept : {"p::liked", "p::played", "p::downloaded", "p::queued"}) {
    EXPECT_TRUE(hasTrack(kept)) << kept;
  }
  EXPECT_FALSE(hasTrack("p::lyrics"));
  EXPECT_FALSE(hasTrack("p::nothing"));
}

TEST_F(TrackDAOTest, AnUnreadableQueueProtectsEveryTrack) {
  struct Case {
    // Here deleted is the expected result of the bulk purge with p::x as the sole track: 1 when
    // the queue is readable or absent, 0 when it can't be understood.
    const char* name;
    std::optional<QString> queue;
    qint64 deleted;
  };
  const Case cases[] = {
      {"no queue", std::nullopt, 1},
      {"not JSON", "{oops", 0},
      {"not an object", "[]", 0},
      {"no track ids", R"({"v":2})", 0},
      {"track ids not a list", R"({"trackIds":"p::x"})", 0},
      {"an id that is no text", R"({"trackIds":["p::y", 3]})", 0},
      {"an empty queue", R"({"trackIds":[]})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both collections are emptied so that neither the track nor the queue of the previous case
    // leaks into this one.
    write([&] {
      trackDBs(database).clear();
      appSettingsStrDBs(database).clear();
    });
    track("p::x");
    if (c.queue) setting("lastQueueState", *c.queue);
    EXPECT_EQ(await(TrackDAO(db).purgeOrphanTracks()), c.deleted);
    // The single purge has to reach the same verdict as the bulk one. Where the bulk purge deleted
    // p::x, this call also covers an id that is already gone.
    await(TrackDAO(db).purgeOrphanTrack("p::x"));
    EXPECT_EQ(hasTrack("p::x"), c.deleted == 0);
  }
}

TEST_F(TrackDAOTest, PurgesWorkInBatchesAndSingleTracksByMediaId) {
  // Of the 250 tracks one has been played, which leaves 249 to delete.
  for (int i = 0; i < 250; ++i) track(QString("p::%1").arg(i));
  played(trackDBs(database).filter().mediaIdEqualTo("p::120").findFirst()->id);
  EXPECT_EQ(await(TrackDAO(db).purgeOrphanTracks()), 249);
  EXPECT_TRUE(hasTrack("p::120"));

  await(TrackDAO(db).purgeOrphanTrack("p::unknown"));
  await(TrackDAO(db).purgeOrphanTrack("p::120"));
  EXPECT_TRUE(hasTrack("p::120"));
  track("p::alone");
  // Media ids are compared by case here, so this call must not touch p::alone.
  await(TrackDAO(db).purgeOrphanTrack("P::ALONE"));
  EXPECT_TRUE(hasTrack("p::alone"));
  await(TrackDAO(db).purgeOrphanTrack("p::alone"));
  EXPECT_FALSE(hasTrack("p::alone"));
}

}  // namespace
}  // namespace corvane::app::db
