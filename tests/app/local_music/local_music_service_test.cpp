/*
 * Puts real audio files on disk, lets the local music service scan or delete them, and checks the
 * results in the file system and through the database's own access objects. A track's id is
 * derived from its file path, so the tests compute the expected id from a path and do not rely on
 * the scan's order. Most state passes through one database per fixture: folders and choices are
 * stored as settings, scanned tracks as entries of a hidden playlist with a download record each.
 * Deletion tests check both sides, what must disappear and what must stay.
 */
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

#include "app/services/db/dao/backup_dao.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_errors.h"
#include "tests/app/local_music/local_music_test_support.h"

namespace corvane::app::testing {
namespace {

// Initialising this variable registers the environment before the tests run, and GoogleTest then
// owns the object, so it must not be deleted here.
const auto* environment =
    ::testing::AddGlobalTestEnvironment(new NativeEnvironment);  // NOLINT

// Keeps the order of the tracks, so comparing two results also compares their order.
QStringList idsOf(const QList<bridge::Track>& tracks) {
  QStringList ids;
  for (const auto& t : tracks) ids << t.id();
  return ids;
}

// The helpers build a new access object over the fixture's database on each call, so tests see
// stored data and not something the service remembers.
class LocalMusicServiceTest : public LocalMusicTest {
 protected:
  db::PlaylistDAO playlists() const { return db::PlaylistDAO(db, db::TrackDAO(db)); }
  db::DownloadDAO downloads() const {
    return db::DownloadDAO(db, db::TrackDAO(db), playlists());
  }
  db::SettingsDAO settings() const { return db::SettingsDAO(db); }
};

TEST_F(LocalMusicServiceTest, TheDeleteConfirmationChoiceTravelsThroughABackup) {
  const auto svc = service();
  EXPECT_TRUE(await(svc.shouldConfirmDelete()));
  // A choice stored as text by an older install still counts.
  await(settings().putSettingStr(LocalMusicService::confirmDeleteKey, QStringLiteral("false")));
  EXPECT_FALSE(await(svc.shouldConfirmDelete()));

  // Called without an argument, this turns the question off.
  await(svc.setConfirmDelete());
  ASSERT_FALSE(await(svc.shouldConfirmDelete()));
  const backup::BackupDAO backups(db, false);
  // Taken while the question is off; the setting is then changed to true, so only the import can
  // account for the final false.
  const auto document = await(backups.snapshot());

  // Asked again (a reset), then the backup brings the choice back.
  await(settings().putSettingBool(LocalMusicService::confirmDeleteKey, true));
  ASSERT_TRUE(await(svc.shouldConfirmDelete()));
  await(backups.apply(document, {false, false, true, backup::BackupImportMode::replace}));
  EXPECT_FALSE(await(svc.shouldConfirmDelete()));
}

TEST_F(LocalMusicServiceTest, ScanStoresEachFileAsALocalTrackWithItsTagsOrFallbacks) {
  const auto svc = service();
  await(svc.addFolder(music));
  const QString tagged =
      makeTone(music + "/a/tagged.mp3", "Tagged Song", "Some Artist", "Some Album");
  // Without tags the title comes from the file name, and only the last suffix is cut: "My
  // File.v2.flac" becomes "My File.v2".
  const QString bare = makeTone(music + "/b/My File.v2.flac");

  const auto tracks = await(svc.scanAndPersist());
  ASSERT_EQ(tracks.size(), 2);
  // The scan's order is not assumed: the id made from the tagged file's path tells which result is
  // which.
  const auto& first = tracks[0].id() == sha256Id(tagged) ? tracks[0] : tracks[1];
  const auto& second = tracks[0].id() == sha256Id(tagged) ? tracks[1] : tracks[0];

  EXPECT_EQ(first.id(), sha256Id(tagged));
  EXPECT_EQ(first.title(), "Tagged Song");
  ASSERT_EQ(first.artists()->size(), 1);
  EXPECT_EQ((*first.artists())[0].name(), "Some Artist");
  // A tag gives just the artist's name, so the id stays empty.
  EXPECT_EQ((*first.artists())[0].id(), "");
  ASSERT_TRUE(first.album());
  EXPECT_EQ(first.album()->title(), "Some Album");
  // The tone lasts one second; the loose limit leaves room for the encoder, while a missing
  // duration counts as 0 and fails.
  EXPECT_GT(first.durationMs().value_or(0), 500u);

  EXPECT_EQ(second.id(), sha256Id(bare));
  EXPECT_EQ(second.title(), "My File.v2");
  EXPECT_FALSE(second.album());
  EXPECT_EQ(second.thumbnail().url(), "");
  EXPECT_FALSE(second.thumbnail().urlLow());

  // Stored: in the hidden playlist in the scanner's order, each with a record at the file.
  EXPECT_EQ(idsOf(await(svc.getLocalTracks())), idsOf(tracks));
  const auto record = await(downloads().getDownloadRecord(sha256Id(tagged)));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->fileName, "tagged.mp3");
  EXPECT_EQ(record->filePath, music + "/a");
  // Date and time with exactly six fractional digits and no time zone suffix.
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}$")
                  .match(await(svc.getLastScan()))
                  .hasMatch())
      << await(svc.getLastScan()).toStdString();

  // A rescan updates the same tracks instead of adding new ones.
  await(svc.scanAndPersist());
  // The paths have not changed, so the ids are the same and the entries must neither double nor
  // change order.
  EXPECT_EQ(idsOf(await(svc.getLocalTracks())), idsOf(tracks));
}

