/*
 * Pins the matching functions to fixed results, from text clean-up through edit measures to whole
 * track scores. Most tests walk a table of inputs and expected values in one loop, so a new case
 * is a new row. Values recur between levels: 200000 against 203000 gives 0.925 as a duration score
 * and enters the first track score as 0.08 * 0.925. A changed weight or rounding rule can
 * therefore break several tables at once.
 */
#include "native/api/matching/matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::native::matching {
namespace {

// Both strings are UTF-8 bytes that end at the first NUL, so a row cannot carry an embedded zero
// byte.
struct TextCase {
  const char* input;
  const char* expected;
};

TEST(Normalize, Table) {
  // Some literals are split because a hex escape takes in each hex digit that follows it: joined
  // up, the E after 9F would become part of the escape instead of a letter. The rows also show
  // that an ampersand turns into a separate word even without blanks around it, while slash,
  // underscore and hyphen act as blanks.
  const TextCase cases[] = {
      {"  Rock & Roll!! ", "rock and roll"},
      {"   ", ""},
      {"", ""},
      {"AC/DC", "ac dc"},
      {"snake_case-name", "snake case name"},
      {"Tom&Jerry", "tom and jerry"},
      // Capital sigma is mapped on its own, never to the final form.
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
      // Full mappings that grow: capital I with dot above becomes i and a combining dot.
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"STRA\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e"},
      // Byte-order mark and ideographic space collapse; U+0085 inside the text stays.
      {"\xEF\xBB\xBFHello\xE3\x80\x80\xE3\x80\x80World\xEF\xBB\xBF", "hello world"},
      {"a\xC2\x85"
       "b",
       "a\xC2\x85"
       "b"},
      {"\xC2\x85"
       "a\xC2\x85",
       "a"},
      {"tabs\t\tand\nlines", "tabs and lines"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_text(c.input), c.expected) << c.input;
}

TEST(SimplifyTitle, Table) {
  // A round-bracket group goes only when it closes on the same line, and it ends at the first
  // closing bracket: "One (two (three) four)" loses "(two (three)" and keeps "four". Square
  // brackets do not remove their content, so 2011 survives in the first row. Marker words match
  // whole words, which is why "Featherweight" is untouched by the "feat" rule.
  const TextCase cases[] = {
      {"Song (Live) [Remastered 2011] - Radio Edit feat. X", "song 2011 radio"},
      {"Song (unclosed", "song unclosed"},
      {"ft. Someone", ""},
      {"  ", ""},
      {"Title (a\nb) x", "title a b x"},
      {"a(b)c(d", "a c d"},
      {"One (two (three) four)", "one four"},
      {"The Mixtape (Deluxe Edition) - Remix", "the mixtape"},
      {"Featherweight Single Version", "featherweight"},
      {"Love & War featuring Y", "love war"},
      {"Song FT Somebody", "song"},
  };
  for (const auto& c : cases) EXPECT_EQ(simplify_title(c.input), c.expected) << c.input;
}

TEST(EditMeasures, LongestCommonSubsequenceAgreesAcrossBothMethods) {
  // Up to 64 units the bit-parallel method runs, beyond it the row programme.
  const std::u16string short_a = u"kitten", short_b = u"sitting";
  // The common subsequence is i, t, t, n.
  EXPECT_EQ(detail::lcs_length(short_a, short_b), 4u);
  // The strings have 73 and 74 units, so both lie beyond the 64-unit limit. They share the 70 x
  // and then "ab", which makes 72, and swapping the arguments must not change that.
  const std::u16string long_a = std::u16string(70, u'x') + u"abc";
  const std::u16string long_b = u"y" + std::u16string(70, u'x') + u"abd";
  EXPECT_EQ(detail::lcs_length(long_a, long_b), 72u);
  EXPECT_EQ(detail::lcs_length(long_b, long_a), 72u);
  // Units above 127 go through the small list of masks.
  std::u16string mixed_a = std::u16string(30, u'\u00e9');
  // The two blocks stand in opposite order in the two strings, so a common subsequence can use the
  // 30 accented letters or the 40 plain ones, but not both. The longer block gives 40.
  std::u16string mixed_b;
  for (int i = 0; i < 20; ++i) mixed_a += u"ab", mixed_b += u"ab";
  mixed_b += std::u16string(30, u'\u00e9') + u"c";
  EXPECT_EQ(detail::lcs_length(mixed_a, mixed_b), 40u);
  // Tests the limit itself: one string has 64 units and the other 65.
  const std::u16string exactly64(64, u'q');
  EXPECT_EQ(detail::lcs_length(exactly64, exactly64 + u"q"), 64u);
  EXPECT_EQ(detail::lcs_length(u"", u"abc"), 0u);
}

TEST(EditMeasures, PercentAndPartialPercent) {
  // Two empty strings score 0, not 100, although they are equal.
  EXPECT_EQ(detail::percent(u"", u""), 0);
  // Twice the common length over the summed lengths, rounded: 2 * 2 / 6 gives 67. The long pair
  // below gives 2 * 72 / 147, which rounds to 98.
  EXPECT_EQ(detail::percent(u"abc", u"abd"), 67);
  EXPECT_EQ(
      detail::percent(std::u16string(70, u'x') + u"abc", u"y" + std::u16string(70, u'x') + u"abd"),
      98);
  // The shorter string is compared with stretches of the longer one and the best result counts.
  // Here "abcd" occurs whole, so the extra text around it costs nothing.
  EXPECT_EQ(detail::partial_percent(u"abcd", u"xxabcyyabcdz"), 100);
  EXPECT_EQ(detail::partial_percent(u"ab", u"ba"), 50);
  EXPECT_EQ(detail::partial_percent(u"kitten", u"sitting"), 67);
  // The best stretch has 73 units, as many as the shorter string: 2 * 72 / 146 rounds to 99, one
  // more than the plain percentage for the same pair.
  EXPECT_EQ(detail::partial_percent(std::u16string(70, u'x') + u"abc",
                                    u"y" + std::u16string(70, u'x') + u"abd"),
            99);
}

TEST(TextSimilarity, Table) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  // Texts that are equal once normalized score exactly 1, and a side that normalizes to nothing
  // scores 0. The last row scores like "abc" against "abd": the capitals become small sigmas of
  // the ordinary form, so the final sigma on the other side is one differing letter in three.
  const Case cases[] = {
      {"Rock & Roll", "rock and roll!", 1.0},
      {"", "anything", 0.0},
      {"anything", "   ", 0.0},
      {"abc", "abd", 0.536},
      {"hello world", "world hello", 0.6975},
      {"Bohemian Rhapsody", "Bohemian Rhapsody - Remastered 2011", 0.7413333333333333},
      {"Yesterday", "Yesterday (Live)", 0.8013333333333332},
      {"Hey Jude", "Let It Be", 0.28600000000000003},
      {"\xC3\x9Cn\xC3\xAF"
       "c\xC3\xB6"
       "d\xC3\xA9",
       "Unicode", 0.344},
      // A character outside the BMP counts as two units.
      {"\xF0\x9F\x98\x80 smile", "smile", 0.7953333333333332},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", 0.536},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(text_similarity(c.a, c.b), c.expected, 1e-9) << c.a << " / " << c.b;
  }
}

