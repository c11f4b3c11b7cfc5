/*
 * Checks the uniqueness rules, indexes and links of the collections against a real database in a
 * temporary folder. Each test gets a newly opened database from the fixture, changes it through
 * write, which runs a callable in one synchronous write transaction, and then queries the
 * collections directly. Some unique indexes replace the row that held the value, while the one on
 * playlist names refuses the new row, and the tests show what follows for ids, links and row
 * order. put sets the id on the object passed in, and later steps rely on that to update or find
 * the same row.
 */
#include <gtest/gtest.h>

#include "app/services/db/global_db.h"
#include "tests/app/db/db_test_support.h"

namespace corvane::app::db {
namespace {

// The base is written with a leading :: because plain testing names the project's own namespace
// here.
class GlobalDbSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    db = Database::open(testing::folderOf(dir), "dbv3", globalDbSchemas());
  }
  void TearDown() override { db->close(); }

  // An exception from the callable or from the commit reaches the caller; the playlist name test
  // depends on this.
  template <class F>
  auto write(F&& f) {
    return db->writeTxnSync(std::forward<F>(f));
  }

  // Declared before db, so the folder object is destroyed after the database handle.
  corvane::testing::TempDir dir;
  DatabasePtr db;
};

TEST_F(GlobalDbSchema, ATrackWithATakenMediaIdReplacesTheRowUnlessItReusesItsId) {
  TrackDB first;
  first.mediaId = "p::1";
  first.title = "one";
  PlaylistDB playlist("P");
  PlaylistEntryDB entry(std::nullopt, 0);
  PlaybackHistoryDB played;
  write([&] {
    trackDBs(db).put(first);
    playlistDBs(db).put(playlist);
    playlistEntryDBs(db).put(entry);
    // Both objects are put before the link is saved, so both ends already have ids.
    entry.track.set(first);
    entry.track.save();
    playbackHistoryDBs(db).put(played);
    played.track.set(first);
    played.track.save();
  });

  // The copy carries first's id, so the taken mediaId belongs to the very row being written. That
  // makes it an update in place, and the links keep their target.
  TrackDB update = first;
  update.title = "renamed";
  write([&] { trackDBs(db).put(update); });
  EXPECT_EQ(update.id, first.id);
  auto e = playlistEntryDBs(db).get(entry.id);
  e->track.load();
  ASSERT_NE(e->track.value(), nullptr);
  EXPECT_EQ(e->track.value()->title, "renamed");

  // This object has no id yet, so the put removes the old row and inserts one with a new id. Links
  // refer to rows by id and not by mediaId, so the entry and the history row stay but lose their
  // track.
  TrackDB fresh;
  fresh.mediaId = "p::1";
  fresh.title = "new row";
  write([&] { trackDBs(db).put(fresh); });
  EXPECT_NE(fresh.id, first.id);
  EXPECT_EQ(trackDBs(db).count(), 1);
  // Fetched again because the earlier object still holds the track it loaded before the
  // replacement.
  e = playlistEntryDBs(db).get(entry.id);
  e->track.load();
  EXPECT_EQ(e->track.value(), nullptr);
  auto h = playbackHistoryDBs(db).get(played.id);
  h->track.load();
  EXPECT_EQ(h->track.value(), nullptr);
}

TEST_F(GlobalDbSchema, SettingNamesAreUniquePerCollection) {
  auto text = [](const char* name, const char* value) {
    AppSettingsStrDB s;
    s.settingName = name;
    s.settingValue = value;
    return s;
  };
  // "x" may exist once among the boolean settings and once among the text settings. The second
  // text put replaces the first instead of failing.
  write([&] {
    AppSettingsBoolDB b;
    b.settingName = "x";
    b.settingValue = true;
    appSettingsBoolDBs(db).put(b);
    auto a = text("x", "first");
    appSettingsStrDBs(db).put(a);
    auto c = text("x", "second");
    appSettingsStrDBs(db).put(c);
  });
  EXPECT_EQ(appSettingsBoolDBs(db).count(), 1);
  const auto rows = appSettingsStrDBs(db).filter().settingNameEqualTo("x").findAll();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].settingValue, "second");
  EXPECT_EQ(appSettingsStrDBs(db).filter().settingNameEqualTo("X").count(), 0);
}

