/*
 * Checks the conversions between bridge values and stored rows on plain objects, without opening a
 * database. A track goes into a row and back to show which fields survive, and bare rows show what
 * stands in for missing values. The remaining tests cover text derived from nested summaries: the
 * owner of an online playlist and the name a saved collection is shown under.
 */
#include <gtest/gtest.h>

#include "app/services/db/mappers/collection_mapper.h"
#include "app/services/db/mappers/media_item_mapper.h"
#include "tests/app/db/library_fixture.h"

namespace corvane::app::db {
namespace {

using testing::artwork;
namespace bridge = corvane::app::bridge;

TEST(MediaItemMapper, TracksRoundTripThroughTheirStoredForm) {
  const bridge::ArtistSummary artist("p::a", "Artist", artwork("https://x/a.jpg"), "sub", "u");
  const bridge::AlbumSummary album(
      "p::al", "Album", bridge::SharedList<bridge::ArtistSummary>({artist}),
      artwork("c", bridge::ImageLayout::banner), "album sub", 1999u, std::nullopt);
  const bridge::Track track(
      "p::t", "Title", bridge::SharedList<bridge::ArtistSummary>({artist}), album, 215000u,
      bridge::Artwork("https://x/t.jpg", "low", std::nullopt, bridge::ImageLayout::portrait),
      "https://web", true, bridge::Lyrics("plain", std::nullopt, std::nullopt));
  const TrackDB row = trackToTrackDB(track);
  EXPECT_EQ(row.id, autoIncrement);
  EXPECT_EQ(row.mediaId, "p::t");
  EXPECT_EQ(row.durationMs, 215000);
  EXPECT_TRUE(row.isExplicit);
  EXPECT_FALSE(row.genre || row.language);
  EXPECT_EQ(row.thumbnail->layout, ImageLayoutDB::portrait);  // by name, not position
  EXPECT_EQ(row.thumbnail->urlLow, "low");
  // The year is a number in the bridge type but text in the row, so 1999u becomes "1999" here and
  // is parsed back to 1999u below.
  EXPECT_EQ(row.album->year, "1999");
  EXPECT_EQ(row.album->name, "Album");

  const bridge::Track back = trackDBToTrack(row);
  EXPECT_EQ(back.id(), "p::t");
  EXPECT_EQ(back.thumbnail(), track.thumbnail());
  EXPECT_EQ(back.artists()->size(), 1);
  EXPECT_EQ(back.artists()->front(), artist);
  EXPECT_EQ(back.album()->year(), 1999u);
  EXPECT_EQ(back.album()->subtitle(), std::nullopt);  // not stored
  EXPECT_EQ(back.durationMs(), 215000u);
  // Both were set on the input track, so their absence shows that the round trip drops them.
  EXPECT_FALSE(back.url() || back.lyrics());
}

TEST(MediaItemMapper, MissingStoredValuesTakeTheirDefaults) {
  TrackDB bare;
  bare.mediaId = "p::1";
  const bridge::Track t = trackDBToTrack(bare);
  // A row without a thumbnail gives the empty square artwork, so callers still get an artwork
  // value.
  EXPECT_EQ(t.thumbnail(), artwork());
  EXPECT_TRUE(t.artists()->isEmpty());
  EXPECT_FALSE(t.album() || t.durationMs());

  const bridge::ArtistSummary nameless = artistSummaryDBToArtistSummary(ArtistSummaryDB{});
  EXPECT_EQ(nameless.id(), "");
  EXPECT_EQ(nameless.name(), "Unknown");

  struct Case {
    std::optional<QString> stored;
    quint32 year;
  };
  // Text that is not a whole, non-negative number gives 0: "-5" must not wrap round to a huge
  // unsigned year, and "19.5" is not cut down to 19.
  for (const Case& c : {Case{"2001", 2001}, Case{std::nullopt, 0}, Case{"soon", 0}, Case{"-5", 0},
                        Case{"19.5", 0}}) {
    AlbumSummaryDB album;
    album.year = c.stored;
    EXPECT_EQ(albumSummaryDBToAlbumSummary(album).year(), c.year);
  }
}

TEST(MediaItemMapper, OnlinePlaylistOwnersAreTheJoinedArtistNames) {
  RemotePlaylistSummaryDB row;
  row.name = "Mix";
  EXPECT_EQ(playlistSummaryDBToPlaylistSummary(row).owner(), std::nullopt);
  EXPECT_EQ(playlistSummaryDBToPlaylistSummary(row).thumbnail(), artwork());
  // An empty list has to behave like a missing one: no owner at all, not an owner with an empty
  // name.
  row.artists = QList<ArtistSummaryDB>{};
  EXPECT_EQ(playlistSummaryDBToPlaylistSummary(row).owner(), std::nullopt);
  ArtistSummaryDB a, b;
  a.name = "A";
  b.name = "B";
  row.artists = QList<ArtistSummaryDB>{a, b};
  EXPECT_EQ(playlistSummaryDBToPlaylistSummary(row).owner(), "A, B");
}

TEST(CollectionMapper, DisplayNamesComeFromTheSavedSummary) {
  auto named = [](PlaylistTypeDB type, std::optional<QString> summaryName) {
    // The stored name is the same in every case, so getting "p::stored" back means the summary was
    // not used.
    PlaylistDB row("p::stored", {.type = type});
    if (type == PlaylistTypeDB::album) {
      AlbumSummaryDB album;
      album.name = summaryName.value_or("");
      row.album = album;
    } else if (type == PlaylistTypeDB::artist) {
      ArtistSummaryDB artist;
      artist.name = summaryName;
      row.artists = QList<ArtistSummaryDB>{artist};
    } else if (type == PlaylistTypeDB::remotePlaylist) {
      RemotePlaylistSummaryDB remote;
      remote.name = summaryName.value_or("");
      row.remotePlaylist = remote;
    }
    return playlistDBDisplayName(row);
  };
  EXPECT_EQ(named(PlaylistTypeDB::userPlaylist, "ignored"), "p::stored");
  EXPECT_EQ(named(PlaylistTypeDB::album, "  Blue  "), "Blue");
  // The name is blank once trimmed, so it counts as missing and the stored name is used.
  EXPECT_EQ(named(PlaylistTypeDB::album, "   "), "p::stored");
  EXPECT_EQ(named(PlaylistTypeDB::artist, " Nina "), "Nina");
  EXPECT_EQ(named(PlaylistTypeDB::artist, std::nullopt), "p::stored");
  EXPECT_EQ(named(PlaylistTypeDB::remotePlaylist, "Mix"), "Mix");
  // With the list present but empty there is no first artist to read, and the stored name has to
  // serve.
  PlaylistDB empty("p::x", {.artists = QList<ArtistSummaryDB>{}, .type = PlaylistTypeDB::artist});
  EXPECT_EQ(playlistDBDisplayName(empty), "p::x");
}

}  // namespace
}  // namespace corvane::app::db
