/*
 * Applies JSON backups to a real database in a temporary folder and reads the stored rows back. A
 * test seeds the device's side with storeTrack and storePlaylist, builds the document with
 * backupText, runs it through apply, and then compares the returned counters with what names,
 * entries and direct queries find. Rows survive between the apply calls of one test, so the order
 * of calls matters: many tests apply the same document twice to show that the second run finds
 * nothing left to do.
 */
#include "app/core/models/backup/backup_date.h"
#include "app/services/db/dao/backup_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "tests/app/backup/backup_test_support.h"

namespace corvane::app::backup {
namespace {

using namespace testing;
using namespace db;

// Fixture with a database opened anew for each test, so the counts below start from zero. The
// seeding helpers open write transactions of their own and must not be called from inside another
// one.
class BackupApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    database = Database::open(db::testing::folderOf(dir), "dbv3", globalDbSchemas());
    // The future is already fulfilled, so the DAOs built from it work on the same open database
    // that the tests query directly.
    future = DbFuture::ready(database);
  }
  void TearDown() override { database->close(); }

  // Parses the text on each call and blocks until the DAO is done. An error in parsing or applying
  // leaves as an exception, which the tests turn into a message with failure().
  BackupCounters apply(const QString& text, BackupSelection selection,
                       std::optional<QString> receipt = std::nullopt,
                       QList<RecoveredDownload> downloads = {}, bool worker = false) {
    return await(BackupDAO(future, worker).apply(doc(text), selection, receipt, downloads));
  }
  // The three flags select library, histories and settings, in that order; this helper sets just
  // the first.
  static BackupSelection library(BackupImportMode mode = BackupImportMode::merge) {
    return {true, false, false, mode};
  }
  // Stored names of the playlists, in stored order.
  QStringList names() {
    QStringList out;
    for (const auto& p : playlistDBs(database).where().findAll()) out << p.name;
    return out;
  }
  // Lists media ids in entry order. The two markers keep a playlist that does not exist, or an
  // entry whose track link leads nowhere, from looking like an empty or shorter list.
  QStringList entries(const QString& name) {
    QStringList out;
    auto p = playlistDBs(database).filter().nameEqualTo(name).findFirst();
    if (!p) return {"(missing)"};
    for (auto& e : playlistEntryDBs(database).filter().playlistIdEqualToAnyPosition(p->id).findAll()) {
      // The link has to be loaded before value() is read; without a track behind it the value is
      // null.
      e.track.load();
      out << (e.track.value() ? e.track.value()->mediaId : "(broken)");
    }
    return out;
  }
  // The default title marks a row as the device's own, so a test can tell whether an import
  // overwrote it.
  void storeTrack(const QString& id, const QString& title = "Stored") {
    database->writeTxnSync([&] {
      TrackDB t;
      t.mediaId = id;
      t.title = title;
      trackDBs(database).put(t);
    });
  }
  void storePlaylist(const QString& name, QStringList ids, PlaylistTypeDB type = PlaylistTypeDB::userPlaylist) {
    for (const auto& id : ids) {
      // Tracks are stored before the playlist's transaction begins, since storeTrack opens its
      // own. One that exists already is reused, which lets two playlists share a track, as "Old"
      // and "Liked" do with p::o.
      if (!trackDBs(database).filter().mediaIdEqualTo(id).findFirst()) storeTrack(id);
    }
    database->writeTxnSync([&] {
      PlaylistDB p(name, {.type = type});
      // The playlist is put first because the entries below take its id.
      playlistDBs(database).put(p);
      qint64 pos = 0;
      for (const auto& id : ids) {
        PlaylistEntryDB e(p.id, pos++);
        playlistEntryDBs(database).put(e);
        // The entry is stored before its links are saved, so that both links start from a stored
        // row.
        e.playlist.set(p);
        e.playlist.save();
        e.track.set(*trackDBs(database).filter().mediaIdEqualTo(id).findFirst());
        e.track.save();
      }
    });
  }

  corvane::testing::TempDir dir;
  DatabasePtr database;
  DbFuture future;
};

