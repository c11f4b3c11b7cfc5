#pragma once

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/lifting.h"
#include "native/api/plugin/adapters/search_suggestions/records.h"

// The search-suggestion world's shapes as component types, the lowering of the suggestion
// request and the lifting of suggestions.
namespace corvane::native::plugin::search_suggestions {

using bindings::Lifted;
using wasm::Type;
using wasm::Value;

inline constexpr std::string_view kSuggestionApi =
    "component:search-suggestion-provider/suggestion-api";

// Every function the world exports, as the adapter calls it.
const bindings::WorldCalls& exported_calls();

Type suggestion_request_type();
Type suggestion_type();

// allowed-types is always none: the commands carry no entity kinds.
Value lower_suggestion_request(std::optional<std::uint8_t> limit, bool include_entities);

Lifted<Suggestion> lift_suggestion(const Value& value);
Lifted<EntitySuggestion> lift_entity_suggestion(const Value& value);

}  // namespace corvane::native::plugin::search_suggestions