TEST_F(LocalMusicServiceTest, AFileNamedInBytesThatAreNotUtf8IsSkippedAndTheScanGoesOn) {
  const auto svc = service();
  await(svc.addFolder(music));
  const QString good = makeTone(music + "/good.wav", "Good");
  const QString other = makeTone(music + "/other.wav", "Other");
  // The bytes ff and fe cannot occur in UTF-8. The file is made under a plain name and renamed
  // with the C function, because a QString could not carry these raw bytes.
  const std::string bad = music.toStdString() + "/bad\xff\xfe.wav";
  ASSERT_EQ(std::rename(other.toStdString().c_str(), bad.c_str()), 0);
  const auto tracks = await(svc.scanAndPersist());
  EXPECT_EQ(idsOf(tracks), QStringList{sha256Id(good)});
  EXPECT_EQ(idsOf(await(svc.getLocalTracks())), QStringList{sha256Id(good)});
}

TEST_F(LocalMusicServiceTest, DeletingATrackLeavesAPictureOutsideTheCoverFolderAlone) {
  const auto svc = service();
  await(svc.addFolder(music));
  // The cover folder must exist for the second case, since the file system resolves ".." only
  // through existing folders: from root/cache/local_cover_art two steps up lead to
  // root/precious.png.
  const QString coverDir = root + "/cache/local_cover_art";
  QDir().mkpath(coverDir);
  const QString precious = makeCover(root + "/precious.png", Qt::red);
  struct Case {
    const char* name;
    QString picture;
  };
  const Case cases[] = {
      {"elsewhere", precious},
      {"leading out of the cover folder through ..", coverDir + "/../../precious.png"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = makeTone(music + QString("/t%1.wav").arg(n++), "T");
    const auto tracks = await(svc.scanAndPersist());
    const auto it = std::find_if(tracks.begin(), tracks.end(),
                                 [&](const bridge::Track& t) { return t.id() == sha256Id(file); });
    ASSERT_NE(it, tracks.end());
    // Same id as the scanned track but with a picture outside the cover folder, so deletion finds
    // the right audio file while being handed a foreign picture path.
    const bridge::Track withPicture(
        it->id(), it->title(), it->artists(), it->album(), it->durationMs(),
        bridge::Artwork(c.picture, c.picture, std::nullopt, bridge::ImageLayout::square),
        std::nullopt, false, std::nullopt);
    await(svc.deleteTrack(withPicture));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(precious));
  }
}