// Both titles differ from "Stored", so a track written from this document can be told from a
// seeded one.
const QString kTwo = backupText({track("p::1", "One"), track("p::2", "Two")},
                                {playlist("Road", {"p::1", "p::2"})});

TEST_F(BackupApplyTest, MergeCreatesPlaylistsWithTracksAndCounts) {
  const auto c = apply(kTwo, library());
  EXPECT_EQ(c.value("addedTracks"), 2);
  EXPECT_EQ(c.value("addedPlaylists"), 1);
  EXPECT_EQ(c.value("addedEntries"), 2);
  // The result carries the counters that did not move as well, so callers can read any of the
  // seven without a check for missing keys.
  EXPECT_EQ(c.size(), 7);
  EXPECT_EQ(entries("Road"), (QStringList{"p::1", "p::2"}));
  // A second merge adds nothing.
  const auto again = apply(kTwo, library());
  EXPECT_EQ(again, BackupDAO::zeroCounters());
}

TEST_F(BackupApplyTest, AReceiptMakesTheSecondApplyANoOp) {
  // A new copy is used because repeating a merge would add nothing anyway. Here a second run
  // without the receipt would create "Road (1)", so zero counters prove that the receipt stopped
  // it.
  EXPECT_EQ(apply(kTwo, library(BackupImportMode::newCopy), "_backupReceipt/x").value("addedPlaylists"), 1);
  EXPECT_EQ(apply(kTwo, library(BackupImportMode::newCopy), "_backupReceipt/x"), BackupDAO::zeroCounters());
  EXPECT_EQ(names(), QStringList{"Road"});
  // Without the receipt a new copy is made again, under the next free name.
  apply(kTwo, library(BackupImportMode::newCopy));
  EXPECT_EQ(names(), (QStringList{"Road", "Road (1)"}));
  // The receipt is stored as a true setting under the very key passed to apply, and it is still
  // there after the run without one.
  EXPECT_EQ(await(SettingsDAO(future).getSettingBool("_backupReceipt/x")), true);
}

TEST_F(BackupApplyTest, MergeIntoAStoredPlaylistIgnoresCaseAndAppends) {
  storePlaylist("road", {"p::2", "p::9"});
  const auto c = apply(kTwo, library());
  EXPECT_EQ(c.value("addedPlaylists"), 0);
  // Of p::1 and p::2, the stored playlist lacks only p::1. It goes behind the existing entries,
  // giving p::2, p::9, p::1 rather than the document's order.
  EXPECT_EQ(c.value("addedEntries"), 1);
  EXPECT_EQ(c.value("addedTracks"), 1);  // p::2 was stored already and stays as it was
  EXPECT_EQ(names(), QStringList{"road"});
  EXPECT_EQ(entries("road"), (QStringList{"p::2", "p::9", "p::1"}));
  EXPECT_EQ(trackDBs(database).filter().mediaIdEqualTo("p::2").findFirst()->title, "Stored");
}

TEST_F(BackupApplyTest, ATypeConflictAbortsEverything) {
  // The stored album has no entries, so the track count is zero before the apply and must be zero
  // after it.
  storePlaylist("Road", {}, PlaylistTypeDB::album);
  // "Fresh" is valid and stands before the conflicting playlist, so a run that wrote as it went
  // would leave "Fresh" and p::1 behind.
  const QString text = backupText({track("p::1"), track("p::2")},
                                  {playlist("Fresh", {"p::1"}), playlist("Road", {"p::2"})});
  EXPECT_EQ(failure([&] { apply(text, library()); }),
            "Playlist Road conflicts with a different collection type. Use a new copy.");
  EXPECT_EQ(names(), QStringList{"Road"});
  EXPECT_EQ(trackDBs(database).count(), 0);
}

