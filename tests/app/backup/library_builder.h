/*
 * Provides the fixture on which the library tests build their stored data. Each helper writes
 * straight to the collections in its own transaction, bypassing the code under test, so a test can
 * also create states such as a playlist entry whose track is gone. Helpers that need a track
 * create it on demand.
 */
#pragma once

#include "app/core/models/backup/backup_date.h"
#include "tests/app/backup/backup_test_support.h"

namespace corvane::app::backup::testing {

// A real database "dbv3" in a temporary folder with helpers that store library records.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    database = db::Database::open(db::testing::folderOf(dir), "dbv3", db::globalDbSchemas());
    future = db::DbFuture::ready(database);
  }
  // A test may have closed the database itself, so its state is checked first.
  void TearDown() override {
    if (database->isOpen()) database->close();
  }

  // An id that is already stored returns the existing record, and the title passed in is then
  // ignored.
  db::TrackDB addTrack(const QString& id, const QString& title = "Stored") {
    if (auto t = db::trackDBs(database).filter().mediaIdEqualTo(id).findFirst()) return *t;
    return database->writeTxnSync([&] {
      db::TrackDB t;
      t.mediaId = id;
      t.title = title;
      db::trackDBs(database).put(t);
      return t;
    });
  }
  void addPlaylist(const QString& name, const QStringList& ids,
                   db::PlaylistTypeDB type = db::PlaylistTypeDB::userPlaylist) {
    QList<db::TrackDB> tracks;
    // Tracks are looked up or created before the transaction below begins, because addTrack opens
    // one of its own. A repeated id gives the same track twice and so two entries, at positions 0,
    // 1 and so on.
    for (const auto& id : ids) tracks << addTrack(id);
    database->writeTxnSync([&] {
      db::PlaylistDB p(name, {.type = type});
      db::playlistDBs(database).put(p);
      qint64 pos = 0;
      for (const auto& t : tracks) {
        db::PlaylistEntryDB e(p.id, pos++);
        db::playlistEntryDBs(database).put(e);
        e.playlist.set(p);
        e.playlist.save();
        e.track.set(t);
        e.track.save();
      }
    });
  }
  void addPlay(const QString& id, const QString& when) {
    const auto t = addTrack(id);
    database->writeTxnSync([&] {
      db::PlaybackHistoryDB h;
      // The parsed date is dereferenced unchecked, so callers must pass a valid backup date.
      h.playedAt = *parseBackupDate(when);
      db::playbackHistoryDBs(database).put(h);
      h.track.set(t);
      h.track.save();
    });
  }
  void addSearch(const QString& query, const QString& when) {
    database->writeTxnSync([&] {
      db::SearchHistoryDB s;
      s.query = query;
      s.lastSearched = *parseBackupDate(when);
      db::searchHistoryDBs(database).put(s);
    });
  }
  void addDownload(const QString& id, const QString& file, const QString& folder) {
    database->writeTxnSync([&] {
      db::DownloadDB d;
      d.mediaId = id;
      d.fileName = file;
      d.filePath = folder;
      db::downloadDBs(database).put(d);
    });
  }
  // Removes the track record alone. Entries and plays that pointed to it stay behind, which is how
  // tests make broken references.
  void deleteTrack(const QString& id) {
    database->writeTxnSync([&] {
      db::trackDBs(database).filter().mediaIdEqualTo(id).deleteAll();
    });
  }

  // Declared first and therefore destroyed last, after the database handles that use files in the
  // folder.
  corvane::testing::TempDir dir;
  db::DatabasePtr database;
  db::DbFuture future;
};

}  // namespace corvane::app::backup::testing
