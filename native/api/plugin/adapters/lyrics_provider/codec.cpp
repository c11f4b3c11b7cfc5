/*
 * Describes the lyrics world's records as component types and converts between them and the native
 * structs. The type builders feed exported_calls, the table of signatures the adapter calls by,
 * while the lift functions read the answers from the outside in: tuple, lyrics, lines, tokens. The
 * first failure at any depth becomes the result of the whole lift. Field names appear both in a
 * type and in its lift or lower function, so the two have to change together.
 */
#include "native/api/plugin/adapters/lyrics_provider/codec.h"

namespace corvane::native::plugin::lyrics_provider {

using namespace bindings;

namespace {

Type opt(Type t) { return Type::option(std::move(t)); }

// The case order is shared with kSyncTypes below, since only the index is carried over: "line" is
// case 1 and kSyncTypes[1] is Line.
Type sync_type_type() { return Type::enum_({"none", "line", "syllable"}); }

constexpr LyricsSyncType kSyncTypes[] = {LyricsSyncType::None, LyricsSyncType::Line,
                                         LyricsSyncType::Syllable};

// Passed to lift_list as the reader of one element, so a single bad token fails the entire list.
Lifted<LyricsToken> lift_lyrics_token(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"offset-ms", "text"}));
  CORVANE_LIFT(offset_ms, lift_u32(*f[0]));
  CORVANE_LIFT(text, lift_string(*f[1]));
  return LyricsToken{offset_ms, std::move(text)};
}

}  // namespace

// Must name the same fields with the same types as lower_track_metadata, which builds the argument
// for "get-lyrics".
Type track_metadata_type() {
  return Type::record({{"title", Type::string()},
                       {"artist", Type::string()},
                       {"album", opt(Type::string())},
                       {"duration-ms", opt(Type::u64())}});
}

Type lyrics_with_metadata_type() {
  // The types are built from the inside out, because a record type needs its field types ready:
  // token goes into line, and line into lyrics.
  const Type token = Type::record({{"offset-ms", Type::u32()}, {"text", Type::string()}});
  const Type line = Type::record({{"start-ms", Type::u32()},
                                  {"duration-ms", opt(Type::u32())},
                                  {"content", Type::string()},
                                  {"tokens", opt(Type::list(token))}});
  const Type lyrics = Type::record({{"plain", opt(Type::string())},
                                    {"lrc", opt(Type::string())},
                                    {"lines", opt(Type::list(line))},
                                    {"is-instrumental", Type::bool_()},
                                    {"sync-type", sync_type_type()}});
  const Type metadata = Type::record({{"source", opt(Type::string())},
                                      {"author", opt(Type::string())},
                                      {"language", opt(Type::string())},
                                      {"copyright", opt(Type::string())},
                                      {"is-verified", Type::bool_()}});
  // A tuple has no field names, so the position alone tells the parts apart: lyrics first,
  // metadata second, as lift_lyrics_with_metadata reads them.
  return Type::tuple({lyrics, metadata});
}

// The duration here is a u64, as in the track metadata, while the duration of a single line is a
// u32.
Type lyrics_match_type() {
  return Type::record({{"id", Type::string()},
                       {"title", Type::string()},
                       {"artist", Type::string()},
                       {"album", opt(Type::string())},
                       {"duration-ms", opt(Type::u64())},
                       {"sync-type", sync_type_type()}});
}

// Every field is written even when it is absent, as none. A duration of 0 is still a some holding
// 0, because the test asks whether the optional has a value.
Value lower_track_metadata(const TrackMetadata& metadata) {
  return Value::record(
      {{"title", Value::string(metadata.title)},
       {"artist", Value::string(metadata.artist)},
       {"album", lower_option_string(metadata.album)},
       {"duration-ms",
        metadata.duration_ms ? Value::some(Value::u64(*metadata.duration_ms)) : Value::none()}});
}

Lifted<LyricsSyncType> lift_sync_type(const Value& value) {
  // The table's size is the case count, so the index that comes back fits the lookup below.
  CORVANE_LIFT(index, lift_enum_index(value, std::size(kSyncTypes)));
  return kSyncTypes[index];
}