TEST_F(BackupApplyTest, NewCopyNumbersTakenNamesAndMergesLiked) {
  storePlaylist("Road", {});
  // The lower-case name tests that taken names are compared without regard to case: "Road" and
  // "road (1)" are both in use, so the copy becomes "Road (2)".
  storePlaylist("road (1)", {});
  storePlaylist("Liked", {"p::1"});
  const QString text = backupText({track("p::1"), track("p::2")},
                                  {playlist("Road", {"p::1"}), playlist("liked", {"p::2"})});
  const auto c = apply(text, library(BackupImportMode::newCopy));
  // "liked" is merged into the stored "Liked" even in new-copy mode, so only the copy of "Road"
  // counts as added.
  EXPECT_EQ(c.value("addedPlaylists"), 1);
  EXPECT_EQ(names(), (QStringList{"Road", "road (1)", "Liked", "Road (2)"}));
  EXPECT_EQ(entries("Liked"), (QStringList{"p::1", "p::2"}));
}

TEST_F(BackupApplyTest, ReplaceKeepsDevicePlaylistsAndTracks) {
  storePlaylist("_DOWNLOADS", {"p::d"});
  storePlaylist("_LOCAL_MUSIC", {});
  storePlaylist("recently_played", {});
  storePlaylist("Old", {"p::o"});
  storePlaylist("Liked", {"p::o"});
  apply(kTwo, library(BackupImportMode::replace));
  EXPECT_EQ(names(), (QStringList{"_DOWNLOADS", "_LOCAL_MUSIC", "recently_played", "Road"}));
  EXPECT_EQ(entries("_DOWNLOADS"), QStringList{"p::d"});
  // Replacing removes playlists, not tracks: p::o stays although both playlists that held it are
  // gone.
  EXPECT_TRUE(trackDBs(database).filter().mediaIdEqualTo("p::o").findFirst());
  // One entry of _DOWNLOADS plus the two of "Road"; a higher count would mean that entries of the
  // removed playlists were left over.
  EXPECT_EQ(playlistEntryDBs(database).count(), 3);
}

TEST_F(BackupApplyTest, DevicePlaylistsOfADocumentAreSkippedWhole) {
  // The device playlist is written in lower case to show that its name is recognised in any case.
  // Its track p::1 is used nowhere else in the document, so that track is left out too.
  const QString text = backupText({track("p::1"), track("p::2")},
                                  {playlist("_downloads", {"p::1"}), playlist("Keep", {"p::2"})});
  const auto c = apply(text, library());
  EXPECT_EQ(c.value("addedTracks"), 1);
  EXPECT_EQ(names(), QStringList{"Keep"});
  EXPECT_FALSE(trackDBs(database).filter().mediaIdEqualTo("p::1").findFirst());
}

TEST_F(BackupApplyTest, PlayHistoryCountsRepeatedPlays) {
  storeTrack("p::1");
  database->writeTxnSync([&] {
    PlaybackHistoryDB h;
    h.playedAt = *parseBackupDate("2024-03-05T10:00:00.000Z");
    playbackHistoryDBs(database).put(h);
    h.track.set(*trackDBs(database).filter().mediaIdEqualTo("p::1").findFirst());
    h.track.save();
  });
  // 11:00+01:00 is the same instant as 10:00Z, so the document holds two plays of p::1 at one
  // moment.
  const QString text = backupText(
      {track("p::1"), track("p::2")}, {},
      R"("history":[{"mediaId":"p::1","playedAt":"2024-03-05T10:00:00.000Z"},{"mediaId":"p::1","playedAt":"2024-03-05T11:00:00+01:00"},{"mediaId":"p::2","playedAt":"2024-03-06T00:00:00Z"}])");
  const BackupSelection histories{false, true, false, BackupImportMode::merge};
  const auto c = apply(text, histories);
  // Plays are compared by number, not just by presence: two of p::1 in the document less one
  // stored leaves one, and p::2 brings another. With the stored play that makes three rows.
  EXPECT_EQ(c.value("addedHistory"), 2);
  EXPECT_EQ(c.value("addedTracks"), 1);  // only what history references, no playlist touched
  EXPECT_EQ(playbackHistoryDBs(database).count(), 3);
  EXPECT_EQ(apply(text, histories).value("addedHistory"), 0);
  EXPECT_TRUE(names().isEmpty());
}

