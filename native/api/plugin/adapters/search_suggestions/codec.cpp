/*
 * Describes the suggestion calls as component types and converts between component values and the
 * C++ records. exported_calls() gives the signatures that calls are made against,
 * lower_suggestion_request() builds the argument both functions share, and lift_suggestion() turns
 * one returned variant into a Suggestion. Field names, case names and their order appear both in
 * the type builders and in the converters, so the two sides must change together.
 */
#include "native/api/plugin/adapters/search_suggestions/codec.h"

namespace corvane::native::plugin::search_suggestions {

using namespace bindings;

namespace {

Type opt(Type t) { return Type::option(std::move(t)); }

// The order of these names is the order of kEntityTypes, since a lifted case is used as an index
// into that array.
Type entity_type_type() {
  return Type::enum_({"track", "album", "artist", "playlist", "genre", "unknown"});
}

// Indexed by the case's position in entity_type_type(): "artist" is the third name, so index 2
// gives EntityType::Artist. A new case needs an entry at the same place in both lists.
constexpr EntityType kEntityTypes[] = {EntityType::Track,  EntityType::Album,
                                       EntityType::Artist, EntityType::Playlist,
                                       EntityType::Genre,  EntityType::Unknown};

Lifted<SuggestionArtwork> lift_suggestion_artwork(const Value& value) {
  // The fields come back in the order of the names asked for here, so f[0] is "url" and f[1] is
  // "url-low".
  CORVANE_LIFT(f, record_fields(value, {"url", "url-low"}));
  CORVANE_LIFT(url, lift_string(*f[0]));
  CORVANE_LIFT(url_low, lift_option_string(*f[1]));
  return SuggestionArtwork{std::move(url), std::move(url_low)};
}

}  // namespace

Type suggestion_request_type() {
  return Type::record({{"limit", opt(Type::u8())},
                       {"include-entities", Type::bool_()},
                       {"allowed-types", opt(Type::list(entity_type_type()))}});
}

Type suggestion_type() {
  const Type artwork = Type::record({{"url", Type::string()}, {"url-low", opt(Type::string())}});
  const Type entity = Type::record({{"id", Type::string()},
                                    {"title", Type::string()},
                                    {"subtitle", opt(Type::string())},
                                    {"kind", entity_type_type()},
                                    {"thumbnail", opt(artwork)}});
  // lift_suggestion() tells the cases apart by these names, so renaming one here means renaming it
  // there.
  return Type::variant({{"query", Type::string()}, {"entity", entity}});
}

Value lower_suggestion_request(std::optional<std::uint8_t> limit, bool include_entities) {
  // An absent limit is passed as none, which the plug-in can tell from a limit of 0.
  return Value::record({{"limit", limit ? Value::some(Value::u8(*limit)) : Value::none()},
                        {"include-entities", Value::bool_(include_entities)},
                        {"allowed-types", Value::none()}});
}

Lifted<EntitySuggestion> lift_entity_suggestion(const Value& value) {
  CORVANE_LIFT(f, record_fields(value, {"id", "title", "subtitle", "kind", "thumbnail"}));
  CORVANE_LIFT(id, lift_string(*f[0]));
  CORVANE_LIFT(title, lift_string(*f[1]));
  CORVANE_LIFT(subtitle, lift_option_string(*f[2]));
  // The array's size is passed as the number of cases, which ties the index used below to the
  // array's bounds.
  CORVANE_LIFT(kind, lift_enum_index(*f[3], std::size(kEntityTypes)));
  // The artwork converter runs on the inner value of the option; a missing thumbnail gives an
  // empty optional.
  CORVANE_LIFT(artwork, lift_option(*f[4], lift_suggestion_artwork));
  return EntitySuggestion{std::move(id), std::move(title), std::move(subtitle), kEntityTypes[kind],
                          std::move(artwork)};
}

Lifted<Suggestion> lift_suggestion(const Value& value) {
  CORVANE_LIFT(variant, variant_value(value));
  const std::string& name = variant->case_name();
  if (name == "query") {
    CORVANE_LIFT(payload, case_payload(*variant));
    CORVANE_LIFT(text, lift_string(*payload));
    return Suggestion::Query{std::move(text)};
  }
  if (name == "entity") {
    CORVANE_LIFT(payload, case_payload(*variant));
    CORVANE_LIFT(entity, lift_entity_suggestion(*payload));
    return Suggestion::Entity{std::move(entity)};
  }
  // A case name other than the two above becomes an error instead of a default suggestion.
  return std::unexpected(unknown_case(name));
}

const bindings::WorldCalls& exported_calls() {
  // Built on the first call and shared afterwards; C++ makes that first initialisation safe when
  // several threads arrive together. The function names must equal those the handler passes to
  // call_for_ok.
  static const bindings::WorldCalls calls = {
      {kSuggestionApi,
       "get-suggestions",
       {Type::string(), suggestion_request_type()},
       bindings::result_type(Type::list(suggestion_type()))},
      {kSuggestionApi,
       "get-default-suggestions",
       {suggestion_request_type()},
       bindings::result_type(Type::list(suggestion_type()))},
  };
  return calls;
}

}  // namespace corvane::native::plugin::search_suggestions
