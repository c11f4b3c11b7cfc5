#include <gtest/gtest.h>

#include "app/services/db/dao/library_dao.h"
#include "app/services/db/dao/lyrics_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/db_errors.h"
#include "app/services/db/mappers/lyrics_mapper.h"
#include "app/services/db/mappers/playlist_mapper.h"
#include "tests/app/db/library_fixture.h"

// The app's playlist and lyrics models as the database stores and reads them.
namespace corvane::app::db {
namespace {

using namespace std::chrono_literals;
using testing::artwork;
using testing::await;
using testing::makeTrack;

TEST(PlaylistMapper, AStoredRowBecomesAHeaderWithoutTracks) {
  ArtistSummaryDB artist;
  artist.mediaId = "p::ar";
  artist.name = "  Artist  ";
  PlaylistDB row("p::ar", {.artists = QList<ArtistSummaryDB>{artist, ArtistSummaryDB{}},
                           .createdat = DateTime::fromMillisecondsSinceEpoch(1000),
                           .description = "about",
                           .isPinned = true,
                           .sortOrder = 4,
                           .subtitle = "Artist \u2022 Source",
                           .thumbnail = ArtworkDB{ImageLayoutDB::circular, "a.jpg", {}, {}},
                           .type = PlaylistTypeDB::artist,
                           .updatedat = DateTime::fromMillisecondsSinceEpoch(2000)});
  const Playlist header = playlistDBToPlaylist(row);
  EXPECT_TRUE(header.tracks().isEmpty());
  EXPECT_EQ(header.name(), "Artist");  // the display name, not the stored key
  EXPECT_EQ(header.type(), PlaylistType::artist);
  EXPECT_EQ(header.thumbnail(),
            bridge::Artwork("a.jpg", std::nullopt, std::nullopt, bridge::ImageLayout::circular));
  EXPECT_EQ(header.subtitle(), "Artist \u2022 Source");
  EXPECT_EQ(header.description(), "about");
  ASSERT_TRUE(header.artists());
  ASSERT_EQ(header.artists()->size(), 2);
  EXPECT_EQ(header.artists()->at(0).id(), "p::ar");
  EXPECT_EQ(header.artists()->at(1).name(), "Unknown");
  EXPECT_FALSE(header.album() || header.remotePlaylist());
  EXPECT_EQ(header.createdAt()->toMSecsSinceEpoch(), 1000);
  EXPECT_EQ(header.updatedAt()->toMSecsSinceEpoch(), 2000);
  EXPECT_EQ(header.createdAt()->timeSpec(), Qt::LocalTime);

  const Playlist plain = playlistDBToPlaylist(PlaylistDB("Mine"));
  EXPECT_EQ(plain.name(), "Mine");
  EXPECT_EQ(plain.type(), PlaylistType::userPlaylist);
  EXPECT_FALSE(plain.thumbnail() || plain.artists() || plain.subtitle());

  RemotePlaylistSummaryDB remote;
  remote.name = "Online";
  remote.mediaId = "p::pl";
  remote.artists = QList<ArtistSummaryDB>{artist};
  const Playlist online = playlistDBToPlaylist(
      PlaylistDB("p::pl", {.remotePlaylist = remote, .type = PlaylistTypeDB::remotePlaylist}));
  EXPECT_EQ(online.type(), PlaylistType::remotePlaylist);
  ASSERT_TRUE(online.remotePlaylist());
  EXPECT_EQ(online.remotePlaylist()->owner(), "  Artist  ");
  EXPECT_EQ(online.remotePlaylist()->thumbnail(), artwork());

  for (auto type : {PlaylistType::userPlaylist, PlaylistType::album, PlaylistType::artist,
                    PlaylistType::remotePlaylist}) {
    EXPECT_EQ(playlistTypeDBToPlaylistType(playlistTypeToPlaylistTypeDB(type)), type);
    EXPECT_EQ(int(playlistTypeToPlaylistTypeDB(type)), int(type));
  }
}

Lyrics sampleLyrics(std::optional<QString> mediaId, std::optional<QString> duration,
                    LyricsProvider provider = LyricsProvider::plugin,
                    std::optional<qint64> offset = std::nullopt) {
  return Lyrics("Artist", "src-1", "plain words", provider, "Title",
                {.album = "Album",
                 .duration = std::move(duration),
                 .lyricsSynced = "[00:01.00]one\n[00:02.50]two",
                 .mediaID = std::move(mediaId),
                 .offset = offset,
                 .url = "https://lyrics.example/1"});
}

TEST(LyricsMapper, LyricsRoundTripThroughTheirRow) {
  const LyricsDB row = lyricsToLyricsDB(sampleLyrics("p::t", "215.9", LyricsProvider::plugin, 0));
  EXPECT_EQ(row.id, autoIncrement);
  EXPECT_EQ(row.sourceId, "src-1");
  EXPECT_EQ(row.mediaID, "p::t");
  EXPECT_EQ(row.plainLyrics, "plain words");
  EXPECT_EQ(row.syncedLyrics, "[00:01.00]one\n[00:02.50]two");
  EXPECT_EQ(row.source, "plugin");
  EXPECT_EQ(row.duration, 215);
  EXPECT_EQ(row.offset, 0);
  EXPECT_EQ(row.album, "Album");
  EXPECT_EQ(row.url, "https://lyrics.example/1");

  const auto back = lyricsDBToLyrics(row);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sampleLyrics("p::t", "215", LyricsProvider::plugin, 0));
  ASSERT_TRUE(back->parsedLyrics());
  EXPECT_EQ(back->parsedLyrics()->lyrics().last().start, 2500ms);

