/*
 * Sends commands to loaded plug-ins and compares the native answers, with one test each for the
 * chart, lyrics, suggestion and import worlds. Each test wraps its commands through a small ask
 * function and unpacks the reply with answer_of() or error_of(). Some answers repeat the arguments
 * the plug-in received, which shows how they were passed in as well as how results come out.
 * Arguments such as "fail" and "empty" bring out errors and empty lists.
 */
#include <gtest/gtest.h>

#include "native/api/plugin/plugin_response.h"
#include "tests/native/adapters/plugin_fixtures.h"

namespace corvane::native::plugin {
namespace {

using namespace testing;
using R = PluginResponse;
using CP = ChartProviderCommand;
using LP = LyricsProviderCommand;
using SS = SearchSuggestionCommand;
using CI = ContentImporterCommand;

class PluginWorlds : public PluginFixtureTest {};

// Ids in chart answers are expected with the plug-in's id in front, as in charts-x::top50. An id
// that already has another prefix, other::hot, stays as it is, and an empty id stays empty instead
// of becoming a bare prefix.
TEST_F(PluginWorlds, ChartProviderFillsNativeRecordsAndScopesNonEmptyIds) {
  auto charts = load(PluginType::ChartProvider, "charts-x", "chart_provider");
  ASSERT_TRUE(charts);
  // Takes the variant by value, so a call can pass any of its command structs directly.
  auto ask = [&](CP c) { return charts->handle(PluginRequest::ChartProvider{std::move(c)}); };

  const auto list = answer_of<R::Charts>(ask(CP::GetCharts{})).value;
  const std::vector<ChartSummary> expected_charts = {
      {"charts-x::top50", "Top 50", "weekly",
       Artwork{"top50.jpg", "low.jpg", std::nullopt, ImageLayout::Square}},
      {"other::hot", "Hot", std::nullopt, std::nullopt},
      {"", "Nameless", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(list, expected_charts);

  const auto items = answer_of<R::ChartDetails>(ask(CP::GetChartDetails{"charts-x::top50"})).value;
  // The three entries are read by index below.
  ASSERT_EQ(items.size(), 3u);
  // A track entry: artists split from one text, an id-less album made from its title and a
  // square placeholder artwork.
  const ArtistSummary a{"", "A", std::nullopt, std::nullopt, std::nullopt};
  // Copies of a, so the artists differ in nothing but their names; the ids stay empty.
  ArtistSummary b = a, c = a;
  b.name = "B";
  c.name = "C";
  // Only the title is set. The other fields keep their defaults, which is what an album made from
  // a title must equal.
  AlbumSummary hits;
  hits.title = "Hits";
  const Track track{
      "charts-x::t1", "Song", {a, b, c},
      hits,           200000, Artwork{"", std::nullopt, std::nullopt, ImageLayout::Square},
      std::nullopt,   true,   std::nullopt};
  // The 0u is a number the plug-in gave and must not turn into a missing value on the way.
  EXPECT_EQ(items[0], (ChartItem{MediaItem::Track{track}, 1, Trend::NewEntry, std::nullopt, 0u,
                                 std::nullopt}));
  ArtistSummary x = a, y = a;
  x.name = "X";
  y.name = " Y ";  // names of an album entry are kept as given
  const AlbumSummary album{
      "charts-x::al1", "Album",
      {x, y},          Artwork{"al.jpg", "low.jpg", std::nullopt, ImageLayout::Square},
      std::nullopt,    1999,
      std::nullopt};
  EXPECT_EQ(items[1],
            (ChartItem{MediaItem::Album{album}, 2, Trend::ReEntry, 3u, std::nullopt, 12u}));
  // The artist entry is named after the id the plug-in got: passed on unchanged.
  EXPECT_EQ(items[2], (ChartItem{MediaItem::Artist{{"x::ar1", "charts-x::top50", std::nullopt,
                                                    std::nullopt, std::nullopt}},
                                 3, Trend::Unknown, std::nullopt, std::nullopt, std::nullopt}));

  // An empty chart is a proper answer, not an error.
  EXPECT_TRUE(answer_of<R::ChartDetails>(ask(CP::GetChartDetails{"empty"})).value.empty());
  // The plug-in's own error text arrives unchanged behind the prefix.
  EXPECT_EQ(error_of(ask(CP::GetChartDetails{"fail"})), "WASM execution error: rate limited");
}

// Ids and texts come back here without the plug-in's id "lyr" in front, unlike those of charts.
TEST_F(PluginWorlds, LyricsProviderLowersMetadataAndLiftsLyricsAsGiven) {
  auto lyrics = load(PluginType::LyricsProvider, "lyr", "lyrics_provider");
  ASSERT_TRUE(lyrics);
  auto ask = [&](LP c) { return lyrics->handle(PluginRequest::LyricsProvider{std::move(c)}); };

  // The plain text of the answer spells out the metadata as title, artist, album and duration,
  // with a hyphen for a missing value. Without album and duration it reads "T|A|-|-"; the later
  // call with both gives "T|A|Album|215000".
  const auto found =
      answer_of<R::LyricsResult>(ask(LP::GetLyrics{{"T", "A", std::nullopt, std::nullopt}})).value;
  ASSERT_TRUE(found);
  // The second line has no token list and the third has an empty one. Lifting must keep the two
  // apart.
  const PluginLyrics expected{
      "T|A|-|-", "[00:01.00]la la",
      std::vector<LyricsLine>{
          {1000, 500u, "la la", std::vector<LyricsToken>{{0, "la"}, {250, "la"}}},
          {2000, std::nullopt, "no tokens", std::nullopt},
          {3000, std::nullopt, "empty tokens", std::vector<LyricsToken>{}}},
      false, LyricsSyncType::Syllable};
  EXPECT_EQ(found->first, expected);
  EXPECT_EQ(found->second, (LyricsMetadata{"fixture", std::nullopt, "en", std::nullopt, true}));

  EXPECT_EQ(answer_of<R::LyricsResult>(ask(LP::GetLyrics{{"T", "A", "Album", 215000}}))
                .value->first.plain,
            "T|A|Album|215000");
  // Finding no lyrics is an answer with an empty value, while the failure on the next line is an
  // error.
  EXPECT_FALSE(answer_of<R::LyricsResult>(ask(LP::GetLyrics{{"none", "A", {}, {}}})).value);
  EXPECT_EQ(error_of(ask(LP::GetLyrics{{"fail", "A", {}, {}}})), "WASM execution error: not found");

  const auto matches = answer_of<R::LyricsSearchResults>(ask(LP::Search{"hello"})).value;
  // The match m1 keeps its bare id, and src::m2 keeps the prefix it came with.
  const std::vector<LyricsMatch> expected_matches = {
      {"m1", "hello", "Artist", std::nullopt, std::nullopt, LyricsSyncType::Line},
      {"src::m2", "Second", "Other", "Album", 180000, LyricsSyncType::None}};
  EXPECT_EQ(matches, expected_matches);
  EXPECT_TRUE(answer_of<R::LyricsSearchResults>(ask(LP::Search{"empty"})).value.empty());

  // The id with its prefix is sent as it stands, and the plain text shows that it arrived whole.
  const auto by_id = answer_of<R::LyricsById>(ask(LP::GetLyricsById{"src::m2"}));
  EXPECT_EQ(by_id.lyrics,
            (PluginLyrics{"src::m2", std::nullopt, std::nullopt, true, LyricsSyncType::None}));
  EXPECT_TRUE(by_id.metadata.is_verified);
}

TEST_F(PluginWorlds, SearchSuggestionsSendTheRequestAndKeepTheOrder) {
  auto suggestions = load(PluginType::SearchSuggestionProvider, "sug", "search_suggestions");
  ASSERT_TRUE(suggestions);
  auto ask = [&](SS c) {
    return suggestions->handle(PluginRequest::SearchSuggestionProvider{std::move(c)});
  };

  // The first suggestion repeats the request: the query, the limit, and whether entities were
  // asked for as 0 or 1. The rest of the list is fixed.
  const auto list =
      answer_of<R::Suggestions>(ask(SS::GetSuggestions{"abc", std::nullopt, false})).value;
  // Queries and entities alternate, with a query at both ends, so a conversion that grouped them
  // by kind would fail.
  const std::vector<Suggestion> expected = {
      Suggestion::Query{"abc|limit=none|entities=0|allowed=none"},
      Suggestion::Entity{{"e1", "Jazz", std::nullopt, EntityType::Genre, std::nullopt}},
      Suggestion::Entity{{"e2", "Artist", "artist", EntityType::Artist,
                          SuggestionArtwork{"e2.jpg", "e2-low.jpg"}}},
      Suggestion::Query{"second"},
  };
  EXPECT_EQ(list, expected);

  // A limit of 0 must arrive as 0 and not as none, and the spaces around a query must survive. The
  // default suggestions take no query, so their echo starts with "default".
  const std::pair<SS, std::string> echoes[] = {
      {SS::GetSuggestions{" a b ", 10, true}, " a b |limit=10|entities=1|allowed=none"},
      {SS::GetSuggestions{"", 0, false}, "|limit=0|entities=0|allowed=none"},
      {SS::GetDefaultSuggestions{10, false}, "default|limit=10|entities=0|allowed=none"},
      {SS::GetDefaultSuggestions{std::nullopt, true}, "default|limit=none|entities=1|allowed=none"},
  };
  for (const auto& [command, echo] : echoes) {
    const auto answer = answer_of<R::Suggestions>(ask(command)).value;
    // The first element is read next, which an empty answer does not have.
    ASSERT_FALSE(answer.empty());
    // Wrapped in Suggestion so that both sides have the same type.
    EXPECT_EQ(answer[0], Suggestion(Suggestion::Query{echo}));
  }
  EXPECT_EQ(error_of(ask(SS::GetSuggestions{"fail", {}, false})),
            "WASM execution error: suggestions unavailable");
}

// Imported ids and urls are kept as given too: src-1 does not get "imp" in front.
TEST_F(PluginWorlds, ContentImporterAnswersBareBoolAndImportsTracksAsGiven) {
  auto importer = load(PluginType::ContentImporter, "imp", "content_importer");
  ASSERT_TRUE(importer);
  auto ask = [&](CI c) { return importer->handle(PluginRequest::ContentImporter{std::move(c)}); };

  EXPECT_TRUE(answer_of<R::CanHandle>(ask(CI::CanHandleUrl{"https://import.test/p/1"})).value);
  EXPECT_FALSE(answer_of<R::CanHandle>(ask(CI::CanHandleUrl{"https://elsewhere.test/"})).value);

  // The collection's first field equals the url that was asked for, and its kind differs between
  // the two urls: Album for /album/1, Playlist for /p/1.
  EXPECT_EQ(
      answer_of<R::CollectionInfo>(ask(CI::GetCollectionInfo{"https://import.test/album/1"})).value,
      (ImportCollectionSummary{"https://import.test/album/1", ImportCollectionType::Album,
                               "imported", std::nullopt, "cover.jpg", 2u}));
  EXPECT_EQ(answer_of<R::CollectionInfo>(ask(CI::GetCollectionInfo{"https://import.test/p/1"}))
                .value.kind,
            ImportCollectionType::Playlist);
  EXPECT_EQ(error_of(ask(CI::GetCollectionInfo{"fail"})), "WASM execution error: private playlist");

  const auto tracks = answer_of<R::ImportTracks>(ask(CI::GetTracks{"x"})).value;
  // Bare has no optional values and no artists, which is allowed, and its explicit flag is a plain
  // false. Full sets every field, so a value that got lost or swapped on the way would show.
  const std::vector<ImportTrackItem> expected = {
      {"Bare", {}, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
      {"Full", {"A", "B"}, "t.jpg", "Album", 123456, true, "https://import.test/t/1", "src-1"},
  };
  EXPECT_EQ(tracks, expected);
  EXPECT_TRUE(answer_of<R::ImportTracks>(ask(CI::GetTracks{"empty"})).value.empty());
}

}  // namespace
}  // namespace corvane::native::plugin
