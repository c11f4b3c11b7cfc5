/*
 * Checks what the DAO reads out of a stored library, both as a normal snapshot for export and as a
 * recovery plan for a damaged one. A snapshot is strict: a playlist entry without a track stops
 * it. A recovery plan is lenient, counting such entries and collecting stray tracks and downloads,
 * and its document can be merged or copied but does not replace a library. Plans come either from
 * the open database or from a file, which is first copied to staging.
 */
#include "app/core/models/backup/backup_date.h"
#include "app/services/db/dao/backup_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "tests/app/backup/backup_test_support.h"
#include "tests/app/backup/library_builder.h"

namespace corvane::app::backup {
namespace {

using namespace testing;
using namespace db;

class SnapshotTest : public LibraryTest {};

TEST_F(SnapshotTest, FullSnapshotRoundTripsThroughAnotherDatabase) {
  addPlaylist("Road", {"p::1", "p::2", "p::1"});
  // This playlist is left out of the export, so p::3 reaches the document through the play below.
  addPlaylist("_DOWNLOADS", {"p::3"});
  addPlay("p::3", "2024-03-05T17:04:09.120Z");
  addSearch("query", "2024-01-01T00:00:00Z");
  SettingsDAO settings(future);
  // Six settings are stored and two are expected in the export. The crossfade value, the session
  // key, the plugin keys and the receipt all have to be held back.
  await(settings.putSettingBool("eqEnabled", true));
  await(settings.putSettingStr("crossfadeDuration", "20"));
  await(settings.putSettingStr("languageCode", "de"));
  await(settings.putSettingStr("lastFMSessionKey", "s3cr3t"));
  await(settings.putSettingStr("pluginApiKeys", "{\"k\":\"v\"}"));
  await(settings.putSettingBool("_backupReceipt/abc", true));

  const BackupDocument d = await(BackupDAO(future, true).snapshot());
  EXPECT_EQ(d.kind(), "backup");
  // The repeated track stands once, at its first place; device playlists stay behind.
  EXPECT_EQ(d.rows("playlists").size(), 1u);
  EXPECT_EQ(d.rows("playlists")[0]["entries"].toJson(), R"(["p::1","p::2"])");
  EXPECT_EQ(d.trackCount(), 3);  // p::3 comes with the play history
  EXPECT_EQ(d.rows("history")[0].toJson(),
            R"({"mediaId":"p::3","playedAt":"2024-03-05T17:04:09.120Z"})");
  // Only valid policy settings, text ones first; secrets and receipts never leave.
  EXPECT_EQ(d.data()["settings"].toJson(),
            R"([{"key":"languageCode","value":"de"},{"key":"eqEnabled","value":true}])");
  EXPECT_FALSE(d.toJson().contains("s3cr3t"));

  corvane::testing::TempDir other;
  auto target = Database::open(db::testing::folderOf(other), "other", globalDbSchemas());
  // The document goes through its JSON text and back, as a file would, before it is applied to an
  // empty database. Each counter therefore equals the number of records in the document.
  const auto counters = await(BackupDAO(DbFuture::ready(target), false)
                                  .apply(BackupDocument::decode(d.toJson()),
                                         {true, true, true, BackupImportMode::merge}));
  EXPECT_EQ(counters.value("addedTracks"), 3);
  EXPECT_EQ(counters.value("addedHistory"), 1);
  EXPECT_EQ(counters.value("addedSearches"), 1);
  EXPECT_EQ(counters.value("changedSettings"), 2);
  const BackupDocument back = await(BackupDAO(DbFuture::ready(target), false).snapshot());
  // Everything comes back but the time of the last change, which the import sets.
  const JsonValue& mine = d.rows("playlists")[0];
  // Members are compared one at a time so that the update time can be left out; the trace names
  // the field that differs.
  const JsonValue& theirs = back.rows("playlists")[0];
  for (const auto& [key, value] : mine.members()) {
    if (key != "updatedAt") {
      EXPECT_EQ(theirs[key], value) << key.toStdString();
    }
  }
  EXPECT_EQ(back.data()["tracks"], d.data()["tracks"]);
  target->close();
}

TEST_F(SnapshotTest, PlaylistExportAndItsFailures) {
  addPlaylist("Road", {"p::1"});
  addPlaylist("_DOWNLOADS", {"p::2"});
  const BackupDocument d = await(BackupDAO(future, false).snapshot("Road"));
  EXPECT_EQ(d.kind(), "playlist");
  EXPECT_FALSE(d.has("history"));
  EXPECT_FALSE(d.has("settings"));
  // Names are matched with exact case, so "road" does not find "Road". A device playlist is
  // reported as not found although it is stored.
  EXPECT_EQ(failure([&] { await(BackupDAO(future, false).snapshot("road")); }),
            "Playlist not found: road");
  EXPECT_EQ(failure([&] { await(BackupDAO(future, false).snapshot("_DOWNLOADS")); }),
            "Playlist not found: _DOWNLOADS");
}

TEST_F(SnapshotTest, BrokenReferencesAndDeletedTracks) {
  addPlaylist("Road", {"p::1"});
  addPlay("p::2", "2024-01-01T00:00:00Z");
  // The play is orphaned first, while the playlist is still whole, so this snapshot succeeds with
  // an empty history. Deleting p::1 afterwards breaks a playlist entry, which does stop the
  // snapshot, since leaving it out would silently shorten the playlist.
  deleteTrack("p::2");
  // A play of a deleted track is passed over.
  EXPECT_EQ(await(BackupDAO(future, false).snapshot()).rows("history").size(), 0u);
  deleteTrack("p::1");
  EXPECT_EQ(failure([&] { await(BackupDAO(future, false).snapshot()); }),
            "Playlist Road contains a broken track reference.");
}

TEST_F(SnapshotTest, LocalRecoveryPlanNamesOrphansAndDownloads) {
  // Takes the name the plan would give its own playlist of orphans. The comparison ignores case,
  // so the new playlist has to become "Recovered tracks (1)".
  addPlaylist("recovered TRACKS", {"p::1"});
  addPlaylist("_DOWNLOADS", {"p::dl"});
  addTrack("p::orphan", "  ");
  addDownload("p::dl", "song.mp3", "/music");
  // No track is stored for this id, so the download record is the one trace of it. The plan makes
  // a track from that record but does not count it among the orphans.
  addDownload("p::gone", "lost.mp3", "/music");
  addPlaylist("Broken", {"p::b"});
  // Leaves an entry without a track. The plan counts it as one broken reference and still keeps
  // the playlist "Broken".
  deleteTrack("p::b");
  const LibraryRecoveryPlan plan = BackupDAO::readLocalRecovery(database);
  EXPECT_FALSE(plan.document.allowsReplacement());
  EXPECT_EQ(plan.brokenReferences, 1);
  EXPECT_EQ(plan.downloads.size(), 2);
  QStringList names;
  for (const auto& p : plan.document.rows("playlists")) names << p["name"].toString();
  EXPECT_EQ(names, (QStringList{"recovered TRACKS", "Broken", "Recovered tracks (1)"}));
  EXPECT_EQ(plan.document.rows("playlists")[2]["entries"].toJson(), R"(["p::orphan"])");
  QStringList titles;
  for (const auto& t : plan.document.rows("tracks")) titles << t["title"].toString();
  // A blank title becomes the media id, a download without a track its file name.
  EXPECT_TRUE(titles.contains("p::orphan"));
  EXPECT_TRUE(titles.contains("lost.mp3"));
  // A recovered document may be incomplete, so it shares the ban on replacement with converted
  // legacy files, and the same message.
  EXPECT_EQ(failure([&] {
              await(BackupDAO(future, false)
                        .apply(plan.document, {true, false, false, BackupImportMode::replace}));
            }),
            "Legacy files support new-copy or merge import only.");
}

TEST_F(SnapshotTest, RecoveryFileIsReadFromACopyWithItsFilesLookedUp) {
  addPlaylist("Road", {"p::1"});
  const QString music = db::testing::folderOf(dir) + "/music";
  writeBytes(music + "/here.mp3", "audio");
  // Two downloads point to the music folder, but one file exists there, hence one unavailable
  // file. A missing file does not remove its record from the plan.
  addDownload("p::1", "here.mp3", music);
  addDownload("p::2", "missing.mp3", music);
  const QString old = db::testing::folderOf(dir) + "/old.db";
  database->copyToFile(old);
  const QByteArray before = readBytes(old);
  const QString supp = db::testing::folderOf(dir) + "/support";

  const LibraryRecoveryPlan plan =
      await(BackupDAO::readRecoveryFile(old, supp, db::testing::folderOf(dir) + "/docs"));
  EXPECT_EQ(plan.unavailableFiles, 1);
  EXPECT_EQ(plan.downloads[0].filePath, music);
  // Opening a database can alter its file, so the byte comparison shows that the work was done on
  // the copy.
  EXPECT_EQ(readBytes(old), before);
  EXPECT_TRUE(QDir(supp + "/import_staging").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

  // Size is checked first and has a message of its own. For the junk file the test asks only that
  // some error is raised, without fixing its text, and that staging is cleared.
  writeBytes(supp + "/empty.db", "");
  EXPECT_EQ(failure([&] { await(BackupDAO::readRecoveryFile(supp + "/empty.db", supp, supp)); }),
            "Empty or oversized recovery database.");
  writeBytes(supp + "/junk.db", "not a database at all, just text");
  EXPECT_NE(failure([&] { await(BackupDAO::readRecoveryFile(supp + "/junk.db", supp, supp)); }),
            "(no error)");
  EXPECT_TRUE(QDir(supp + "/import_staging").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SnapshotTest, RecoveryOfAnEmptyLibraryIsRefused) {
  const QString old = db::testing::folderOf(dir) + "/old.db";
  // The copied database has the current schema but no records, so it opens normally and is refused
  // for holding nothing to recover.
  database->copyToFile(old);
  EXPECT_EQ(failure([&] { await(BackupDAO::readRecoveryFile(old, db::testing::folderOf(dir), {})); }),
            "No supported v3 library data found. Pre-v3 database migration is retired.");
}

}  // namespace
}  // namespace corvane::app::backup