  EXPECT_EQ(lyricsToLyricsDB(sampleLyrics("p::t", "-3.7"), 300).offset, 300);
  EXPECT_EQ(lyricsToLyricsDB(sampleLyrics("p::t", "-3.7"), 300).duration, -3);
  EXPECT_EQ(lyricsToLyricsDB(sampleLyrics("p::t", std::nullopt)).duration, 0);
  EXPECT_EQ(lyricsToLyricsDB(sampleLyrics("p::t", "1", LyricsProvider::none)).source, "none");
}

TEST(LyricsMapper, StoredSourcesAndDurationsReadBack) {
  LyricsDB row;
  row.mediaID = "p::t";
  const std::pair<QString, LyricsProvider> sources[] = {{"plugin", LyricsProvider::plugin},
                                                        {"lrcnet", LyricsProvider::plugin},
                                                        {"none", LyricsProvider::none},
                                                        {"Plugin", LyricsProvider::none},
                                                        {"", LyricsProvider::none}};
  for (const auto& [source, provider] : sources) {
    row.source = source;
    EXPECT_EQ(lyricsDBToLyrics(row)->provider(), provider) << source.toStdString();
  }
  EXPECT_EQ(lyricsDBToLyrics(row)->duration(), std::nullopt);
  EXPECT_EQ(lyricsDBToLyrics(row)->parsedLyrics(), std::nullopt);
  row.duration = 215;
  EXPECT_EQ(lyricsDBToLyrics(row)->duration(), "215");
  EXPECT_EQ(lyricsDBToLyrics(std::nullopt), std::nullopt);
}

TEST(LyricsMapper, LyricsThatCannotBeStoredFail) {
  EXPECT_THROW(lyricsToLyricsDB(sampleLyrics(std::nullopt, "1")), InvalidArgumentError);
  for (const char* duration : {"abc", "", "nan", "inf", "1e30"}) {
    EXPECT_THROW(lyricsToLyricsDB(sampleLyrics("p::t", duration)), FormatError) << duration;
  }
}

class PlaylistHeaderTest : public testing::LibraryTest {
 protected:
  PlaylistDAO dao() const { return PlaylistDAO(db, TrackDAO(db)); }
};

TEST_F(PlaylistHeaderTest, HeadersAndWholePlaylistsByName) {
  const qint64 id = playlist("Road Trip");
  const qint64 a = track("p::a", "A");
  const qint64 b = track("p::b", "B");
  entry(id, b, 0);
  entry(id, std::nullopt, 1);
  entry(id, a, 2);

  const auto header = await(dao().getPlaylistHeader("road trip"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->first, id);
  EXPECT_EQ(header->second.name(), "Road Trip");
  EXPECT_TRUE(header->second.tracks().isEmpty());
  EXPECT_EQ(await(dao().getPlaylistHeader("Road Trip ")), std::nullopt);

  const Playlist loaded = await(dao().loadPlaylist("ROAD TRIP"));
  EXPECT_EQ(loaded.name(), "Road Trip");
  ASSERT_EQ(loaded.tracks().size(), 2);  // the dangling entry is left out
  EXPECT_EQ(loaded.tracks()[0].id(), "p::b");
  EXPECT_EQ(loaded.tracks()[1].id(), "p::a");
  EXPECT_EQ(loaded.createdAt(), header->second.createdAt());

  const Playlist missing = await(dao().loadPlaylist("Nowhere"));
  EXPECT_EQ(missing, Playlist({}, "Nowhere", PlaylistType::userPlaylist));
  EXPECT_EQ(playlistDBs(database).count(), 1);
}

TEST_F(PlaylistHeaderTest, SavedItemsAreResolvedByTheirExactStorageKey) {
  LibraryDAO library(db);
  playlist("Liked");
  const bridge::AlbumSummary album("p::al", "Album", {}, artwork("cover.jpg"), "sub", 2020u,
                                   std::nullopt);
  await(library.saveAlbum(album, "Source"));

  const auto liked = await(library.resolveByStorageKey("Liked"));
  ASSERT_TRUE(liked);
  EXPECT_EQ(liked->name(), "Liked");
  EXPECT_EQ(await(library.resolveByStorageKey("liked")), std::nullopt);

  const auto saved = await(library.resolveByStorageKey("p::al"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name(), "Album");
  EXPECT_EQ(saved->type(), PlaylistType::album);
  EXPECT_EQ(saved->subtitle(), "Album \u2022 Source");
  ASSERT_TRUE(saved->album());
  EXPECT_EQ(saved->album()->id(), "p::al");

  EXPECT_TRUE(await(library.isSaved("p::al", PlaylistType::album)));
  EXPECT_FALSE(await(library.isSaved("p::al", PlaylistType::artist)));
  EXPECT_FALSE(await(library.isSaved("p::al", PlaylistType::userPlaylist)));
  EXPECT_FALSE(await(library.isSaved("Liked", PlaylistType::userPlaylist)));
  EXPECT_FALSE(await(library.isSaved("", PlaylistType::album)));
}

class StoredLyricsTest : public testing::LibraryTest {};

TEST_F(StoredLyricsTest, LyricsAreStoredOncePerSourceAndReadBackFirstStoredFirst) {
  LyricsDAO dao(db);
  await(dao.putLyrics(sampleLyrics("p::t", "215")));
  await(dao.putLyrics(sampleLyrics("p::t", "215"), 300));
  auto rows = lyricsDBs(database).filter().mediaIDEqualTo("p::t").findAll();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].offset, 300);

  const Lyrics other("Artist", "src-2", "other words", LyricsProvider::none, "Title",
                     {.mediaID = "p::t"});
  await(dao.putLyrics(other));
  EXPECT_EQ(lyricsDBs(database).filter().mediaIDEqualTo("p::t").count(), 2);

  const auto read = await(dao.getLyrics("p::t"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id(), "src-1");
  EXPECT_EQ(read->offset(), 300);
  EXPECT_EQ(read->duration(), "215");
  EXPECT_EQ(read->parsedLyrics()->lyrics().size(), 2);
  EXPECT_EQ(await(dao.getLyrics("P::T")), std::nullopt);

  await(dao.removeLyricsById("p::t"));
  EXPECT_EQ(await(dao.getLyrics("p::t")), std::nullopt);
}

TEST_F(StoredLyricsTest, LyricsThatCannotBeStoredLeaveNoRow) {
  LyricsDAO dao(db);
  await(dao.putLyrics(sampleLyrics("", "1")));
  await(dao.putLyrics(sampleLyrics(std::nullopt, "1")));
  EXPECT_THROW(await(dao.putLyrics(sampleLyrics("p::t", "long"))), FormatError);
  EXPECT_EQ(lyricsDBs(database).count(), 0);

  await(dao.putLyrics(sampleLyrics("p::old", "1")));
  await(dao.updateMediaId("p::old", "p::new"));
  EXPECT_EQ(await(dao.getLyrics("p::old")), std::nullopt);
  ASSERT_TRUE(await(dao.getLyrics("p::new")));
  EXPECT_EQ(await(dao.getLyrics("p::new"))->mediaID(), "p::new");
}

}  // namespace
}  // namespace corvane::app::db
