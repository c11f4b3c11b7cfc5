/*
 * Describes the importer world's component types and lifts its collection and track values into
 * native records. exported_calls joins the types to function names for the signature check made
 * before a call, and the lift functions read the payload that comes back. Record fields are named
 * once in the type and again in the lift function, so a change to one needs the same change in the
 * other.
 */
#include "native/api/plugin/adapters/content_importer/codec.h"

namespace corvane::native::plugin::content_importer {

using namespace bindings;

namespace {

Type opt(Type t) { return Type::option(std::move(t)); }

// Indexed by the case position in collection_info_type's "kind" enum, so the orders must agree:
// "album" is case 1 and kKinds[1] is ImportCollectionType::Album.
constexpr ImportCollectionType kKinds[] = {ImportCollectionType::Playlist,
                                           ImportCollectionType::Album};

}  // namespace

Type collection_info_type() {
  return Type::record({{"title", Type::string()},
                       {"kind", Type::enum_({"playlist", "album"})},
                       {"description", opt(Type::string())},
                       {"owner", opt(Type::string())},
                       {"thumbnail-url", opt(Type::string())},
                       {"track-count", opt(Type::u32())}});
}

Type import_track_list_type() {
  const Type track = Type::record({{"title", Type::string()},
                                   {"artists", Type::list(Type::string())},
                                   {"thumbnail-url", opt(Type::string())},
                                   {"album-title", opt(Type::string())},
                                   {"duration-ms", opt(Type::u64())},
                                   {"is-explicit", opt(Type::bool_())},
                                   {"url", opt(Type::string())},
                                   {"source-id", opt(Type::string())}});
  // The list is wrapped in a record with the single field "items", which lift_import_track_list
  // has to open before it can lift the tracks.
  return Type::record({{"items", Type::list(track)}});
}

Lifted<ImportCollectionSummary> lift_collection_info(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"title", "kind", "description", "owner", "thumbnail-url",
                                        "track-count"}));
  CORVANE_LIFT(title, lift_string(*f[0]));
  // The table's size is the limit for the index, so a kind added to the enum type also needs an
  // entry in kKinds.
  CORVANE_LIFT(kind, lift_enum_index(*f[1], std::size(kKinds)));
  CORVANE_LIFT(description, lift_option_string(*f[2]));
  CORVANE_LIFT(owner, lift_option_string(*f[3]));
  CORVANE_LIFT(thumbnail_url, lift_option_string(*f[4]));
  CORVANE_LIFT(track_count, lift_option_u32(*f[5]));
  return ImportCollectionSummary{std::move(title),         kKinds[kind],
                                 std::move(description),   std::move(owner),
                                 std::move(thumbnail_url), track_count};
}

Lifted<ImportTrackItem> lift_import_track(const Value& value) {
  // The order of these names fixes what each f[n] below refers to.
  CORVANE_LIFT(f, record_fields(value, {"title", "artists", "thumbnail-url", "album-title",
                                        "duration-ms", "is-explicit", "url", "source-id"}));
  CORVANE_LIFT(title, lift_string(*f[0]));
  CORVANE_LIFT(artists, lift_string_list(*f[1]));
  CORVANE_LIFT(thumbnail_url, lift_option_string(*f[2]));
  CORVANE_LIFT(album_title, lift_option_string(*f[3]));
  CORVANE_LIFT(duration_ms, lift_option_u64(*f[4]));
  CORVANE_LIFT(is_explicit, lift_option_bool(*f[5]));
  CORVANE_LIFT(url, lift_option_string(*f[6]));
  CORVANE_LIFT(source_id, lift_option_string(*f[7]));
  // A missing explicit flag becomes false, so the native record does not tell "not stated" from
  // "not explicit". The other optional fields stay empty when absent.
  return ImportTrackItem{std::move(title),       std::move(artists),  std::move(thumbnail_url),
                         std::move(album_title), duration_ms,         is_explicit.value_or(false),
                         std::move(url),         std::move(source_id)};
}

Lifted<std::vector<ImportTrackItem>> lift_import_track_list(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"items"}));
  return lift_list(*f[0], lift_import_track);
}

const bindings::WorldCalls& exported_calls() {
  // can-handle-url returns a bare bool, so it has to go through call_export; call_for_ok would
  // refuse the value because ok_payload accepts only a result. The other two return a result and
  // suit call_for_ok. The list is built on first use and lives until the program ends.
  static const bindings::WorldCalls calls = {
      {kImporter, "can-handle-url", {Type::string()}, Type::bool_()},
      {kImporter,
       "get-collection-info",
       {Type::string()},
       bindings::result_type(collection_info_type())},
      {kImporter, "get-tracks", {Type::string()}, bindings::result_type(import_track_list_type())},
  };
  return calls;
}

}  // namespace corvane::native::plugin::content_importer
