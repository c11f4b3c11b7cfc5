/*
 * Checks the reading of extended M3U text into a map that holds a playlist name, a "_meta" map for
 * the generator's tags and a list of track maps. Tags collect until a line that is not a tag, the
 * location, completes the track; a track without tags gets defaults. Durations are tested in two
 * stages, first as numbers in the track map and then as milliseconds through m3uDurationMs.
 * Malformed input must throw M3uFormatError.
 */
#include "app/services/m3u_processor.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include "tests/app/models/model_test_support.h"

namespace corvane::app {
namespace {

QVariantList items(const QString& text) {
  return parseM3UToJson(text).value("mediaItems").toList();
}

// The message is compared exactly. A text that parses is reported as a failure, and an exception
// of another type passes through to the test framework.
void expectFailure(const QString& text, const QString& message) {
  try {
    parseM3UToJson(text);
    ADD_FAILURE() << "parsed: " << text.toStdString();
  } catch (const M3uFormatError& e) {
    EXPECT_EQ(e.message(), message);
  }
}

TEST(M3uProcessor, ReadsTracksWithTheirTagsAndDefaults) {
  // The sample mixes several edge cases: a byte order mark before the header, both kinds of line
  // ending, a value that itself contains a colon, an unknown tag and a blank line. The album
  // "lost" comes before the first EXTINF and must not reach a track. The last EXTINF has no
  // location after it, so only two tracks result.
  const QString text = QChar(0xFEFF) + QString(
                                           "#EXTM3U\r\n"
                                           "#CORVANE-GENERATED_BY: Corvane \r\n"
                                           "#CORVANE-VERSION:1\n"
                                           "#CORVANE-NOTE:   \n"
                                           "#PLAYLIST:Live: Vol 1\n"
                                           "#EXTALB:lost\n"
                                           "#EXTINF:215,Artist - Title\n"
                                           "#EXTART:Other Artist\n"
                                           "#EXTALB:Album\n"
                                           "#EXTALBUMARTURL:https://img.example/a.jpg?x=1:2\n"
                                           "#EXTGENRE:Rock\n"
                                           "#SOMETHING:else\n"
                                           "\n"
                                           "https://stream.example/1\n"
                                           "/music/second.mp3\n"
                                           "#EXTINF:3.5,Just a title\n");
  const QVariantMap result = parseM3UToJson(text);
  ASSERT_EQ(text.front(), QChar(0xFEFF));
  EXPECT_EQ(result.value("playlistName"), QVariant("Live: Vol 1"));
  const QVariantMap meta = result.value("_meta").toMap();
  // A tag whose value is blank is kept with an empty string instead of being left out.
  EXPECT_EQ(meta, (QVariantMap{{"generated_by", "Corvane"}, {"version", "1"}, {"note", ""}}));

  const QVariantList tracks = result.value("mediaItems").toList();
  ASSERT_EQ(tracks.size(), 2);
  const QVariantMap first = tracks[0].toMap();
  EXPECT_EQ(first.value("title"), QVariant("Title"));
  // EXTART overrides the artist that EXTINF gave in "Artist - Title".
  EXPECT_EQ(first.value("artist"), QVariant("Other Artist"));
  EXPECT_EQ(first.value("duration"), QVariant(qlonglong(215)));
  EXPECT_EQ(first.value("album"), QVariant("Album"));
  EXPECT_EQ(first.value("genre"), QVariant("Rock"));
  EXPECT_EQ(first.value("artURL"), QVariant("https://img.example/a.jpg?x=1:2"));
  EXPECT_EQ(first.value("streamingURL"), QVariant("https://stream.example/1"));
  EXPECT_EQ(first.value("language"), QVariant("Unknown"));
  EXPECT_EQ(first.value("isLiked"), QVariant(false));
  for (const char* key : {"mediaID", "source", "permaURL", "id"}) {
    // Both conditions are needed, because value() also returns a null QVariant for a key that is
    // not in the map.
    EXPECT_TRUE(first.contains(key) && first.value(key).isNull()) << key;
  }

  const QVariantMap second = tracks[1].toMap();
  EXPECT_EQ(second.value("streamingURL"), QVariant("/music/second.mp3"));
  EXPECT_EQ(second.value("album"), QVariant("Unknown"));
  EXPECT_TRUE(second.contains("artURL") && second.value("artURL").isNull());
  // Without an EXTINF line these three keys are absent, not null. The size check then catches any
  // further key that slips in.
  EXPECT_FALSE(second.contains("title") || second.contains("artist") ||
               second.contains("duration"));
  EXPECT_EQ(second.size(), 10);
}

TEST(M3uProcessor, ExtinfDisplayTextsAndDurations) {
  struct Case {
    QString info;
    QVariant duration;
    QString artist, title;
  };
  // Whole seconds stay integers and fractions become doubles. Artist and title split only at a
  // dash with spaces around it, so "A-B" is all title. With more than one such dash the first two
  // pieces are used, and "A - B - C" gives A and B.
  const Case cases[] = {
      {"-1,Just a title", qlonglong(-1), "Unknown Artist", "Just a title"},
      {"3.5,A - B", 3.5, "A", "B"},
      {" 200 , A - B - C ", qlonglong(200), "A", "B"},
      {"7,A-B", qlonglong(7), "Unknown Artist", "A-B"},
  };
  for (const auto& c : cases) {
    const auto tracks = items("#EXTM3U\n#EXTINF:" + c.info + "\nurl");
    ASSERT_EQ(tracks.size(), 1);
    const QVariantMap track = tracks[0].toMap();
    EXPECT_EQ(track.value("duration"), c.duration) << c.info.toStdString();
    EXPECT_EQ(track.value("artist").toString(), c.artist);
    EXPECT_EQ(track.value("title").toString(), c.title);
  }
}

TEST(M3uProcessor, DurationsBecomeMillisecondsOrUnknown) {
  // The bound is that of a signed 64-bit millisecond count, about 9.22e18: 9e15 seconds gives 9e18
  // and fits, 9.3e15 gives 9.3e18 and does not. Zero is a known duration, while negative, infinite
  // and NaN values count as unknown.
  const std::pair<const char*, std::optional<quint64>> cases[] = {
      {"215", 215000},
      {"3.5", 3500},
      {"0", 0},
      {"9e15", 9000000000000000000u},  // near the most a millisecond count holds
      {"-1", std::nullopt},
      {"1e30", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9.3e15", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"nan", std::nullopt},
  };
  for (const auto& [seconds, expected] : cases) {
    const auto tracks = items(QString("#EXTM3U\n#EXTINF:%1,T\nurl").arg(seconds));
    ASSERT_EQ(tracks.size(), 1) << seconds;
    EXPECT_EQ(m3uDurationMs(tracks[0].toMap().value("duration")), expected) << seconds;
  }
  EXPECT_EQ(m3uDurationMs(QVariant()), std::nullopt);
}

TEST(M3uProcessor, FilesItCannotReadFail) {
  const QString header = "Invalid M3U file: Missing #EXTM3U header.";
  // The header must be the whole first line in capitals, so a leading line break or the suffix in
  // #EXTM3U8 is enough to fail.
  for (const QString& text :
       {QString(), QString("\n#EXTM3U"), QString("#EXTM3U8\nurl"), QString("#extm3u\nurl")}) {
    expectFailure(text, header);
  }
  // An EXTINF line must hold exactly one comma. A second one inside the title fails just as a
  // missing one does, and the message quotes the line.
  expectFailure("#EXTM3U\n#EXTINF:200,Artist - Title, Part 2\nurl",
                "Invalid #EXTINF line: #EXTINF:200,Artist - Title, Part 2");
  expectFailure("#EXTM3U\n#EXTINF:200\nurl", "Invalid #EXTINF line: #EXTINF:200");
  EXPECT_THROW(parseM3UToJson("#EXTM3U\n#EXTINF:long,A - B\nurl"), M3uFormatError);
}

TEST(M3uProcessor, AHeaderAloneIsAnEmptyPlaylist) {
  // The carriage return after the header must not spoil the match. The playlist name is then
  // present as a key with a null value.
  const QVariantMap result = parseM3UToJson("#EXTM3U\r");
  EXPECT_TRUE(result.value("mediaItems").toList().isEmpty());
  EXPECT_TRUE(result.value("_meta").toMap().isEmpty());
  EXPECT_TRUE(result.contains("playlistName") && result.value("playlistName").isNull());
}

}  // namespace
}  // namespace corvane::app