TEST(DurationSimilarity, Table) {
  using D = std::optional<std::uint64_t>;
  struct Case {
    D a, b;
    double expected;
  };
  // A missing duration and a duration of 0 both give the neutral 0.35. A gap of 1500 still counts
  // as a full match, one of 3000 on 200000 costs 0.075, and an extreme gap falls to 0.
  const Case cases[] = {
      {std::nullopt, 200000, 0.35},  {200000, std::nullopt, 0.35}, {0, 200000, 0.35},
      {200000, 200000, 1.0},         {200000, 203000, 0.925},      {100000, 101500, 1.0},
      {10000, 30000, 0.04},          {300000, 400000, 0.04},       {1000, 100000000, 0.0},
      {60000, 64000, 0.275 + 0.275},
  };
  for (const auto& c : cases) EXPECT_NEAR(duration_similarity(c.a, c.b), c.expected, 1e-12);
}

TEST(ArtistSimilarity, Table) {
  using L = std::vector<std::string>;
  struct Case {
    L a, b;
    double expected;
  };
  // A list that is empty or holds only blank names scores 0. A single artist that differs just in
  // case and blanks gets 0.95, not 1.
  const Case cases[] = {
      {{}, {"A"}, 0.0},
      {{"A"}, {}, 0.0},
      {{" ", ""}, {"A"}, 0.0},
      {{"A"}, {"a "}, 0.95},
      {{"Daft Punk", "Pharrell Williams"}, {"Pharrell Williams", "Daft Punk"}, 0.8561249999999999},
      {{"Beyonce"}, {"Beyonc\xC3\xA9", "Jay-Z"}, 0.49829999999999997},
  };
  for (const auto& c : cases) EXPECT_NEAR(artist_similarity(c.a, c.b), c.expected, 1e-9);
}

