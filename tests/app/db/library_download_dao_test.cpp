/*
 * Covers the DAOs for saved library items, lyrics and downloads with a real database and, for
 * downloads, real files in a temporary folder. Library tests save summaries and inspect the stored
 * playlist row, where a saved album, artist or online playlist is a playlist row named after its
 * media id. Download tests give each DAO a support and a documents folder, create the files first,
 * record them, and then check which records are found and which files removal deletes. Removal
 * depends on the download folder setting, so that setting must be stored before the removal runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/library_dao.h"
#include "app/services/db/dao/lyrics_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "tests/app/db/library_fixture.h"

namespace corvane::app::db {
namespace {

using testing::artwork;
using testing::await;
using testing::makeTrack;

class LibraryDAOTest : public testing::LibraryTest {};

TEST_F(LibraryDAOTest, SavingAgainUpdatesTheSavedRowInPlace) {
  LibraryDAO library(db);
  const bridge::ArtistSummary artist("p::ar", "Artist", artwork("a.jpg"), std::nullopt,
                                     std::nullopt);
  const bridge::AlbumSummary album("p::al", "Album",
                                   bridge::SharedList<bridge::ArtistSummary>({artist}),
                                   artwork("cover.jpg"), "2020 album", 2020u, std::nullopt);
  testing::LogCapture log;
  const qint64 id = await(library.saveAlbum(album, "Source A"));
  EXPECT_TRUE(log.contains(QString("LibraryDAO: Saved remote album \"Album\" (id: %1)").arg(id)));
  // Stands for the user's changes between two saves: the row is read, changed and put back under
  // the same id.
  write([&] {
    auto row = *playlistDBs(database).get(id);
    row.isPinned = true;
    row.sortOrder = 4;
    playlistDBs(database).put(row);
  });
  const auto first = *playlistDBs(database).get(id);
  // Saving again finds the row by its media id and returns the same id. It renews the subtitle and
  // the update time but keeps the creation time, the pin and the sort order.
  EXPECT_EQ(await(library.saveAlbum(album, "Source B")), id);
  const auto row = *playlistDBs(database).get(id);
  // The row's name is the media id, not the title; the title lives in the album summary. Names are
  // unique, so this also keeps a media id from being saved twice.
  EXPECT_EQ(row.name, "p::al");
  EXPECT_EQ(row.type, PlaylistTypeDB::album);
  EXPECT_EQ(row.subtitle, QString("Album \u2022 Source B"));
  EXPECT_EQ(row.description, "2020 album");
  EXPECT_EQ(row.album->mediaId, "p::al");
  EXPECT_EQ(row.thumbnail->url, "cover.jpg");
  EXPECT_EQ(row.createdAt, first.createdAt);
  EXPECT_GE(row.updatedAt, first.updatedAt);
  EXPECT_TRUE(row.isPinned);
  EXPECT_EQ(row.sortOrder, 4);
  EXPECT_EQ(playlistDBs(database).count(), 1);

  EXPECT_TRUE(await(library.isSavedByMediaId("p::al", PlaylistTypeDB::album)));
  // A media id counts as saved just for the kind it was saved as, and an empty id is never found.
  EXPECT_FALSE(await(library.isSavedByMediaId("p::al", PlaylistTypeDB::artist)));
  EXPECT_FALSE(await(library.isSavedByMediaId("", PlaylistTypeDB::album)));

  // The same media id saved as another kind would share the unique name.
  EXPECT_THROW(
      await(library.saveArtist(
          bridge::ArtistSummary("p::al", "X", std::nullopt, std::nullopt, std::nullopt), "S")),
      store::UniqueConstraintError);
}

TEST_F(LibraryDAOTest, OnlinePlaylistsKeepTheirOwnerAsDescriptionAndTrimmedArtist) {
  LibraryDAO library(db);
  // owner is passed in as given, and artist is the single artist name expected from it.
  struct Case {
    std::optional<QString> owner;
    QString thumbnail;
    std::optional<QString> artist;
  };
  // The owner "  DJ Name " is kept with its spaces in the description and the remote summary, but
  // the artist made from it is trimmed. An owner of blanks alone stays as the description yet
  // gives no artist, and an empty thumbnail address gives no thumbnail.
  const Case cases[] = {
      {"  DJ Name ", "t.jpg", "DJ Name"},
      {"   ", "", std::nullopt},
      {std::nullopt, "t.jpg", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const QString id = QString("p::pl%1").arg(n++);
    const bridge::PlaylistSummary summary(id, "Title", c.owner, artwork(c.thumbnail), "https://u");
    const qint64 row = await(library.saveRemotePlaylist(summary, "Src"));
    const auto stored = *playlistDBs(database).get(row);
    EXPECT_EQ(stored.subtitle, QString("Playlist \u2022 Src"));
    EXPECT_EQ(stored.description, c.owner);
    EXPECT_EQ(stored.thumbnail.has_value(), !c.thumbnail.isEmpty());
    // Without a usable owner the list is absent, not empty.
    EXPECT_EQ(stored.artists.has_value(), c.artist.has_value());
    if (c.artist) {
      EXPECT_EQ(stored.artists->front().name, c.artist);
    }
    EXPECT_EQ(stored.remotePlaylist->subtitle, c.owner);
    EXPECT_EQ(stored.remotePlaylist->name, "Title");
    EXPECT_EQ(stored.remotePlaylist->url, "https://u");
    EXPECT_TRUE(await(library.isSavedByMediaId(id, PlaylistTypeDB::remotePlaylist)));
  }
}

TEST_F(LibraryDAOTest, RemovingFindsTheRowByItsSummaryMediaId) {
  LibraryDAO library(db);
  const qint64 id = await(library.saveArtist(
      bridge::ArtistSummary("p::ar", "Nina", std::nullopt, "sub", std::nullopt), "Src"));
  testing::LogCapture log;
  // The kind and the media id must both match. A miss returns false and leaves the log empty.
  EXPECT_FALSE(await(library.removeByMediaId("p::ar", PlaylistTypeDB::album)));
  EXPECT_FALSE(await(library.removeByMediaId("p::other", PlaylistTypeDB::artist)));
  EXPECT_TRUE(log.lines().isEmpty());

  // An artist row whose artist list became empty is no longer found.
  write([&] {
    auto row = *playlistDBs(database).get(id);
    // The row still has "p::ar" as its name and its artist type, so the lookup must read the media
    // id from the first entry of the artist list. Anything that clears that list makes the item
    // look unsaved.
    row.artists = QList<ArtistSummaryDB>{};
    playlistDBs(database).put(row);
  });
  EXPECT_FALSE(await(library.isSavedByMediaId("p::ar", PlaylistTypeDB::artist)));
  write([&] {
    auto row = *playlistDBs(database).get(id);
    ArtistSummaryDB a;
    a.mediaId = "p::ar";
    row.artists = QList<ArtistSummaryDB>{a};
    playlistDBs(database).put(row);
  });
  EXPECT_TRUE(await(library.removeByMediaId("p::ar", PlaylistTypeDB::artist)));
  EXPECT_TRUE(log.contains("LibraryDAO: Removed saved artist: p::ar"));
  EXPECT_EQ(playlistDBs(database).count(), 0);
}

class LyricsDAOTest : public testing::LibraryTest {
 protected:
  void lyrics(const QString& mediaId, const QString& source, const QString& text) {
    write([&] {
      LyricsDB row;
      row.mediaID = mediaId;
      row.sourceId = source;
      row.plainLyrics = text;
      lyricsDBs(database).put(row);
    });
  }
  // The texts come in row order, which lets a test compare whole lists.
  QStringList texts(const QString& mediaId) {
    QStringList out;
    for (const auto& r : lyricsDBs(database).filter().mediaIDEqualTo(mediaId).findAll()) {
      out << r.plainLyrics;
    }
    return out;
  }
};

TEST_F(LyricsDAOTest, MovingAndRemovingLyricsOfAMediaId) {
  LyricsDAO dao(db);
  lyrics("p::old", "a", "first");
  lyrics("p::old", "b", "second");
  lyrics("p::new", "a", "replaced");
  // No row has this media id, so nothing changes.
  await(dao.updateMediaId("p::none", "p::x"));
  // Moves one row, not all rows of the old id: "first" goes and "second" stays. Media id and
  // source are unique together and "p::new" already had lyrics from source "a", so the moved row
  // replaces "replaced".
  await(dao.updateMediaId("p::old", "p::new"));
  EXPECT_EQ(texts("p::old"), QStringList{"second"});
  EXPECT_EQ(texts("p::new"), QStringList{"first"});
  // Media ids are compared with their case, so this removes nothing.
  await(dao.removeLyricsById("P::OLD"));
  EXPECT_EQ(texts("p::old"), QStringList{"second"});
  await(dao.removeLyricsById("p::old"));
  EXPECT_TRUE(texts("p::old").isEmpty());
}

class DownloadDAOTest : public testing::LibraryTest {
 protected:
  // The base set-up runs first because the folders below are made inside its temporary folder.
  void SetUp() override {
    LibraryTest::SetUp();
    root = testing::folderOf(dir);
    support = root + "/support";
    documents = root + "/documents";
    QDir().mkpath(support);
    QDir().mkpath(documents);
  }
  // Builds a new DAO on every call. Unless a test passes a reader, embedded artwork lookups fail,
  // which tests that do not care about artwork can ignore.
  DownloadDAO dao(DownloadDAO::MetadataReader reader = {}) const {
    if (!reader) {
      reader = [](QString, QString) -> QCoro::Task<bridge::LocalTrackMeta> {
        throw std::runtime_error("no tag reader here");
        // Never reached, but the co_return makes the lambda a coroutine, so the exception travels
        // in the task to whoever awaits it.
        co_return bridge::LocalTrackMeta({}, {}, {}, {}, {}, {}, {}, {}, {}, 0);
      };
    }
    return DownloadDAO(db, TrackDAO(db), PlaylistDAO(db, TrackDAO(db)),
                       DownloadFileResolver(support, documents), reader);
  }
  // Creates missing parent folders, writes the bytes and returns the path; the QFile closes the
  // file when it goes out of scope.
  QString file(const QString& path, const QByteArray& bytes = "audio") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString root, support, documents;
};

TEST_F(DownloadDAOTest, RecordsAreFoundWhereTheFileIsNow) {
  // One file for each place a record may lead to: the documents folder, the support folder and a
  // folder recorded as it is.
  file(documents + "/Music/song.mp3");
  file(support + "/Music/app.mp3");
  file(root + "/music/here.mp3");
  struct Case {
    const char* name;
    QString folder, fileName;
    std::optional<QString> folderAfter;  // none: not found
  };
  // A path from another installation is cut after its known app folder, and the rest is placed
  // under the matching folder here: "/data/user/0/com.example/app_flutter/Music" leaves "Music"
  // and becomes documents + "/Music". "files" leads to the support folder in the same way. A file
  // name with a folder in it is refused even though root + "/music/here.mp3" exists, and "/gone"
  // shows that the file is not searched for by name alone.
  const Case cases[] = {
      {"where recorded", root + "/music", "here.mp3", root + "/music"},
      {"folder holding the whole path", root + "/music/here.mp3", "here.mp3", root + "/music"},
      {"file URI", "file://" + root + "/music", "here.mp3", root + "/music"},
      {"empty file name", root + "/music", "", std::nullopt},
      {"file name with a folder", root, "music/here.mp3", std::nullopt},
      {"phone documents", "/data/user/0/com.example/app_flutter/Music", "song.mp3",
       documents + "/Music"},
      {"phone files", "/data/data/0/com.example/files/Music", "app.mp3", support + "/Music"},
      {"phone files out through ..", "/data/user/0/com.example/files/../../etc", "app.mp3",
       std::nullopt},
      {"phone, other folder", "/data/user/0/com.example/cache/Music", "song.mp3", std::nullopt},
      {"container documents", "/var/mobile/Containers/Data/Application/ABC/Documents/Music",
       "song.mp3", documents + "/Music"},
      {"backslashes", R"(C:\Users\x\Containers\Data\Application\A\Documents\Music)", "song.mp3",
       documents + "/Music"},
      {"nowhere", "/gone", "song.mp3", std::nullopt},
      {"document storage", "content://tree/music", "song.mp3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto track = makeTrack("p::t");
    // Each case overwrites the record of the same media id, so the count stays at 1 through the
    // whole loop.
    await(dao().putDownloadRecord(c.fileName, c.folder, DateTime::now(), track));
    const auto found = await(dao().getDownloadRecord("p::t"));
    ASSERT_EQ(found.has_value(), c.folderAfter.has_value());
    if (found) {
      EXPECT_EQ(found->filePath, *c.folderAfter);
      // A rewritten folder is stored.
      EXPECT_EQ(downloadDBs(database).filter().mediaIdEqualTo("p::t").findFirst()->filePath,
                *c.folderAfter);
    } else {
      EXPECT_EQ(downloadDBs(database).count(), 1);  // the record stays
    }
  }
}

TEST_F(DownloadDAOTest, DownloadsJoinTheDownloadsPlaylistOnceAndListNewestFirst) {
  const QString folder = root + "/dl";
  file(folder + "/a.mp3");
  file(folder + "/b.mp3");
  file(folder + "/c.mp3");
  file(folder + "/local.flac");
  const DateTime t = DateTime::now();
  await(dao().putDownload("a.mp3", folder, t.addSeconds(-100), makeTrack("p::a", "A")));
  // Saving the same track again updates its record and adds no second playlist entry.
  await(dao().putDownload("a.mp3", folder, t.addSeconds(-50), makeTrack("p::a", "A")));
  await(dao().putDownload("b.mp3", folder, std::nullopt, makeTrack("p::b", "B")));
  await(dao().putDownload("c.mp3", folder, t, makeTrack("p::c", "C")));
  // This file is never created. The record and the playlist entry are still made, but the lists of
  // valid downloads leave it out.
  await(dao().putDownload("gone.mp3", folder, t, makeTrack("p::gone", "Gone")));
  // Writes a record alone, without a playlist entry. That is why the playlist counts 4 tracks
  // while there are 5 records.
  await(dao().putDownloadRecord("local.flac", folder, std::nullopt, makeTrack("local::1", "L")));

  const auto downloadsList = await(PlaylistDAO(db, TrackDAO(db)).getPlaylistByName("_DOWNLOADS"));
  ASSERT_TRUE(downloadsList);
  EXPECT_EQ(await(PlaylistDAO(db, TrackDAO(db)).getPlaylistTrackCount(downloadsList->id)), 4);
  EXPECT_EQ(downloadDBs(database).count(), 5);

  QStringList valid;
  for (const auto& r : await(dao().getValidDownloads())) valid << r.mediaId;
  // "p::gone" is missing because its file does not exist. "p::c", saved with the time t, comes
  // before "p::a", last saved with a time 50 seconds earlier.
  EXPECT_EQ(valid, (QStringList{"local::1", "p::c", "p::a", "p::b"}));

  // A download whose track row went away is listed under its file name.
  write([&] { trackDBs(database).filter().mediaIdEqualTo("p::b").deleteAll(); });
  QStringList tracks;
  for (const auto& tr : await(dao().getValidDownloadedTracks()))
    tracks << tr.id() + " " + tr.title();
  // The local file is a valid record but is not listed among the downloaded tracks. "p::b" keeps
  // its place and its media id, with the file name as title.
  EXPECT_EQ(tracks, (QStringList{"p::c C", "p::a A", "p::b b.mp3"}));
}

TEST_F(DownloadDAOTest, EmbeddedArtworkReplacesTheStoredAddressWhenTheFileHasOne) {
  const QString folder = root + "/dl";
  file(folder + "/a.mp3");
  const QString cover = file(root + "/art/cover.jpg", "jpeg");
  await(dao().putDownload("a.mp3", folder, DateTime::now(), makeTrack("p::a")));
  QString askedFor;
  // The captured references point to locals of this test, which outlive the awaited call below.
  auto reader = [&](QString path, QString artDir) -> QCoro::Task<bridge::LocalTrackMeta> {
    askedFor = path;
    EXPECT_TRUE(artDir.endsWith("corvane_runtime_embedded_art"));
    co_return bridge::LocalTrackMeta(path, {}, {}, {}, {}, {}, {}, {}, cover, 5);
  };
  const auto withArt = await(dao(reader).getValidDownloadedTracks());
  ASSERT_EQ(withArt.size(), 1);
  EXPECT_EQ(askedFor, folder + "/a.mp3");
  // The stored address was empty; the path the reader returned takes its place in the track that
  // is handed out.
  EXPECT_EQ(withArt[0].thumbnail().url(), cover);
  EXPECT_EQ(withArt[0].thumbnail().layout(), bridge::ImageLayout::square);

  testing::LogCapture log;
  // This DAO uses the default reader, which throws. The track is still returned with its stored
  // address, so one unreadable file does not spoil the list, and the failure is just logged.
  const auto failed = await(dao().getValidDownloadedTracks());
  EXPECT_EQ(failed[0].thumbnail().url(), "");
  ASSERT_FALSE(log.lines().isEmpty());
  EXPECT_TRUE(log.lines().last().startsWith(
      "DownloadDAO: Runtime embedded artwork lookup failed for p::a"));
}

TEST_F(DownloadDAOTest, RemovingADownloadDeletesOnlyAFileRightInTheDownloadFolder) {
  const QString downloads = root + "/Downloads";
  const QString elsewhere = root + "/private";
  struct Case {
    const char* name;
    QString downloadPath;  // empty: none chosen, downloads go to the documents folder
    QString folder;
    bool deleted;
  };
  // The file must lie directly in the chosen folder; a sub-folder is not enough. With no folder
  // chosen, the documents folder takes that role, so the same file is deleted in one case and kept
  // in another. The support folder is spared even when it is the chosen one, and a path that
  // starts with the download folder but leaves it through ".." does not count as inside.
  const Case cases[] = {
      {"in the download folder", downloads, downloads, true},
      {"in a sub-folder of the download folder", downloads, downloads + "/sub", false},
      {"in the documents folder", downloads, documents, false},
      {"under the documents folder", downloads, documents + "/Music", false},
      {"in the application-support folder", downloads, support, false},
      {"somewhere else", downloads, elsewhere, false},
      {"leading out through ..", downloads, downloads + "/../private", false},
      {"in the documents folder, the default download folder", "", documents, true},
      {"under the documents folder, the default download folder", "", documents + "/Music", false},
      {"in the application-support folder set as the download folder", support, support, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored anew for each case, because otherwise the folder of the case before would still
    // apply.
    await(SettingsDAO(db).putSettingStr("downloadPath", c.downloadPath));
    const QString id = QString("p::%1").arg(n);
    const QString name = QString("song%1.mp3").arg(n++);
    // The file really exists in every case, so a file that is gone afterwards was deleted by the
    // removal.
    const QString path = file(c.folder + "/" + name);
    await(dao().putDownload(name, c.folder, DateTime::now(), makeTrack(id)));
    testing::LogCapture log;
    await(dao().removeDownload(id));
    // The record goes in every case; the folder rule decides about the file alone.
    EXPECT_FALSE(downloadDBs(database).filter().mediaIdEqualTo(id).findFirst());
    EXPECT_FALSE(hasTrack(id));  // it was held only by the downloads playlist
    EXPECT_EQ(QFileInfo::exists(path), !c.deleted);
    EXPECT_EQ(log.contains("DownloadDAO: Deleted file: " + name), c.deleted);
  }

  // No record: nothing happens, even when the downloads playlist holds the track.
  const qint64 list = await(PlaylistDAO(db, TrackDAO(db)).getPlaylistByName("_DOWNLOADS"))->id;
  ASSERT_TRUE(await(PlaylistDAO(db, TrackDAO(db)).addTrackToPlaylist(list, makeTrack("p::kept"))));
  await(dao().removeDownload("p::kept"));
  // A count of 1 also shows that the removals in the loop took their own tracks out of the
  // playlist.
  EXPECT_EQ(await(PlaylistDAO(db, TrackDAO(db)).getPlaylistTrackCount(list)), 1);

  // A local-music record goes without touching its file or any playlist.
  const QString local = file(elsewhere + "/mine.flac");
  await(dao().putDownloadRecord("mine.flac", elsewhere, std::nullopt, makeTrack("local::m")));
  // Unlike removeDownload, this drops just the record, so the user's own music file stays on disk.
  await(dao().removeDownloadRecord("local::m"));
  EXPECT_FALSE(downloadDBs(database).filter().mediaIdEqualTo("local::m").findFirst());
  EXPECT_TRUE(QFileInfo::exists(local));
}

}  // namespace
}  // namespace corvane::app::db