TEST_F(BackupApplyTest, SearchHistoryKeepsTheLaterTime) {
  database->writeTxnSync([&] {
    SearchHistoryDB a;
    a.query = "later";
    a.lastSearched = *parseBackupDate("2025-01-01T00:00:00Z");
    searchHistoryDBs(database).put(a);
    SearchHistoryDB b;
    b.query = "earlier";
    b.lastSearched = *parseBackupDate("2020-01-01T00:00:00Z");
    searchHistoryDBs(database).put(b);
  });
  const QString text = backupText({}, {}, R"("searchHistory":[{"query":"later","lastSearched":"2024-01-01T00:00:00Z"},{"query":"earlier","lastSearched":"2024-01-01T00:00:00Z"},{"query":"new","lastSearched":"2024-01-01T00:00:00Z"}])");
  const auto c = apply(text, {false, true, false, BackupImportMode::merge});
  // The counter covers changed rows as well as new ones: "earlier" moves from 2020 to 2024 and
  // "new" is inserted, while "later" keeps its 2025 time. Three rows remain because the query
  // identifies a search.
  EXPECT_EQ(c.value("addedSearches"), 2);
  EXPECT_EQ(searchHistoryDBs(database).count(), 3);
  EXPECT_EQ(searchHistoryDBs(database).filter().queryEqualTo("earlier").findFirst()->lastSearched,
            *parseBackupDate("2024-01-01T00:00:00Z"));
}

TEST_F(BackupApplyTest, SettingsFollowThePolicyInEveryMode) {
  SettingsDAO settings(future);
  await(settings.putSettingBool("eqEnabled", true));
  await(settings.putSettingStr("countryCode", "DE"));
  await(settings.putSettingStr("lastFMSessionKey", "secret"));
  const QString text = backupText({}, {}, R"("settings":[{"key":"eqEnabled","value":false},{"key":"languageCode","value":"ja"},{"key":"lastFMSessionKey","value":"evil"},{"key":"pluginApiKey","value":"x"}])");
  const BackupSelection merge{false, false, true, BackupImportMode::merge};
  // A merge fills gaps but does not overwrite: eqEnabled keeps its stored value and languageCode
  // is the one change. The session key and the plugin key are outside the policy, so the document
  // cannot set them.
  EXPECT_EQ(apply(text, merge).value("changedSettings"), 1);
  EXPECT_EQ(await(settings.getSettingBool("eqEnabled")), true);
  EXPECT_EQ(await(settings.getSettingStr("languageCode")), "ja");
  EXPECT_EQ(await(settings.getSettingStr("lastFMSessionKey")), "secret");
  EXPECT_EQ(await(settings.getSettingStr("pluginApiKey")), std::nullopt);

  const BackupSelection replace{false, false, true, BackupImportMode::replace};
  // The two changes are eqEnabled going from true to false and countryCode being cleared.
  // languageCode already holds "ja" from the merge and is not counted.
  EXPECT_EQ(apply(text, replace).value("changedSettings"), 2);
  EXPECT_EQ(await(settings.getSettingBool("eqEnabled")), false);
  // A policy key the document does not hold is cleared; other settings are untouched.
  EXPECT_EQ(await(settings.getSettingStr("countryCode")), std::nullopt);
  EXPECT_EQ(await(settings.getSettingStr("lastFMSessionKey")), "secret");
}