// The defaults let a row leave out album and duration, which then count as absent rather than as
// empty or zero.
MatchTrack track(std::string title, std::vector<std::string> artists,
                 std::optional<std::string> album = std::nullopt,
                 std::optional<std::uint64_t> duration = std::nullopt) {
  return {std::move(title), std::move(artists), std::move(album), duration};
}

TEST(ScoreTracks, Table) {
  struct Case {
    const char* what;
    MatchTrack target;
    MatchTrack candidate;
    double expected;
  };
  // The labels explain how a score comes about, but the test compares the final number alone. In
  // the first row, title and artists agree despite case and order, so the differing albums are
  // ignored and just the duration term falls below its maximum.
  const Case cases[] = {
      {"equal titles and artists ignore albums and markers",
       track("Song (Live)", {"B", "A"}, "Live Album", 200000),
       track("song (live)", {"a", "b"}, "Other", 203000), 0.92 + 0.08 * 0.925},
      {"target marked live loses 0.08", track("Song (Live)", {"Artist"}, {}, 200000),
       track("Song", {"Artist"}, {}, 200000), 0.8379200000000001},
      {"candidate marked live and remix loses 0.08 in all", track("Song", {"Artist"}, {}, 200000),
       track("Song (Live) [Remix]", {"Artist"}, {}, 200000), 0.7827200000000001},
      {"the penalty stops at 0.25", track("Song live acoustic karaoke instrumental", {"A"}),
       track("Song", {"A"}), 0.33983333333333343},
      {"albums weigh in when both are present",
       track("Yesterday", {"The Beatles"}, "Help!", 125000),
       track("Yesterday - Remastered 2009", {"The Beatles"}, "Help! (Remastered)", 126000),
       0.7584533333333333},
      {"another artist", track("Yesterday", {"The Beatles"}, "Help!", 125000),
       track("Yesterday", {"Boyz II Men"}, "II", 185000), 0.5871580000000001},
  };
  for (const auto& c : cases) {
    const auto scores = score_tracks(c.target, {c.candidate});
    // Stops the test before the index below could read from an empty result.
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_NEAR(scores[0], c.expected, 1e-9) << c.what;
  }
}

TEST(ScoreTracks, OneScorePerCandidateInOrder) {
  const MatchTrack target = track("Yesterday", {"The Beatles"}, "Help!", 125000);
  EXPECT_TRUE(score_tracks(target, {}).empty());
  const std::vector<MatchTrack> candidates = {
      track("Yesterday", {"Boyz II Men"}, "II", 185000),
      track("Yesterday - Remastered 2009", {"The Beatles"}, "Help! (Remastered)", 126000),
      track("", {}),
  };
  // The first two scores equal those of the same pairs in the table above, so a candidate's score
  // does not depend on its neighbours in the list.
  const auto scores = score_tracks(target, candidates);
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_NEAR(scores[0], 0.5871580000000001, 1e-9);
  EXPECT_NEAR(scores[1], 0.7584533333333333, 1e-9);
  // A candidate without title or artists still gets an entry, which keeps scores and candidates
  // aligned by index. Its value is checked by range only.
  EXPECT_GE(scores[2], 0.0);
  EXPECT_LT(scores[2], 0.1);
}

TEST(IsStrongMatch, Table) {
  struct Case {
    MatchTrack a, b;
    bool expected;
  };
  // Missing or blank artists do not block a match, and one shared artist is enough when the other
  // list is longer. Two empty titles are equal yet do not match, so tracks without titles are not
  // taken for the same song.
  const Case cases[] = {
      {track("Song", {}), track("Song", {"Somebody Else"}), true},
      {track("Song", {"A"}), track("Song", {" "}), true},
      {track("Song (Live)", {"A"}), track("Song", {"A"}), true},  // simplified titles agree
      {track("Song", {"A"}), track("Song", {"B"}), false},
      {track("Song", {"A"}), track("Other", {"A"}), false},
      {track("", {}), track("", {}), false},
      {track("Song", {"Daft Punk"}), track("song", {"Daft Punk", "Pharrell"}), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_strong_match(c.a, c.b), c.expected) << c.a.title << " / " << c.b.title;
  }
}

}  // namespace
}  // namespace corvane::native::matching
