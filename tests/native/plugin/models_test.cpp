/*
 * Checks the JSON form of tracks, stream sources and download states in both directions. Records
 * are written and read back for equality, the writer's text is compared character by character,
 * and the readers are fed variants that must be accepted or refused with a given message. The
 * helpers wrap a reader around a string and build a small track to which a row adds members.
 * Positions in error messages are fixed too, so a change in how the reader advances shows up here.
 */
#include "native/api/plugin/models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::native::plugin {
namespace {

using downloader::DownloadTaskState;

// Returns either the record or the message as a plain string, which is what the tables below
// search.
std::expected<Track, std::string> read_track(std::string_view text) {
  return utils::read_json_text<Track>(text, deserialize_track);
}

std::expected<StreamSource, std::string> read_stream(std::string_view text) {
  return utils::read_json_text<StreamSource>(text, deserialize_stream_source);
}

// Filled to strain the round trip: one artist with its optional fields and one without, nested
// artwork, and lyrics with one part absent. A field that the writer or the reader forgets would
// make the copy differ.
Track full_track() {
  Track t;
  t.id = "t1";
  // Needs care in both directions: the accented letter takes two UTF-8 bytes, and the inner quotes
  // must be escaped in JSON.
  t.title = "Caf\xc3\xa9 \"Live\"";
  t.artists = {
      {"a1", "Artist", Artwork{"http://a/1", std::nullopt, "http://a/1/hi", ImageLayout::Circular},
       "sub", "http://a"},
      {"a2", "Second", std::nullopt, std::nullopt, std::nullopt}};
  t.album = AlbumSummary{"al",
                         "Album",
                         {{"a1", "Artist", std::nullopt, std::nullopt, std::nullopt}},
                         Artwork{"http://c", "http://c/lo", "http://c/hi", ImageLayout::Square},
                         "2001",
                         2001,
                         "http://al"};
  // The largest unsigned 64-bit value. A detour through a double would round it and break the
  // comparison.
  t.duration_ms = 18446744073709551615ull;
  t.thumbnail = Artwork{"", std::nullopt, std::nullopt, ImageLayout::Banner};
  t.url = "http://t";
  t.is_explicit = true;
  t.lyrics = Lyrics{"plain", "[00:01.00]x", std::nullopt};
  return t;
}

// The fields of a minimal track as JSON members, to build variants from.
constexpr std::string_view kThumbnail = R"({"url": "", "layout": "Square"})";

// Extra members come after the required ones and need no leading comma. Repeating a required
// member here produces a duplicate, which some rows do on purpose.
std::string track_object(std::string_view extra_members) {
  std::string text = R"({"id": "t", "title": "T", "artists": [], "thumbnail": )";
  text += kThumbnail;
  text += R"(, "is_explicit": false)";
  if (!extra_members.empty()) {
    text += ", ";
    text += extra_members;
  }
  text += "}";
  return text;
}

TEST(ContentRecordsJson, WrittenRecordsReadBackEqual) {
  // One Json object serves for all the writes, so each call has to replace what the previous one
  // left behind.
  Json json;
  const Track full = full_track();
  serialize_track(full, json);
  // Read from indented text here and from compact text below, so layout must not affect the
  // result.
  EXPECT_EQ(read_track(json.dump(2)), full);

  // The other extreme: no optional value is set, and strings and lists may be empty. The default
  // artwork has to survive the round trip as well.
  const Track minimal{"m",       "",           {},    std::nullopt, std::nullopt,
                      Artwork{}, std::nullopt, false, std::nullopt};
  serialize_track(minimal, json);
  EXPECT_EQ(read_track(json.dump()), minimal);

  // Two Cookie headers must keep their order and not merge, which rules out a map. An empty header
  // list and an absent one are different values, and so are an expiry of 0 and none.
  for (const StreamSource& source : {
           StreamSource{"http://s", Quality::Lossless, "flac",
                        std::vector<HeaderPair>{{"Cookie", "a"}, {"Cookie", "b"}, {"X", ""}},
                        1700000000},
           StreamSource{"http://s", Quality::Low, "mp3", std::vector<HeaderPair>{}, std::nullopt},
           StreamSource{"", Quality::Medium, "", std::nullopt, 0},
       }) {
    serialize_stream_source(source, json);
    EXPECT_EQ(read_stream(json.dump(2)), source);
  }
}

TEST(ContentRecordsJson, WriterEmitsEveryFieldInOrderWithNullForNone) {
  Json json;
  // Absent values are written as null instead of being left out, so a consumer finds the same
  // members in each track.
  serialize_track(Track{"m",
                        "T",
                        {},
                        std::nullopt,
                        std::nullopt,
                        Artwork{"u", {}, {}, ImageLayout::Portrait},
                        std::nullopt,
                        false,
                        std::nullopt},
                  json);
  EXPECT_EQ(json.dump(2), R"({
  "id": "m",
  "title": "T",
  "artists": [],
  "album": null,
  "duration_ms": null,
  "thumbnail": {
    "url": "u",
    "url_low": null,
    "url_high": null,
    "layout": "Portrait"
  },
  "url": null,
  "is_explicit": false,
  "lyrics": null
})");
  // An empty list is written as [], while null is kept for a list that is absent.
  serialize_stream_source(StreamSource{"s", Quality::High, "opus", std::vector<HeaderPair>{}, 5},
                          json);
  EXPECT_EQ(json.dump(),
            R"({"url":"s","quality":"High","format":"opus","headers":[],"expires_at":5})");
  // Each header becomes an array of two strings rather than an object, so that repeated names stay
  // possible.
  serialize_stream_source(
      StreamSource{"s", Quality::High, "opus", std::vector<HeaderPair>{{"A", "1"}}, std::nullopt},
      json);
  EXPECT_EQ(
      json.dump(),
      R"({"url":"s","quality":"High","format":"opus","headers":[["A","1"]],"expires_at":null})");
}

