/*
 * Checks that playlists behave as values: a copy with other tracks keeps its name, type and
 * header, and equality follows content with hashes to match. The optional header parts travel in
 * PlaylistParams, and most of the cases turn on whether such a part is missing or merely empty.
 */
#include "app/core/models/playlist.h"

#include <gtest/gtest.h>

#include "tests/app/models/model_test_support.h"

namespace corvane::app {
namespace {

using testing::artist;
using testing::artwork;
using testing::track;

// Fills the optional header parts so that a copy which loses one no longer compares equal. The two
// dates differ, so swapping them would show as well.
PlaylistParams fullHeader() {
  return PlaylistParams{
      .thumbnail = artwork("https://x/c.jpg"),
      .subtitle = "sub",
      .description = "desc",
      .artists = QList<bridge::ArtistSummary>{artist("A")},
      .album = bridge::AlbumSummary("p::al", "Album", {}, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt),
      .remotePlaylist =
          bridge::PlaylistSummary("p::pl", "Remote", "owner", artwork(), std::nullopt),
      .createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC),
      .updatedAt = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC),
  };
}

TEST(Playlist, CopyWithReplacesOnlyTheTracks) {
  // One header for both: bridged records compare their own lists by identity.
  const PlaylistParams header = fullHeader();
  const Playlist source({track("p::1")}, "Mix", PlaylistType::album, header);
  const QList<bridge::Track> tracks{track("p::2"), track("p::3")};
  const Playlist copy = source.copyWith(tracks);
  EXPECT_EQ(copy.tracks(), tracks);
  // Comparing with a playlist built directly from the same parts covers the whole header at once.
  // The inequality below makes sure that the tracks count in the comparison too.
  EXPECT_EQ(copy, Playlist(tracks, "Mix", PlaylistType::album, header));
  EXPECT_EQ(copy.createdAt(), source.createdAt());
  EXPECT_EQ(copy.remotePlaylist(), source.remotePlaylist());
  EXPECT_NE(copy, source);
}

TEST(Playlist, EqualityTreatsOnlyMissingTextsAsEmpty) {
  // Both tracks are built once and reused in each playlist, so a difference can come only from the
  // property under test.
  const auto a = track("p::a");
  const auto b = track("p::b");
  const Playlist base({a, b}, "L", PlaylistType::userPlaylist);

  const Playlist emptyTexts({a, b}, "L", PlaylistType::userPlaylist,
                            {.subtitle = "", .description = ""});
  EXPECT_EQ(base, emptyTexts);
  // Equal playlists must have equal hashes, so the hash has to treat a missing text and an empty
  // one alike, just as equality does.
  EXPECT_EQ(base.hashCode(), emptyTexts.hashCode());

  struct Case {
    const char* what;
    Playlist other;
  };
  // Each row changes one thing against the base. A missing text equals "", but that leniency ends
  // there: an empty artists list, a default artwork and a date at the epoch all differ from none
  // at all, and a single space is not trimmed away.
  const Case differing[] = {
      {"track order", Playlist({b, a}, "L", PlaylistType::userPlaylist)},
      {"empty artists list", Playlist({a, b}, "L", PlaylistType::userPlaylist,
                                      {.artists = QList<bridge::ArtistSummary>{}})},
      {"name", Playlist({a, b}, "l", PlaylistType::userPlaylist)},
      {"type", Playlist({a, b}, "L", PlaylistType::artist)},
      {"subtitle", Playlist({a, b}, "L", PlaylistType::userPlaylist, {.subtitle = " "})},
      {"thumbnail", Playlist({a, b}, "L", PlaylistType::userPlaylist, {.thumbnail = artwork()})},
      {"date", Playlist({a, b}, "L", PlaylistType::userPlaylist,
                        {.updatedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)})},
  };
  for (const auto& c : differing) EXPECT_NE(base, c.other) << c.what;
}

TEST(Playlist, EqualHeadersCompareTheirListsElementByElement) {
  // The two artist lists are built separately with the same content, so a comparison by identity
  // would fail here, and so would a hash taken from the list's address.
  const Playlist one({}, "A", PlaylistType::artist,
                     {.artists = QList<bridge::ArtistSummary>{artist("X", "p::x")}});
  const Playlist two({}, "A", PlaylistType::artist,
                     {.artists = QList<bridge::ArtistSummary>{artist("X", "p::x")}});
  EXPECT_EQ(one, two);
  EXPECT_EQ(qHash(one), qHash(two));
  EXPECT_EQ(toString(PlaylistType::remotePlaylist), "PlaylistType.remotePlaylist");
}

}  // namespace
}  // namespace corvane::app