TEST_F(GlobalDbSchema, PlaylistNamesAreUniqueIgnoringCaseWithoutReplace) {
  write([&] {
    PlaylistDB rock("rock");
    playlistDBs(db).put(rock);
  });
  struct Case {
    QString name;
    bool stored;
  };
  // Letter case is ignored, but a trailing space or an umlaut makes a different name. With "rock",
  // the two accepted names give the 3 rows counted below.
  for (const Case& c :
       {Case{"Rock", false}, Case{"ROCK", false}, Case{"rock ", true}, Case{"Röck", true}}) {
    SCOPED_TRACE(c.name.toStdString());
    PlaylistDB p(c.name);
    if (c.stored) {
      write([&] { playlistDBs(db).put(p); });
    } else {
      EXPECT_THROW(write([&] { playlistDBs(db).put(p); }), store::UniqueConstraintError);
    }
  }
  EXPECT_EQ(playlistDBs(db).count(), 3);
  // The false argument makes the comparison ignore case; without it, as on the next line, "ROCK"
  // matches nothing.
  EXPECT_EQ(playlistDBs(db).filter().nameEqualTo("ROCK", false).findFirst()->name, "rock");
  EXPECT_EQ(playlistDBs(db).filter().nameEqualTo("ROCK").count(), 0);
}

TEST_F(GlobalDbSchema, KindsAreIndexedByTheirStoredIndex) {
  PlaylistDB artist("p::artist", {.type = PlaylistTypeDB::artist});
  write([&] { playlistDBs(db).put(artist); });
  // typeIndex is never set here: it follows type when the row is stored, 2 for artist and 1 for
  // album. Putting the row again must also drop the old index entry.
  EXPECT_EQ(playlistDBs(db).filter().typeIndexEqualTo(2).count(), 1);
  artist.type = PlaylistTypeDB::album;
  write([&] { playlistDBs(db).put(artist); });
  EXPECT_EQ(playlistDBs(db).filter().typeIndexEqualTo(2).count(), 0);
  EXPECT_EQ(playlistDBs(db).filter().typeIndexEqualTo(1).count(), 1);
}

TEST_F(GlobalDbSchema, LyricsAreUniquePerMediaIdAndSource) {
  auto lyrics = [](const char* source, const char* text) {
    LyricsDB l;
    l.mediaID = "p::1";
    l.sourceId = source;
    l.plainLyrics = text;
    return l;
  };
  write([&] {
    // l is a copy because elements of a braced list are const and put has to write the id into its
    // argument.
    for (auto l : {lyrics("a", "1"), lyrics("b", "2"), lyrics("a", "3")}) lyricsDBs(db).put(l);
  });
  const auto rows = lyricsDBs(db).filter().mediaIDEqualTo("p::1").findAll();
  ASSERT_EQ(rows.size(), 2);
  // The third lyrics share media id and source with the first and replace it under a new id, so
  // they come after "2" instead of taking the first place.
  EXPECT_EQ(rows[0].plainLyrics, "2");
  EXPECT_EQ(rows[1].plainLyrics, "3");
}

TEST_F(GlobalDbSchema, EveryCollectionIsCreatedAndReopensWithItsRecords) {
  write([&] {
    NotificationsDB n;
    n.title = "t";
    notificationsDBs(db).put(n);
    PluginStorageEntity e(
        {.key = "a/b", .pluginId = "p", .updatedAt = DateTime::now(), .value = "v"});
    pluginStorageEntitys(db).put(e);
  });
  db->close();
  // db now holds the reopened database, which is the one TearDown closes.
  db = Database::open(testing::folderOf(dir), "dbv3", globalDbSchemas());
  EXPECT_EQ(notificationsDBs(db).count(), 1);
  // The composite key is stored and can be searched for, and the slash inside the plugin's own key
  // stays intact.
  EXPECT_EQ(pluginStorageEntitys(db).filter().compositeKeyEqualTo("p/a/b").findFirst()->key, "a/b");
}

}  // namespace
}  // namespace corvane::app::db