TEST(ContentRecordsJson, TrackReaderAcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::string error;  // empty: the read succeeds
  };
  // Optional members may be missing or null, but a required thumbnail may be neither. Repeats are
  // noticed before the value is read, so the second is_explicit fails as a duplicate and not for
  // being a string. They are found even inside unknown members. Years end at 4294967295 and must
  // be written as integers: 1999.0 and 2e3 are refused. A duration one above the 64-bit limit
  // arrives as a floating point number, which explains its message.
  const std::vector<Case> cases = {
      {track_object(""), ""},
      {track_object(R"("lyrics": null, "album": null, "url": null, "duration_ms": null)"), ""},
      {track_object(R"("genre": {"deep": [1, 2.5, null, "x"]})"), ""},
      {track_object(R"("duration_ms": 0)"), ""},
      {track_object(R"("album": {"id": "a", "title": "", "artists": [], "year": 0})"), ""},
      {track_object(R"("album": {"id": "a", "title": "", "artists": [], "year": 4294967295})"), ""},
      {R"({"id": "t", "title": "T", "artists": [], "is_explicit": false})",
       "missing field `thumbnail`"},
      {R"({"id": "t", "title": "T", "artists": [], "thumbnail": null, "is_explicit": false})",
       "invalid type: null, expected struct Artwork"},
      {R"({"id": "t", "thumbnail": {"url": "", "layout": "Square"}, "is_explicit": true})",
       "missing field `title`"},
      {R"({"id": "t", "id": "t", "title": "T", "artists": [], "is_explicit": false})",
       "duplicate field `id`"},
      {track_object(R"("title": "again")"), "duplicate field `title`"},
      {track_object(R"("x": {"k": 1, "k": 1})"), "duplicate field `k`"},
      {R"({"id": null, "title": "T"})", "invalid type: null, expected a string"},
      {R"({"id": 5})", "invalid type: integer `5`, expected a string"},
      {track_object(R"("is_explicit": "yes")"), "duplicate field `is_explicit`"},
      {R"({"id": "t", "title": "T", "artists": null})", "invalid type: null, expected a sequence"},
      {R"({"id": "t", "title": "T", "artists": [{"id": "a"}]})", "missing field `name`"},
      {R"({"id": "t", "title": "T", "artists": [], "is_explicit": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {track_object(R"("album": {"id": "a", "title": "", "artists": [], "year": -1})"),
       "invalid value: integer `-1`, expected u32"},
      {track_object(R"("album": {"id": "a", "title": "", "artists": [], "year": 4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {track_object(R"("album": {"id": "a", "title": "", "artists": [], "year": 1999.0})"),
       "invalid type: floating point `1999.0`, expected u32"},
      {track_object(R"("album": {"id": "a", "title": "", "artists": [], "year": 2e3})"),
       "invalid type: floating point `2000.0`, expected u32"},
      {track_object(R"("duration_ms": 18446744073709551616)"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {track_object(R"("duration_ms": "5")"), "invalid type: string \"5\", expected u64"},
      {track_object(R"("lyrics": "la la")"),
       "invalid type: string \"la la\", expected struct Lyrics"},
      {"[]", "invalid length 0, expected struct Track with 9 elements"},
      {"\"track\"", "invalid type: string \"track\", expected struct Track"},
      {track_object("") + " x", "syntax error"},
      {"{\"id\": \"t\"", "syntax error"},
  };
  for (const auto& c : cases) {
    const auto track = read_track(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(track.has_value()) << c.text << "\n" << track.error();
    } else {
      ASSERT_FALSE(track.has_value()) << c.text;
      // The messages end with a position that the rows leave out, hence the search for a part.
      EXPECT_NE(track.error().find(c.error), std::string::npos)
          << c.text << "\nwant: " << c.error << "\ngot:  " << track.error();
    }
  }
}

TEST(ContentRecordsJson, EnumsAreCaseSensitiveNamesOrUnitObjects) {
  struct Case {
    std::string layout;
    std::optional<ImageLayout> expected;
    std::string error;
  };
  // A variant may be written as its name or as an object with that name as its single key and null
  // as value. Names are case-sensitive, numbers are refused, and an object with two keys is not an
  // enum even if both names are valid.
  const std::vector<Case> cases = {
      {R"("Square")", ImageLayout::Square, ""},
      {R"({"Square": null})", ImageLayout::Square, ""},
      {R"("Circular")", ImageLayout::Circular, ""},
      {R"("square")", std::nullopt,
       "unknown variant `square`, expected one of `Portrait`, `Landscape`, `Square`, `Banner`, "
       "`Circular`"},
      {R"({"Squar": null})", std::nullopt, "unknown variant `Squar`"},
      {R"({"Square": 1})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {R"({"Square": null, "Banner": null})", std::nullopt, "expected enum ImageLayout"},
      {"2", std::nullopt, "invalid type: integer `2`, expected enum ImageLayout"},
  };
  for (const auto& c : cases) {
    // The layout is inserted as raw JSON into an otherwise complete track, so an error can come
    // only from the enum.
    const auto track = read_track(
        R"({"id": "t", "title": "T", "artists": [], "thumbnail": {"url": "", "layout": )" +
        c.layout + R"(}, "is_explicit": false})");
    if (c.expected) {
      ASSERT_TRUE(track.has_value()) << c.layout << "\n" << track.error();
      EXPECT_EQ(track->thumbnail.layout, *c.expected);
    } else {
      ASSERT_FALSE(track.has_value()) << c.layout;
      EXPECT_NE(track.error().find(c.error), std::string::npos) << track.error();
    }
  }

  EXPECT_EQ(read_stream(R"({"url": "", "quality": "Lossless", "format": ""})")->quality,
            Quality::Lossless);
  // The number of a quality is not accepted in place of its name, so stored data does not depend
  // on the order of the enumerators.
  EXPECT_FALSE(read_stream(R"({"url": "", "quality": 3, "format": ""})").has_value());

  const auto status = [](std::string_view text) {
    return utils::read_json_text<DownloadTaskState>(text, deserialize_download_status);
  };
  EXPECT_EQ(status(R"("Cancelled")"), DownloadTaskState::Cancelled);
  EXPECT_EQ(status(R"("Queued")"), DownloadTaskState::Queued);
  EXPECT_EQ(status(R"({"WritingMetadata": null})"), DownloadTaskState::WritingMetadata);
  // The name has two l's, and the close misspelling must fail with the full list of names rather
  // than be corrected.
  const auto misspelt = status(R"("Canceled")");
  ASSERT_FALSE(misspelt.has_value());
  EXPECT_NE(misspelt.error().find(
                "unknown variant `Canceled`, expected one of `Queued`, `Resolving`, `Downloading`, "
                "`Paused`, `Retrying`, `WritingMetadata`, `CompletedPendingAck`, `Failed`, "
                "`Cancelled`"),
            std::string::npos)
      << misspelt.error();
  // The nine names listed above belong to the values 0 to 8. A new state needs a higher bound
  // here, or its name goes untested.
  for (int i = 0; i <= 8; ++i) {
    const auto state = static_cast<DownloadTaskState>(i);
    // Feeds the name function's result to the reader, so the two lists of names cannot drift apart
    // unnoticed.
    EXPECT_EQ(status("\"" + std::string(downloader::download_task_state_name(state)) + "\""),
              state);
  }
}

TEST(ContentRecordsJson, HeaderPairsAreArraysOfTwoStrings) {
  // Places the given JSON as the headers of an otherwise complete stream, so that a failure comes
  // from the headers.
  const auto headers = [](std::string_view value) {
    return read_stream(R"({"url": "", "quality": "Low", "format": "", "headers": )" +
                       std::string(value) + "}");
  };
  // An empty array gives a list without entries, null gives no list at all.
  EXPECT_EQ(headers("[]")->headers, std::vector<HeaderPair>{});
  EXPECT_EQ(headers("null")->headers, std::nullopt);
  EXPECT_EQ(headers(R"([["A", "1"], ["A", "2"]])")->headers,
            (std::vector<HeaderPair>{{"A", "1"}, {"A", "2"}}));
  // A pair must have exactly two strings, with no padding or cutting to size. Objects are refused
  // both for a single pair and for the whole list, although they might look like a natural way to
  // write headers.
  for (const auto& [value, error] : std::vector<std::pair<std::string, std::string>>{
           {R"([["A", "1", "x"]])", "invalid length 3, expected a tuple of size 2"},
           {R"([["A"]])", "invalid length 1, expected a tuple of size 2"},
           {R"([["A", 1]])", "invalid type: integer `1`, expected a string"},
           {R"([{"A": "1"}])", "invalid type: map, expected a tuple of size 2"},
           {R"({"A": "1"})", "invalid type: map, expected a sequence"},
       }) {
    const auto read = headers(value);
    ASSERT_FALSE(read.has_value()) << value;
    EXPECT_NE(read.error().find(error), std::string::npos) << read.error();
  }
}

TEST(ContentRecordsJson, ArrayFormHoldsEveryFieldInOrder) {
  // In array form a value is known by its place alone, so the nulls for absent fields cannot be
  // dropped. Nested records may use the same form: the artist, the thumbnail and the lyrics are
  // arrays here, and "s" is the second lyrics field.
  const std::string nine =
      R"(["t", "T", [["a", "A", null, null, null]], null, 7, ["", null, null, "Square"], null, true, [null, "s", null]])";
  const auto track = read_track(nine);
  ASSERT_TRUE(track.has_value()) << track.error();
  EXPECT_EQ(*track, (Track{"t",
                           "T",
                           {{"a", "A", std::nullopt, std::nullopt, std::nullopt}},
                           std::nullopt,
                           7,
                           Artwork{"", std::nullopt, std::nullopt, ImageLayout::Square},
                           std::nullopt,
                           true,
                           Lyrics{std::nullopt, "s", std::nullopt}}));
  // Leaves out just the lyrics at the end. In object form that member may be missing, but the
  // array form requires its full length of nine.
  const auto eight =
      read_track(R"(["t", "T", [], null, 7, ["", null, null, "Square"], null, true])");
  ASSERT_FALSE(eight.has_value());
  EXPECT_NE(eight.error().find("invalid length 8, expected struct Track with 9 elements"),
            std::string::npos)
      << eight.error();
  // Cuts off the closing bracket and adds a tenth value, so an array that is too long is refused
  // as well.
  EXPECT_FALSE(read_track(nine.substr(0, nine.size() - 1) + ", 1]").has_value());
}

TEST(ContentRecordsJson, ErrorsNameTheLineAndColumnWhereReadingStopped) {
  // Columns count from 1 and name the last character read. In the third line the number 42 fills
  // columns 12 and 13, so the error is at 13.
  const std::string text = "{\n  \"id\": \"t\",\n  \"title\": 42\n}";
  EXPECT_EQ(read_track(text).error(),
            "invalid type: integer `42`, expected a string at line 3 column 13");
  // A missing field is known only once the object ends, so the position is that of the closing
  // brace.
  EXPECT_EQ(read_track("{\n  \"id\": \"t\"\n}").error(),
            "missing field `title` at line 3 column 1");
  // The position is the closing quote of the repeated key: after the leading blank, the key takes
  // columns 2 to 5.
  EXPECT_EQ(read_track("{\"id\": \"t\",\n \"id\": \"t\"}").error(),
            "duplicate field `id` at line 2 column 5");
  // Errors inside an element of a list point into that element.
  const auto nested = read_track(
      "{\"id\": \"t\", \"title\": \"T\", \"artists\": [\n{\"id\": \"a\", \"name\": \"A\"},\n"
      "{\"id\": \"b\", \"name\": \"B\", \"thumbnail\": {\"url\": 1}}]}");
  // Column 47 is the digit 1 in the second artist's thumbnail. The position is that of the
  // innermost value, not of the artist or the list around it.
  EXPECT_EQ(nested.error(), "invalid type: integer `1`, expected a string at line 3 column 47");
}

}  // namespace
}  // namespace corvane::native::plugin