TEST_F(LocalMusicServiceTest, RescanPrunesMovedFilesAndRemovedFoldersButKeepsUserPlaylists) {
  const auto svc = service();
  const QString other = root + "/other";
  await(svc.addFolder(music));
  await(svc.addFolder(other));
  const QString moving = makeTone(music + "/moving.ogg", "Moving");
  const QString staying = makeTone(music + "/staying.ogg", "Staying");
  const QString away = makeTone(other + "/away.wav", "Away");
  await(svc.scanAndPersist());
  const auto stored = await(svc.getLocalTracks());
  ASSERT_EQ(stored.size(), 3);
  const auto mine = await(playlists().createPlaylist("Mine"));
  for (const auto& t : stored) {
    // Only the track from the folder removed later goes into the user's playlist, to show that
    // this entry outlives the pruning.
    if (t.id() == sha256Id(away)) await(playlists().addTrackToPlaylist(*mine, t));
  }

  const QString moved = music + "/sub/moving.ogg";
  QDir().mkpath(music + "/sub");
  // The id depends on the path, so a moved file counts as a new track: the old id must vanish and
  // the one for sub/moving.ogg appear.
  ASSERT_TRUE(QFile::rename(moving, moved));
  await(svc.removeFolder(other));
  EXPECT_EQ(await(svc.getFolders()), QStringList{music});
  await(svc.scanAndPersist());

  auto now = idsOf(await(svc.getLocalTracks()));
  now.sort();
  QStringList expected{sha256Id(staying), sha256Id(moved)};
  expected.sort();
  EXPECT_EQ(now, expected);
  EXPECT_FALSE(await(downloads().getDownloadRecord(sha256Id(moving))));
  EXPECT_FALSE(await(downloads().getDownloadRecord(sha256Id(away))));
  // Just "Mine" is left, so the entry in the hidden local list has been removed while the user's
  // own was kept.
  EXPECT_EQ(await(playlists().getPlaylistsContainingTrack(sha256Id(away))), QStringList{"Mine"});
}

TEST_F(LocalMusicServiceTest, EmptyFolderListFallsBackToTheDefaultFoldersInOrder) {
  const QString profile = root + "/profile";
  const QString downloadsDir = root + "/downloads";
  makeTone(profile + "/Music/one.mp3", "One");
  makeTone(downloadsDir + "/two.mp3", "Two");
  qputenv("USERPROFILE", profile.toUtf8());
  // With no folder stored, the scan turns to the Music folder of the profile and then to the
  // download folder this callback returns.
  const auto svc = service([downloadsDir] { return std::optional<QString>(downloadsDir); });

  const auto tracks = await(svc.scanAndPersist());
  qunsetenv("USERPROFILE");
  // USERPROFILE is already unset here, so the list cannot come from reading it afresh; the
  // profile's folder comes before the download folder.
  EXPECT_EQ(await(svc.getFolders()), (QStringList{profile + "/Music", downloadsDir}));
  EXPECT_EQ(tracks.size(), 2);
}

TEST_F(LocalMusicServiceTest, NoFoldersAndNoDefaultsScansNothing) {
  // Both default candidates name folders that do not exist, so nothing is left to scan.
  qputenv("USERPROFILE", (root + "/nobody").toUtf8());
  const auto svc = service([this] { return std::optional<QString>(root + "/missing"); });
  EXPECT_TRUE(await(svc.scanAndPersist()).isEmpty());
  qunsetenv("USERPROFILE");
  // A scan without folders leaves no scan time and, as checked below, does not even create the
  // hidden playlist.
  EXPECT_EQ(await(svc.getLastScan()), "");
  EXPECT_TRUE(await(svc.getFolders()).isEmpty());
  EXPECT_FALSE(await(playlists().getPlaylistByName(db::PlaylistDAO::localMusic)));
}

TEST_F(LocalMusicServiceTest, FolderListAndSmallSettings) {
  const auto svc = service();
  await(svc.addFolder("/a"));
  await(svc.addFolder("/b"));
  // Adding a folder twice neither repeats it nor moves it to the end. The folders need not exist
  // to be listed.
  await(svc.addFolder("/a"));
  EXPECT_EQ(await(svc.getFolders()), (QStringList{"/a", "/b"}));
  await(svc.removeFolder("/a"));
  EXPECT_EQ(await(svc.getFolders()), QStringList{"/b"});
  EXPECT_EQ(await(settings().getSettingStr(LocalMusicService::foldersKey)), "[\"/b\"]");

  // Text that is not JSON, an object where an array is needed, and an array with a number in it.
  // The last shows that one wrong element voids the whole list; "/a" is not kept.
  for (const char* bad : {"not json", "{\"a\":1}", "[\"/a\", 2]"}) {
    await(settings().putSettingStr(LocalMusicService::foldersKey, bad));
    EXPECT_TRUE(await(svc.getFolders()).isEmpty()) << bad;
  }

  EXPECT_TRUE(await(svc.getAutoScan()));
  await(svc.setAutoScan(false));
  EXPECT_FALSE(await(svc.getAutoScan()));

  struct Case {
    std::optional<QString> stored;
    bool asks;
  };
  // Only the exact text "false" stops the question; "False" does not. The unset case must come
  // first, while nothing has been stored under the key.
  for (const auto& c : {Case{std::nullopt, true}, Case{"False", true}, Case{"true", true},
                        Case{"false", false}}) {
    if (c.stored) await(settings().putSettingStr(LocalMusicService::confirmDeleteKey, *c.stored));
    EXPECT_EQ(await(svc.shouldConfirmDelete()), c.asks) << c.stored.value_or("unset").toStdString();
  }
  // The loop ended on "false", so the value is set back to "true" first; otherwise the next call
  // would have nothing to change.
  await(settings().putSettingStr(LocalMusicService::confirmDeleteKey, "true"));
  await(svc.setConfirmDelete());
  EXPECT_FALSE(await(svc.shouldConfirmDelete()));
}

