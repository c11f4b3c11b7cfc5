/*
 * Checks the lift functions of the five plug-in worlds on hand-built wasm values, with no
 * component loaded. Small helpers return a valid record as a list of named fields; a table row
 * spoils one or two of them and expects the exact error text, so the table fixes both the wording
 * and which check comes first. The two later tests lift good values and look at what the
 * conversion adds or fills in: split artist names, a placeholder artwork, an album made from a
 * title, and an explicit flag that is false when none was given.
 */
#include <gtest/gtest.h>

#include <functional>

#include "native/api/plugin/adapters/chart_provider/codec.h"
#include "native/api/plugin/adapters/content_importer/codec.h"
#include "native/api/plugin/adapters/content_resolver/codec.h"
#include "native/api/plugin/adapters/lyrics_provider/codec.h"
#include "native/api/plugin/adapters/search_suggestions/codec.h"

namespace corvane::native::plugin {
namespace {

using wasm::Value;
using Fields = std::vector<std::pair<std::string, Value>>;

Value str(std::string s) { return Value::string(std::move(s)); }
Value none() { return Value::none(); }
Value some(Value v) { return Value::some(std::move(v)); }

// Drops one field of a record value, or replaces its value.
Value without(Fields fields, std::string_view name) {
  // Removes every field of that name and does nothing if there is none. A misspelt name would
  // therefore leave the record valid, and the row would see "<lifted>" in place of its error.
  std::erase_if(fields, [&](const auto& f) { return f.first == name; });
  return Value::record(std::move(fields));
}
// Returns the field list rather than a record, so that changes can be chained:
// without(withf(lyrics_line(), "start-ms", str("0")), "content") gives one field a wrong type and
// drops another. A name that is not in the list adds nothing.
Fields withf(Fields fields, std::string_view name, Value value) {
  for (auto& f : fields)
    if (f.first == name) f.second = value;
  return fields;
}
Value with(Fields fields, std::string_view name, Value value) {
  return Value::record(withf(std::move(fields), name, std::move(value)));
}

// The artists are one text here, not a list as in import_track(); lifting splits it at the commas.
// Keep id first, because a row below spoils it through index 0.
Fields chart_track() {
  return {{"id", str("t1")},
          {"title", str("Song")},
          {"artists", str("A, B")},
          {"album", some(str("Hits"))},
          {"thumbnail", none()},
          {"duration-ms", none()},
          {"is-explicit", Value::bool_(false)}};
}
// Takes the entry from outside as a variant value, so a row can spoil the entry and keep the item
// around it valid, or the other way round.
Fields chart_item(Value entry) {
  return {{"item", std::move(entry)}, {"rank", Value::u32(1)}, {"trend", Value::enum_index(0)},
          {"change", none()},         {"peak-rank", none()},   {"weeks-on-chart", none()}};
}
Fields lyrics_line() {
  return {{"start-ms", Value::u32(0)},
          {"duration-ms", none()},
          {"content", str("la")},
          {"tokens", none()}};
}
// First half of what lift_lyrics_with_metadata() takes: a tuple of this record and
// lyrics_metadata(), in that order. The record by itself is refused with "Incorrect type."
Fields lyrics() {
  return {{"plain", none()},
          {"lrc", none()},
          {"lines", none()},
          {"is-instrumental", Value::bool_(false)},
          {"sync-type", Value::enum_index(0)}};
}
Fields lyrics_metadata() {
  return {{"source", none()},
          {"author", none()},
          {"language", none()},
          {"copyright", none()},
          {"is-verified", Value::bool_(true)}};
}
// Keep id first here too: the two-fault row for entities overwrites index 0.
Fields entity() {
  return {{"id", str("e")},
          {"title", str("E")},
          {"subtitle", none()},
          {"kind", Value::enum_index(4)},
          {"thumbnail", none()}};
}
Fields artwork() {
  return {{"url", str("u")},
          {"url-low", none()},
          {"url-high", none()},
          {"layout", Value::enum_index(1)}};
}
// Optional fields are written out as none, because leaving one out is an error of its own:
// dropping source-id gives "Missing 'source-id' field" although its value may be none.
Fields import_track() {
  return {{"title", str("t")},       {"artists", Value::list({str("a")})},
          {"thumbnail-url", none()}, {"album-title", none()},
          {"duration-ms", none()},   {"is-explicit", none()},
          {"url", none()},           {"source-id", none()}};
}

// Gives lift functions with different result types one signature, so that they fit into one table.
// A value that lifts without an error yields "<lifted>", which no row expects, so a check that has
// gone missing fails its row.
template <typename F>
std::function<std::string(const Value&)> lift_error_of(F lift) {
  // Captures the lift function by copy, since the returned function is called long after this
  // parameter is gone.
  return [lift](const Value& v) {
    auto lifted = lift(v);
    return lifted ? std::string("<lifted>") : lifted.error();
  };
}

// A row of the table. The error is compared as a whole, not by its beginning, so any change of
// wording in the lifting code has to be made here as well.
struct LiftCase {
  // Printed when the row fails; nothing is looked up by it.
  const char* what;
  std::function<std::string(const Value&)> lift;
  Value value;
  std::string error;
};

// Each row holds a value with at least one fault. Three rows hold two, a field of the wrong type
// and a later one that is missing, and expect the missing field to be reported. A lift that
// converted fields one by one while looking them up would name the wrong type instead.
TEST(PluginLifting, ReportsTheFirstFailureWithItsText) {
  const auto chart = lift_error_of(chart_provider::lift_chart_item);
  const auto line = lift_error_of(lyrics_provider::lift_lyrics_line);
  const auto pair = lift_error_of(lyrics_provider::lift_lyrics_with_metadata);
  const auto suggestion = lift_error_of(search_suggestions::lift_suggestion);
  const auto media = lift_error_of(content_resolver::lift_media_item);
  const auto art = lift_error_of(content_resolver::lift_artwork);
  const auto stream = lift_error_of(content_resolver::lift_stream_source);
  const auto info = lift_error_of(content_importer::lift_collection_info);
  const auto tracks = lift_error_of(content_importer::lift_import_track_list);
  // A valid entry for the rows that spoil the item around it; rows about the entry build their
  // own.
  const auto track_entry = Value::variant("track", Value::record(chart_track()));

  // The wording depends on where the fault sits. A number directly in a record field names the
  // type, as in "Expected u32" for start-ms, while a number inside an option or a list gives
  // "Incorrect type.", as for album and for the artists of an album entry. A record expected
  // inside an option still gives "Expected Record value", as the thumbnail row shows.
  const LiftCase cases[] = {
      {"trend 6", chart, with(chart_item(track_entry), "trend", Value::enum_index(6)),
       "Invalid enum discriminant: 6"},
      {"trend not enum", chart, with(chart_item(track_entry), "trend", Value::u32(0)),
       "Expected Enum value"},
      {"rank not u32", chart, with(chart_item(track_entry), "rank", Value::u64(1)), "Expected u32"},
      {"entry lacks title, id wrong too", chart,
       Value::record(chart_item(Value::variant("track",
                                               [] {
                                                 // Two faults in one track: index 0 is id, which
                                                 // becomes a number, and title, the field after it,
                                                 // is erased. The row expects the text about title
                                                 // although id comes first.
                                                 auto f = chart_track();
                                                 f[0].second = Value::u32(3);
                                                 std::erase_if(f, [](const auto& x) {
                                                   return x.first == "title";
                                                 });
                                                 return Value::record(f);
                                               }()))),
       "Missing 'title' field"},
      {"chart entry case", chart, Value::record(chart_item(Value::variant("single", str("x")))),
       "Unknown variant case: single"},
      {"chart entry payload", chart, Value::record(chart_item(Value::variant("album"))),
       "Expected payload for album case"},
      {"chart entry kind", chart, Value::record(chart_item(str("x"))), "Expected Variant value"},
      {"item lacks peak-rank", chart, without(chart_item(track_entry), "peak-rank"),
       "Missing 'peak-rank' field"},
      {"thumbnail not a record", chart,
       Value::record(
           chart_item(Value::variant("track", with(chart_track(), "thumbnail", some(str("x")))))),
       "Expected Record value"},
      {"album option of a number", chart,
       Value::record(
           chart_item(Value::variant("track", with(chart_track(), "album", some(Value::u32(1)))))),
       "Incorrect type."},
      {"album artists not strings", chart,
       Value::record(chart_item(
           Value::variant("album", Value::record({{"id", str("a")},
                                                  {"title", str("A")},
                                                  {"artists", Value::list({Value::u32(1)})},
                                                  {"thumbnail", none()},
                                                  {"year", none()}})))),
       "Incorrect type."},
      {"start-ms a string", line, with(lyrics_line(), "start-ms", str("0")), "Expected u32"},
      {"content missing, start-ms wrong", line,
       without(withf(lyrics_line(), "start-ms", str("0")), "content"), "Missing 'content' field"},
      {"tokens not a list", line, with(lyrics_line(), "tokens", some(str("x"))), "Incorrect type."},
      {"not a tuple", pair, Value::record(lyrics()), "Incorrect type."},
      {"sync-type 3", pair,
       Value::tuple(
           {with(lyrics(), "sync-type", Value::enum_index(3)), Value::record(lyrics_metadata())}),
       "Invalid enum discriminant: 3"},
      {"metadata lacks is-verified", pair,
       Value::tuple({Value::record(lyrics()), without(lyrics_metadata(), "is-verified")}),
       "Missing 'is-verified' field"},
      {"instrumental not bool", pair,
       Value::tuple(
           {with(lyrics(), "is-instrumental", Value::u8(1)), Value::record(lyrics_metadata())}),
       "Expected bool"},
      {"kind 6", suggestion, Value::variant("entity", with(entity(), "kind", Value::enum_index(6))),
       "Invalid enum discriminant: 6"},
      {"unknown suggestion case", suggestion, Value::variant("hint", str("x")),
       "Unknown variant case: hint"},
      {"entity lacks kind, id wrong", suggestion,
       Value::variant("entity",
                      [] {
                        // The same check for an entity: id gets a wrong type and kind, which
                        // stands after it, is missing. The missing field has to win.
                        auto f = entity();
                        f[0].second = Value::u32(1);
                        std::erase_if(f, [](const auto& x) { return x.first == "kind"; });
                        return Value::record(f);
                      }()),
       "Missing 'kind' field"},
      {"query payload", suggestion, Value::variant("query"), "Expected payload for query case"},
      {"query not a string", suggestion, Value::variant("query", Value::u32(1)), "Expected string"},
      {"entity not a record", suggestion, Value::variant("entity", str("x")),
       "Expected Record value"},
      {"thumbnail lacks url-low", suggestion,
       Value::variant("entity",
                      with(entity(), "thumbnail", some(Value::record({{"url", str("u")}})))),
       "Missing 'url-low' field"},
      {"media item payload", media, Value::variant("track"), "Expected payload for track case"},
      {"media item case", media, Value::variant("podcast", str("x")),
       "Unknown variant case: podcast"},
      {"layout 5", art, with(artwork(), "layout", Value::enum_index(5)),
       "Invalid enum discriminant: 5"},
      {"artwork url", art, with(artwork(), "url", none()), "Expected string"},
      {"quality 4", stream,
       Value::record({{"url", str("u")},
                      {"quality", Value::enum_index(4)},
                      {"format", str("f")},
                      {"headers", none()},
                      {"expires-at", none()}}),
       "Invalid enum discriminant: 4"},
      {"header not a pair", stream,
       Value::record({{"url", str("u")},
                      {"quality", Value::enum_index(0)},
                      {"format", str("f")},
                      {"headers", some(Value::list({Value::tuple({str("a")})}))},
                      {"expires-at", none()}}),
       "Incorrect type."},
      {"expires-at u32", stream,
       Value::record({{"url", str("u")},
                      {"quality", Value::enum_index(0)},
                      {"format", str("f")},
                      {"headers", none()},
                      {"expires-at", some(Value::u32(1))}}),
       "Incorrect type."},
      {"collection kind 2", info,
       Value::record({{"title", str("t")},
                      {"kind", Value::enum_index(2)},
                      {"description", none()},
                      {"owner", none()},
                      {"thumbnail-url", none()},
                      {"track-count", none()}}),
       "Invalid enum discriminant: 2"},
      {"track list lacks items", tracks, Value::record({}), "Missing 'items' field"},
      {"items not a list", tracks, Value::record({{"items", str("x")}}), "Incorrect type."},
      {"second track bad", tracks,
       Value::record({{"items", Value::list({Value::record(import_track()),
                                             without(import_track(), "source-id")})}}),
       "Missing 'source-id' field"},
      {"is-explicit payload", tracks,
       Value::record(
           {{"items", Value::list({with(import_track(), "is-explicit", some(Value::u8(1)))})}}),
       "Incorrect type."},
  };
  // EXPECT_EQ does not stop the loop, so one run shows every row that fails, each with its own
  // name.
  for (const auto& c : cases) EXPECT_EQ(c.lift(c.value), c.error) << c.what;
}

// A chart track carries only names for its artists and album, and no url or lyrics at all. This
// test fixes what the native track holds in those places, and that white space around names is cut
// off.
TEST(PluginLifting, ChartConversionsFillTheMissingNativeFields) {
  // Cut at the commas, the text gives " A ", "B", an empty piece, and " C " followed by the bytes
  // e3 80 80, which are the ideographic space U+3000. Three artists are expected, so the empty
  // piece is dropped, and "C" comes out right only if trimming knows white space beyond ASCII.
  auto item = chart_provider::lift_chart_item(Value::record(chart_item(
      Value::variant("track", with(chart_track(), "artists", str(" A ,B,, C \xe3\x80\x80"))))));
  // Stops the test with the error text if lifting failed, because the next line reads the value.
  ASSERT_TRUE(item) << item.error();
  // Refers into item, so item has to outlive it. std::get throws if the entry was lifted as
  // something other than a track.
  const Track& track = std::get<MediaItem::Track>(item->item).value;
  // The artists are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(track.artists.size(), 3u);
  EXPECT_EQ(track.artists[0].name, "A");
  EXPECT_EQ(track.artists[2].name, "C");
  // The text has no id for an artist, and the native one is an empty text rather than a missing
  // value.
  EXPECT_EQ(track.artists[1].id, "");
  // The thumbnail was none, yet the track has an artwork: an empty url, no low or high variant,
  // and the square layout.
  EXPECT_EQ(track.thumbnail, (Artwork{"", std::nullopt, std::nullopt, ImageLayout::Square}));
  // The album option held only the text "Hits". It becomes an album with that title and an empty
  // id.
  ASSERT_TRUE(track.album);
  EXPECT_EQ(track.album->title, "Hits");
  EXPECT_EQ(track.album->id, "");
  EXPECT_FALSE(track.url);
  EXPECT_FALSE(track.lyrics);

  // The pieces are "", " " and "". Not one has a name left after trimming, so the result is an
  // empty list and not three nameless artists.
  EXPECT_TRUE(chart_provider::artists_from_text(", ,").empty());
  EXPECT_EQ(chart_provider::artists_from_text("Artist A, Artist B").size(), 2u);
}

// Puts both states of the optional flag in one list. The first track has none, which becomes
// false; the second has true, which shows that the flag is really read and not just left at its
// default.
TEST(PluginLifting, ImportTrackWithoutExplicitFlagIsNotExplicit) {
  auto list = content_importer::lift_import_track_list(Value::record(
      {{"items", Value::list({Value::record(import_track()),
                              with(import_track(), "is-explicit", some(Value::bool_(true)))})}}));
  ASSERT_TRUE(list) << list.error();
  // Both elements are read by index below.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_FALSE((*list)[0].is_explicit);
  EXPECT_TRUE((*list)[1].is_explicit);
}

}  // namespace
}  // namespace corvane::native::plugin