// f follows the name list, so f[0] to f[3] must be read with the types of those names. The start
// is required; the duration and the tokens may be none.
Lifted<LyricsLine> lift_lyrics_line(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"start-ms", "duration-ms", "content", "tokens"}));
  CORVANE_LIFT(start_ms, lift_u32(*f[0]));
  CORVANE_LIFT(duration_ms, lift_option_u32(*f[1]));
  CORVANE_LIFT(content, lift_string(*f[2]));
  // Two layers are peeled off here: none becomes an empty optional, while a some with an empty
  // list becomes an empty vector. The distinction reaches the caller.
  CORVANE_LIFT(tokens, lift_option(*f[3], [](const Value& list) {
                 return lift_list(list, lift_lyrics_token);
               }));
  // The values are passed by position, so their order has to follow the members of LyricsLine.
  return LyricsLine{start_ms, duration_ms, std::move(content), std::move(tokens)};
}

// Plain text, LRC text and timed lines are independent options, and no rule between them is
// enforced: all three may be absent, and sync-type isn't compared with the lines.
Lifted<PluginLyrics> lift_lyrics(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"plain", "lrc", "lines", "is-instrumental", "sync-type"}));
  CORVANE_LIFT(plain, lift_option_string(*f[0]));
  CORVANE_LIFT(lrc, lift_option_string(*f[1]));
  // An error from a line or token comes up unchanged and without its position, for example
  // "Missing 'text' field".
  CORVANE_LIFT(lines, lift_option(*f[2], [](const Value& list) {
                 return lift_list(list, lift_lyrics_line);
               }));
  CORVANE_LIFT(is_instrumental, lift_bool(*f[3]));
  CORVANE_LIFT(sync_type, lift_sync_type(*f[4]));
  return PluginLyrics{std::move(plain), std::move(lrc), std::move(lines), is_instrumental,
                      sync_type};
}

// All the texts are optional, but is-verified must be present as a bool.
Lifted<LyricsMetadata> lift_lyrics_metadata(const Value& value) {
  CORVANE_LIFT(f,
               record_fields(value, {"source", "author", "language", "copyright", "is-verified"}));
  CORVANE_LIFT(source, lift_option_string(*f[0]));
  CORVANE_LIFT(author, lift_option_string(*f[1]));
  CORVANE_LIFT(language, lift_option_string(*f[2]));
  CORVANE_LIFT(copyright, lift_option_string(*f[3]));
  CORVANE_LIFT(is_verified, lift_bool(*f[4]));
  return LyricsMetadata{std::move(source), std::move(author), std::move(language),
                        std::move(copyright), is_verified};
}

Lifted<LyricsWithMetadata> lift_lyrics_with_metadata(const Value& value) {
  // The size is tested before items 0 and 1 are read. A wrong outer shape gives the general
  // message, while errors inside the two records keep their own.
  if (value.kind() != TypeKind::tuple || value.items().size() != 2)
    return std::unexpected(std::string(kIncorrectType));
  CORVANE_LIFT(lyrics, lift_lyrics(value.items()[0]));
  CORVANE_LIFT(metadata, lift_lyrics_metadata(value.items()[1]));
  return LyricsWithMetadata{std::move(lyrics), std::move(metadata)};
}

Lifted<LyricsMatch> lift_lyrics_match(const Value& value) {
  CORVANE_LIFT(
      f, record_fields(value, {"id", "title", "artist", "album", "duration-ms", "sync-type"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(title, lift_string(*f[1]));
  CORVANE_LIFT(artist, lift_string(*f[2]));
  CORVANE_LIFT(album, lift_option_string(*f[3]));
  // Needs the 64-bit reader, because the option readers compare kinds exactly and a u32 payload
  // would be refused.
  CORVANE_LIFT(duration_ms, lift_option_u64(*f[4]));
  CORVANE_LIFT(sync_type, lift_sync_type(*f[5]));
  return LyricsMatch{std::move(id),    std::move(title), std::move(artist),
                     std::move(album), duration_ms,      sync_type};
}

// Lists the name, parameter types and result type of each function, which the handlers look up by
// name. The list is built on the first call and then shared, and the reference stays valid until
// the program ends.
const bindings::WorldCalls& exported_calls() {
  // "get-lyrics" has an option inside its result, so finding nothing is a normal answer.
  // "get-lyrics-by-id" has none, so its ok side must carry lyrics.
  static const bindings::WorldCalls calls = {
      {kLyricsApi,
       "get-lyrics",
       {track_metadata_type()},
       bindings::result_type(Type::option(lyrics_with_metadata_type()))},
      {kLyricsApi,
       "search",
       {Type::string()},
       bindings::result_type(Type::list(lyrics_match_type()))},
      {kLyricsApi,
       "get-lyrics-by-id",
       {Type::string()},
       bindings::result_type(lyrics_with_metadata_type())},
  };
  return calls;
}

}  // namespace corvane::native::plugin::lyrics_provider
