/*
 * Checks how a lyrics lookup is prepared and how LyricsCubit carries it out. Titles and artist
 * names are first reduced by pure functions, tested here with tables. The cubit then looks in the
 * database; with nothing stored and no plug-in available the lookup ends in the noPlugin state.
 * Storing or deleting lyrics changes what is shown only if they belong to the track on display.
 */
#include <gtest/gtest.h>

#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/services/db/dao/lyrics_dao.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::blocs {
namespace {

using db::testing::makeTrack;
using player::testing::await;
using player::testing::LogCapture;

TEST(LyricsTitles, TitlesAndArtistsAreCleanedForTheLookup) {
  struct Case {
    std::optional<QString> album;
    QStringList artists;
    QString title;
    QString clean;
  };
  // Album, year and artist are cut off together with their separators, unless nothing would be
  // left: "1999" stays, and so does "Band" although it equals the artist. The last title consists
  // of separators and merely loses its outer spaces.
  const Case cases[] = {
      {"Blue Album", {}, "Song Name, Blue Album, 2019", "Song Name"},
      {std::nullopt, {"Band"}, "Song Name - Band", "Song Name"},
      {std::nullopt, {}, "Song,   1999", "Song"},
      {std::nullopt, {}, "1999", "1999"},
      {std::nullopt, {"Band"}, "  Band ", "Band"},
      {std::nullopt, {"Band"}, "Rock   | Band", "Rock"},
      {std::nullopt, {}, " , - ", ", -"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LyricsCubit::sanitizeTitle(c.album, c.artists, c.title), c.clean)
        << c.title.toStdString();
  // The guest is cut from the first name and its double space collapsed. "ft. Only" has nothing in
  // front of the marker, so the entry disappears.
  EXPECT_EQ(LyricsCubit::sanitizeArtistNames({"Main  Act feat. Guest", "ft. Only", "Solo"}),
            (QStringList{"Main Act", "Solo"}));
  EXPECT_EQ(LyricsCubit::splitArtistNames("A & B, C feat D and E / F;G"),
            (QStringList{"A", "B", "C", "D", "E", "F", "G"}));
}

class LyricsCubitTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    player::testing::app();
    DaoTest::SetUp();
  }
  // The id goes in twice, as the lyrics' own id and as mediaID in the parameters.
  app::Lyrics lyricsFor(const QString& mediaId) {
    app::LyricsParams params;
    params.mediaID = mediaId;
    return app::Lyrics("Artist", mediaId, "la la", app::LyricsProvider::plugin, "Song", params);
  }
};

TEST_F(LyricsCubitTest, StoredLyricsAreShownWithoutAskingAPlugin) {
  await(db::LyricsDAO(db).putLyrics(lyricsFor("p::a")));
  LyricsCubit cubit(nullptr, db, nullptr);
  LogCapture log;
  await(cubit.getLyrics(makeTrack("p::a", "Song")));
  EXPECT_EQ(cubit.state().kind, LyricsStateKind::loaded);
  EXPECT_EQ(cubit.state().lyrics.lyricsPlain(), "la la");
  EXPECT_TRUE(log.contains("LyricsCubit: Lyrics loaded for ID: p::a [Offline]"));
  // The same track again: no second lookup.
  const int counter = cubit.requestCounter();
  // The counter moves with each lookup, so an unchanged value shows that the call returned early
  // for the track already loaded.
  await(cubit.getLyrics(makeTrack("p::a", "Song")));
  EXPECT_EQ(cubit.requestCounter(), counter);
  cubit.close();
}

TEST_F(LyricsCubitTest, WithoutLyricsPluginsTheLookupEndsAtOnce) {
  LyricsCubit cubit(nullptr, db, nullptr);
  std::vector<LyricsStateKind> kinds;
  auto sub = cubit.listen([&](const LyricsState& s) { kinds.push_back(s.kind); });
  await(cubit.getLyrics(makeTrack("p::b", "Other")));
  // The leading initial is the current state, which a new listener receives straight away.
  EXPECT_EQ(kinds, (std::vector<LyricsStateKind>{LyricsStateKind::initial, LyricsStateKind::loading,
                                                 LyricsStateKind::noPlugin}));
  EXPECT_EQ(cubit.state().lyrics.title(), "Error");
  EXPECT_EQ(cubit.state().track.id(), "p::b");
  cubit.close();
}

TEST_F(LyricsCubitTest, StoringAndDeletingFollowTheShownTrack) {
  LyricsCubit cubit(nullptr, db, nullptr);
  await(cubit.getLyrics(makeTrack("p::c", "Shown")));
  // Another track: stored, nothing shown.
  await(cubit.setLyricsToDB(lyricsFor("x"), "p::other", 250));
  EXPECT_EQ(cubit.state().kind, LyricsStateKind::noPlugin);
  EXPECT_EQ(await(db::LyricsDAO(db).getLyrics("p::other"))->offset(), 250);

  // The id argument decides, not the "x" inside the lyrics: they are shown and filed as p::c.
  await(cubit.setLyricsToDB(lyricsFor("x"), "p::c"));
  EXPECT_EQ(cubit.state().kind, LyricsStateKind::loaded);
  EXPECT_EQ(cubit.state().lyrics.mediaID(), "p::c");

  await(cubit.deleteLyricsFromDB(makeTrack("p::c", "Shown")));
  EXPECT_FALSE(await(db::LyricsDAO(db).getLyrics("p::c")));
  // The state follows the deletion through queued events, so these are run before it is checked.
  db::testing::drainEvents();
  EXPECT_EQ(cubit.state().kind, LyricsStateKind::noPlugin);
  cubit.close();
}

}  // namespace
}  // namespace corvane::app::blocs