// Covers are decoded in the native library while libmpv (and the stb functions it brings along)
// is loaded in the same process.
TEST_F(LocalMusicServiceTest, DeletingRemovesFileRecordAndEntriesAndKeepsASharedCover) {
  const auto svc = service();
  await(svc.addFolder(music));
  const QString cover = makeCover(root + "/cover.png", Qt::blue);
  const QString a = makeTone(music + "/a.mp3", "A", "X", "", cover);
  const QString b = makeTone(music + "/b.mp3", "B", "X", "", cover);
  const QString c = makeTone(music + "/c.mp3", "C", "X", "", makeCover(root + "/c.png", Qt::green));
  const auto tracks = await(svc.scanAndPersist());
  ASSERT_EQ(tracks.size(), 3);
  // Returns a copy of the track for a path. An ASSERT cannot be used in a lambda that returns a
  // value, so a miss is recorded as a failure and the first track stands in.
  auto byId = [&](const QString& path) {
    for (const auto& t : tracks) {
      if (t.id() == sha256Id(path)) return t;
    }
    ADD_FAILURE() << "no track for " << path.toStdString();
    return tracks[0];
  };
  const auto trackA = byId(a);
  ASSERT_FALSE(trackA.thumbnail().url().isEmpty());
  EXPECT_TRUE(trackA.thumbnail().url().startsWith(root + "/cache/local_cover_art"));
  EXPECT_EQ(trackA.thumbnail().urlLow(), trackA.thumbnail().url());
  // Equal pictures share one cached file. This is an ASSERT because the later check that the cover
  // survives means nothing unless A and B share it.
  ASSERT_EQ(trackA.thumbnail().url(), byId(b).thumbnail().url());
  const auto zed = await(playlists().createPlaylist("zed"));
  const auto alpha = await(playlists().createPlaylist("alpha"));
  await(playlists().addTrackToPlaylist(*zed, trackA));
  await(playlists().addTrackToPlaylist(*alpha, trackA));
  await(playlists().setTrackLiked(trackA, true));
  // Names come back alphabetically although "zed" was created first, and neither the hidden local
  // list nor the like adds a name.
  EXPECT_EQ(await(svc.getUserPlaylistsContainingTrack(trackA.id())),
            (QStringList{"alpha", "zed"}));

  await(svc.deleteTrack(trackA));
  EXPECT_FALSE(QFile::exists(a));
  // Track B still uses this cover, so deleting A must leave it in place.
  EXPECT_TRUE(QFile::exists(trackA.thumbnail().url()));
  EXPECT_TRUE(await(playlists().getPlaylistsContainingTrack(trackA.id())).isEmpty());
  EXPECT_FALSE(await(downloads().getDownloadRecord(trackA.id())));
  EXPECT_EQ(await(svc.getLocalTracks()).size(), 2);

  // The last user of a cover takes it along.
  const auto trackC = byId(c);
  await(svc.deleteTrack(trackC));
  EXPECT_FALSE(QFile::exists(trackC.thumbnail().url()));
}

