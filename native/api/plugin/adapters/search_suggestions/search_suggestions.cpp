/*
 * Turns a suggestion command into a call on the plug-in's instance and the returned list into a
 * response. handle() picks out its own request kind, on_instance() supplies the instance, and
 * Handler chooses the exported function by command type. Both commands end in suggestions(), so
 * they share one result shape and one error path.
 */
#include "native/api/plugin/adapters/search_suggestions/search_suggestions.h"

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/search_suggestions/codec.h"

namespace corvane::native::plugin {

namespace {

using namespace search_suggestions;
using bindings::call_for_ok;
using SS = SearchSuggestionCommand;

// Takes the call's outcome whole, so a failed call passes its error on and only a successful one
// has its list lifted.
Lifted<PluginResponse> suggestions(Lifted<Value> payload) {
  if (!payload) return std::unexpected(std::move(payload).error());
  CORVANE_LIFT(list, bindings::lift_list(*payload, lift_suggestion));
  return PluginResponse::Suggestions{std::move(list)};
}

// Holds the instance by reference and so must not outlive the visit it is made for.
struct Handler {
  const wasm::Instance& instance;

  Lifted<PluginResponse> operator()(const SS::GetSuggestions& c) const {
    return suggestions(call_for_ok(
        instance, exported_calls(), "get-suggestions",
        {Value::string(c.query), lower_suggestion_request(c.limit, c.include_entities)}));
  }

  Lifted<PluginResponse> operator()(const SS::GetDefaultSuggestions& c) const {
    return suggestions(call_for_ok(instance, exported_calls(), "get-default-suggestions",
                                   {lower_suggestion_request(c.limit, c.include_entities)}));
  }
};

}  // namespace

std::expected<PluginResponse, PluginError> SearchSuggestionAdapter::handle(PluginRequest request) {
  const auto* mine = std::get_if<PluginRequest::SearchSuggestionProvider>(&request);
  // A request of another kind is refused before an instance is asked for, so it cannot cause a
  // re-instantiation.
  if (!mine) return std::unexpected(invalid_request_type(kType, request));
  // The lambda may capture by reference because on_instance() runs it before returning, while the
  // request that `mine` points into is still alive.
  return on_instance(
      [&](const wasm::Instance& instance) { return std::visit(Handler{instance}, mine->value); });
}

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_search_suggestion_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine) {
  return load_world<SearchSuggestionAdapter, SearchSuggestionHostImpl>(
      std::move(plugin_id), std::move(wasm_path), std::move(engine));
}

}  // namespace corvane::native::plugin