TEST_F(BackupApplyTest, RecoveredDownloadsNeedALibraryMergeAndTheirTrack) {
  const QString text = backupText({track("p::1"), track("local::ab")}, {});
  const QList<RecoveredDownload> downloads = {{"p::1", "one.mp3", "/music", std::nullopt},
                                              {"local::ab", "ab.flac", "/local", std::nullopt}};
  EXPECT_EQ(failure([&] { apply(text, library(BackupImportMode::replace), {}, downloads); }),
            "Device recovery only supports a library merge.");
  EXPECT_EQ(failure([&] { apply(text, {false, true, false, BackupImportMode::merge}, {}, downloads); }),
            "Device recovery only supports a library merge.");
  // The mode is right here, but p::x is not among the document's tracks, so the download has
  // nothing to link to.
  EXPECT_EQ(failure([&] { apply(text, library(), {}, {{"p::x", "x", "/", std::nullopt}}); }),
            "Recovery download is missing its track.");
  const auto c = apply(text, library(), {}, downloads);
  // Both downloads count, yet no entries do: those made in the device playlists are left out of
  // addedEntries. p::1 goes to _DOWNLOADS and local::ab to _LOCAL_MUSIC.
  EXPECT_EQ(c.value("addedDownloads"), 2);
  EXPECT_EQ(c.value("addedEntries"), 0);
  EXPECT_EQ(entries("_DOWNLOADS"), QStringList{"p::1"});
  EXPECT_EQ(entries("_LOCAL_MUSIC"), QStringList{"local::ab"});
  EXPECT_EQ(downloadDBs(database).filter().mediaIdEqualTo("p::1").findFirst()->filePath, "/music");
  // Recovery can be repeated: downloads that are already stored are not added again.
  EXPECT_EQ(apply(text, library(), {}, downloads).value("addedDownloads"), 0);
}

TEST_F(BackupApplyTest, EntityErrorsStopTheApplyBeforeAnyWrite) {
  struct Case {
    QString record;
    QString message;
  };
  const std::vector<Case> cases = {
      {R"({"mediaId":"a","title":"t","album":{"title":"x","year":2020.5}})", "Invalid album year."},
      {R"({"mediaId":"a","title":"t","thumbnail":{"url":"u","layout":"round"}})",
       "Invalid artwork layout: round"},
      {R"({"mediaId":"a","title":"t","genre":5})",
       "Invalid track record: genre must be a text or null."},
      {R"({"mediaId":"a","title":"t","artists":[1]})", "Invalid artist record: expected an object."},
  };
  for (const auto& c : cases) {
    // The playlist refers to the faulty track, so the record is not passed over as unused.
    const QString text = backupText({c.record}, {playlist("P", {"a"})});
    // validateEntities needs no database; it must fail with the same message as apply, so a check
    // made beforehand predicts the result.
    EXPECT_EQ(failure([&] { BackupDAO::validateEntities(doc(text)); }), c.message);
    EXPECT_EQ(failure([&] { apply(text, library()); }), c.message);
  }
  const QString badDate = backupText({}, {R"({"name":"P","type":"userPlaylist","createdAt":"soon","entries":[]})"});
  EXPECT_EQ(failure([&] { apply(badDate, library()); }), "Invalid date format: soon");
  // Covers all the failed applies above, not just the bad date: none of them left a playlist
  // behind.
  EXPECT_EQ(playlistDBs(database).count(), 0);
  // An integer year is stored as its text.
  apply(backupText({R"({"mediaId":"a","title":"t","album":{"title":"x","year":2020}})"}, {playlist("P", {"a"})}), library());
  EXPECT_EQ(trackDBs(database).filter().mediaIdEqualTo("a").findFirst()->album->year, "2020");
}

TEST_F(BackupApplyTest, AWorkerAppliesOverItsOwnConnectionAndTheLibraryHearsIt) {
  bool heard = false;
  // The watcher has to stay in scope until the events are drained, as its signal sets the flag.
  auto watcher = playlistDBs(database).watchLazy();
  QObject::connect(watcher.get(), &store::CollectionWatcher::changed, [&] { heard = true; });
  const auto c = apply(kTwo, library(), "_backupReceipt/w", {}, true);
  EXPECT_EQ(c.value("addedEntries"), 2);
  // Read through the fixture's own connection, so the worker's writes must be visible there as
  // soon as apply returns.
  EXPECT_EQ(entries("Road"), (QStringList{"p::1", "p::2"}));
  // The change notice arrives through the event loop, so it must run before the flag is checked.
  db::testing::drainEvents();
  EXPECT_TRUE(heard);
  // "(no error)" is what failure() gives when nothing was thrown; a replace must also get through
  // on the worker's connection.
  EXPECT_EQ(failure([&] { apply(kTwo, library(BackupImportMode::replace), {}, {}, true); }), "(no error)");
}

}  // namespace
}  // namespace corvane::app::backup