TEST_F(LocalMusicServiceTest, DeletingRemovesTheFileTheRecordAndEveryPlaylistEntry) {
  const auto svc = service();
  await(svc.addFolder(music));
  const QString a = makeTone(music + "/a.ogg", "A");
  makeTone(music + "/b.ogg", "B");
  const auto tracks = await(svc.scanAndPersist());
  ASSERT_EQ(tracks.size(), 2);
  // With two tracks, if the first does not have the id for a.ogg, the second must be the one.
  const auto trackA = tracks[0].id() == sha256Id(a) ? tracks[0] : tracks[1];
  const auto zed = await(playlists().createPlaylist("zed"));
  const auto alpha = await(playlists().createPlaylist("alpha"));
  await(playlists().addTrackToPlaylist(*zed, trackA));
  await(playlists().addTrackToPlaylist(*alpha, trackA));
  await(playlists().setTrackLiked(trackA, true));
  EXPECT_EQ(await(svc.getUserPlaylistsContainingTrack(trackA.id())),
            (QStringList{"alpha", "zed"}));

  await(svc.deleteTrack(trackA));
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_TRUE(await(playlists().getPlaylistsContainingTrack(trackA.id())).isEmpty());
  EXPECT_FALSE(await(downloads().getDownloadRecord(trackA.id())));
  EXPECT_EQ(await(svc.getLocalTracks()).size(), 1);
}

// The list's delete removes a file only where removing a download would, or inside the music
// folders the user gave: a record can name any file (a remote track that reached the list, a
// restored record).
TEST_F(LocalMusicServiceTest, DeletingDeletesOnlyFilesInTheMusicOrDownloadFolders) {
  const auto svc = service();
  await(svc.addFolder(music));
  const QString downloadFolder = root + "/downloads";
  await(settings().putSettingStr("downloadPath", downloadFolder));
  struct Case {
    const char* name;
    QString folder;
    bool deleted;
  };
  // A music folder covers its subfolders, the download folder only files directly in it. The last
  // path begins with the music folder's text but resolves to root/private, so comparing the start
  // of the unresolved path would wrongly accept it.
  const Case cases[] = {
      {"under a music folder", music + "/deep/er", true},
      {"right in the download folder", downloadFolder, true},
      {"under the download folder", downloadFolder + "/sub", false},
      {"elsewhere", root + "/elsewhere", false},
      {"leading out of a music folder through ..", music + "/../private", false},
  };
  // No scan runs in this test, so the hidden list has to be created before tracks can be added to
  // it by hand.
  const qint64 list = await(playlists().ensurePlaylist(db::PlaylistDAO::localMusic));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString("song%1.wav").arg(n);
    const QString path = makeTone(c.folder + "/" + name);
    // The counter moves on here, after the file name has used it, so song0.wav belongs to "p::0".
    // These ids lack the local prefix, as a remote track's would.
    const bridge::Track track(QString("p::%1").arg(n++), "T", {}, std::nullopt, std::nullopt,
                              bridge::Artwork("", std::nullopt, std::nullopt,
                                              bridge::ImageLayout::square),
                              std::nullopt, false, std::nullopt);
    await(downloads().putDownloadRecord(name, c.folder, std::nullopt, track));
    await(playlists().addTrackToPlaylist(list, track));
    if (c.deleted) {
      await(svc.deleteTrack(track));
      EXPECT_FALSE(await(downloads().getDownloadRecord(track.id())));
    } else {
      // A refusal must be complete: it throws, and both the record and the file stay.
      EXPECT_THROW(await(svc.deleteTrack(track)), db::FileSystemError);
      EXPECT_TRUE(await(downloads().getDownloadRecord(track.id())));
    }
    EXPECT_EQ(QFile::exists(path), !c.deleted);
  }
}

TEST_F(LocalMusicServiceTest, DeletingATrackWhoseFileIsGoneFailsAndChangesNothing) {
  const auto svc = service();
  await(svc.addFolder(music));
  const QString a = makeTone(music + "/a.wav", "A");
  const auto tracks = await(svc.scanAndPersist());
  ASSERT_EQ(tracks.size(), 1);
  // Removed behind the service's back, so the database still lists the track when the deletion is
  // tried.
  ASSERT_TRUE(QFile::remove(a));
  // A try block in place of EXPECT_THROW lets the message be checked as well; the line after the
  // call is reached only if nothing was thrown.
  try {
    await(svc.deleteTrack(tracks[0]));
    ADD_FAILURE() << "deleted a missing file";
  } catch (const db::FileSystemError& e) {
    EXPECT_EQ(e.message(), LocalMusicService::deleteFailedMessage);
  }
  // The failed deletion must leave the track's entry in the hidden list.
  EXPECT_EQ(await(playlists().getPlaylistsContainingTrack(tracks[0].id())),
            QStringList{db::PlaylistDAO::localMusic});
}

}  // namespace
}  // namespace corvane::app::testing
