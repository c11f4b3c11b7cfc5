/*
 * Checks how time-tagged lyric text becomes a list of lines sorted by start, how a Lyrics object
 * takes over or replaces such a list, and how a plugin's result is turned into a Lyrics object.
 * Plugin lines are expected both as tagged text and as parsed lines, so the two forms must agree.
 * The last tests cover the arithmetic that finds the current line for a position and the position
 * to seek to for a line.
 */
#include "app/core/models/lyrics_models.h"

#include <gtest/gtest.h>

#include "app/utils/lyrics_timing.h"
#include "tests/app/models/model_test_support.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

QList<ParsedLyric> parse(const QString& synced) { return ParsedLyrics("", synced).lyrics(); }

TEST(ParsedLyrics, ReadsEveryTimeTagOfALine) {
  struct Case {
    QString synced;
    QList<ParsedLyric> lines;
  };
  // Fraction digits count by place, so .5 is 500 ms and .050 is 50 ms. A line with several tags
  // gives one entry per tag, each with the text after the last tag, which is why "Hello"
  // disappears in the World row. Seconds need two digits below 60. 153722867280912 minutes still
  // fits a signed 64-bit count of milliseconds but not of microseconds, so that line is dropped
  // instead of wrapping round.
  const Case cases[] = {
      {"[00:12.34]Hello", {{"Hello", 12340ms}}},
      {"[1:02]Hi", {{"Hi", 62s}}},
      {"[00:05.5]x", {{"x", 5500ms}}},
      {"[00:05.050]x", {{"x", 5050ms}}},
      {"[00:10.00][00:20.00] Chorus \r", {{"Chorus", 10s}, {"Chorus", 20s}}},
      {"[00:01.00]Hello [00:05.00]World", {{"World", 1s}, {"World", 5s}}},
      {"[00:10.00]", {{"", 10s}}},
      {"[00:60.00]x\n[00:7.00]x\n[ar:Artist]\nplain line", {}},
      {"[99999999999999999999:00]too far\n[153722867280912:00]past the clock", {}},
      {"[00:09.00]c\n[00:01.00]a\n[00:05.00]b", {{"a", 1s}, {"b", 5s}, {"c", 9s}}},
      // The times of the words inside a word-timed line are timing, not text.
      {"[00:01.00]<00:01.00>First <00:02.25>words", {{"First words", 1s}}},
      {"[00:03.00] <00:03.00> Hel<00:03.4>lo <00:04.00> there <00:05.000>",
       {{"Hello there", 3s}}},
      {"[00:06.00]<00:06.00>", {{"", 6s}}},
      {"[00:07.00]a <b> c <1:2>", {{"a <b> c <1:2>", 7s}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.synced), c.lines) << c.synced.toStdString();
}

TEST(Lyrics, TheConstructorParsesAGivenSyncedText) {
  // The stale list differs from the synced text in both words and time, so the assertions show
  // which of the two the constructor used. The synced text wins, and the duration is handed on to
  // the new list.
  const ParsedLyrics stale("9", "[00:01.00]old");
  const Lyrics withText(
      "Artist", "src", "plain", LyricsProvider::plugin, "Title",
      {.duration = "215", .lyricsSynced = "[00:02.00]new", .parsedLyrics = stale});
  ASSERT_TRUE(withText.parsedLyrics());
  EXPECT_EQ(withText.parsedLyrics()->lyrics(), (QList<ParsedLyric>{{"new", 2s}}));
  EXPECT_EQ(withText.parsedLyrics()->duration(), "215");

  // With no synced text there is nothing to parse, so the list passed in is kept as it is.
  const Lyrics without("Artist", "src", "plain", LyricsProvider::none, "Title",
                       {.parsedLyrics = stale});
  EXPECT_EQ(without.parsedLyrics(), stale);

  const Lyrics moved = withText.copyWith("p::new");
  EXPECT_EQ(moved.mediaID(), "p::new");
  EXPECT_EQ(moved.offset(), std::nullopt);
  EXPECT_EQ(moved.parsedLyrics(), withText.parsedLyrics());
  // An offset given to copyWith is stored, and a later copyWith without one keeps it instead of
  // resetting it to nullopt.
  EXPECT_EQ(moved.copyWith("p::new", 300).offset(), 300);
  EXPECT_EQ(moved.copyWith("p::new", 300).copyWith("p::x").offset(), 300);

  // The lyrics appear only as a length, here 5 for "plain", and absent values are written as null.
  EXPECT_EQ(without.toString(),
            "Lyrics{artist: Artist, title: Title, album: null, lyrics: 5 characters, duration: "
            "null, url: null, id: src, mediaID: null provider: LyricsProvider.none, offset: null}");
}

// Tokens left out and an empty token list are different inputs here: the first stays nullopt, the
// second becomes a shared list with no elements.
bridge::LyricsLine line(quint32 startMs, const QString& content,
                        std::optional<QList<bridge::LyricsToken>> tokens = std::nullopt) {
  std::optional<bridge::SharedList<bridge::LyricsToken>> shared;
  if (tokens) shared = bridge::SharedList<bridge::LyricsToken>(*tokens);
  return bridge::LyricsLine(startMs, std::nullopt, content, shared);
}

bridge::PluginLyrics pluginResult(std::optional<QString> plain, std::optional<QString> lrc,
                                  std::optional<QList<bridge::LyricsLine>> lines) {
  std::optional<bridge::SharedList<bridge::LyricsLine>> shared;
  if (lines) shared = bridge::SharedList<bridge::LyricsLine>(*lines);
  return bridge::PluginLyrics(plain, lrc, shared, false, bridge::LyricsSyncType::line);
}

TEST(PluginLyricsToLyrics, BuildsTextsFromTheTimedLines) {
  // The blank plain text counts as missing, so both texts are built from the lines. Tokens replace
  // a line's content ("to" and "ken" give "token"), but an empty token list leaves "hour" in
  // place. 1010 ms is written as 01.01, and 3600000 ms as 60:00.00 because minutes run on past an
  // hour. The duration of 1999 ms is cut to "1" whole second.
  const auto result =
      pluginResult("  ", std::nullopt,
                   QList<bridge::LyricsLine>{
                       line(0, "first"),
                       line(1010, "ignored", QList<bridge::LyricsToken>{{0, "to"}, {5, "ken"}}),
                       line(3600000, "hour", QList<bridge::LyricsToken>{})});
  const Lyrics lyrics = pluginLyricsToLyrics(result, "Album", "Artist", 1999, "p::t", "Title");
  EXPECT_EQ(lyrics.lyricsPlain(), "first\ntoken\nhour");
  EXPECT_EQ(lyrics.lyricsSynced(), "[00:00.00] first\n[00:01.01] token\n[60:00.00] hour");
  EXPECT_EQ(lyrics.duration(), "1");
  EXPECT_EQ(lyrics.id(), "p::t");
  EXPECT_EQ(lyrics.mediaID(), "p::t");
  EXPECT_EQ(lyrics.album(), "Album");
  EXPECT_EQ(lyrics.provider(), LyricsProvider::plugin);
  ASSERT_TRUE(lyrics.parsedLyrics());
  EXPECT_EQ(lyrics.parsedLyrics()->lyrics().size(), 3);
  EXPECT_EQ(lyrics.parsedLyrics()->lyrics().last().start, 3600s);
}

TEST(PluginLyricsToLyrics, KeepsThePluginsOwnTexts) {
  // Texts supplied by the plugin are trimmed and take precedence, so the timed line at 1000 ms
  // must not show up in either of them.
  const auto own =
      pluginResult(" plain ", " [00:03.00]own \n", QList<bridge::LyricsLine>{line(1000, "line")});
  const Lyrics kept = pluginLyricsToLyrics(own, std::nullopt, "A", std::nullopt, "p::1", "T");
  EXPECT_EQ(kept.lyricsPlain(), "plain");
  EXPECT_EQ(kept.lyricsSynced(), "[00:03.00]own");
  EXPECT_EQ(kept.duration(), std::nullopt);

  // A duration of zero is a value and gives "0", while the missing one above stays nullopt.
  const Lyrics empty = pluginLyricsToLyrics(pluginResult("", std::nullopt, std::nullopt),
                                            std::nullopt, "A", 0, "p::1", "T");
  EXPECT_EQ(empty.lyricsPlain(), "");
  EXPECT_EQ(empty.lyricsSynced(), std::nullopt);
  EXPECT_EQ(empty.parsedLyrics(), std::nullopt);
  EXPECT_EQ(empty.duration(), "0");
}

TEST(LyricsTiming, FindsTheLastStartedLine) {
  // Two lines share the start 5s so that the tie is covered: the later one, index 2, is expected.
  // 4999999us lies one microsecond before them and still belongs to index 0. Before the first
  // start, or with no lines, the result is -1.
  const QList<ParsedLyric> lines{{"a", 1s}, {"b", 5s}, {"c", 5s}, {"d", 9s}};
  const std::pair<microseconds, qsizetype> cases[] = {{500ms, -1}, {1s, 0}, {4999999us, 0},
                                                      {5s, 2},     {6s, 2}, {20s, 3}};
  for (const auto& [position, index] : cases) {
    EXPECT_EQ(lyricIndexAt(lines, position), index) << position.count();
  }
  EXPECT_EQ(lyricIndexAt({}, 10s), -1);
}

TEST(LyricsTiming, SeekTargetsStayWithinTheTrack) {
  // The offset is subtracted from the line's start and the result is clamped: 2s - 3s would be -1s
  // and becomes 0s, and 200s is held to the 180s track. A duration of zero sets no upper limit,
  // and a negative offset moves the target later, from 10s to 10.5s.
  EXPECT_EQ(lyricSeekPosition(2s, 3s, 180s), 0s);
  EXPECT_EQ(lyricSeekPosition(200s, 0s, 180s), 180s);
  EXPECT_EQ(lyricSeekPosition(200s, 0s, 0s), 200s);
  EXPECT_EQ(lyricSeekPosition(10s, -500ms, 180s), 10500ms);
}

}  // namespace
}  // namespace corvane::app
