/*
 * Serves lyrics requests by calling the matching export of a loaded plug-in. handle first checks
 * that the request belongs to this world, then visits the command with a Handler on the instance
 * that on_instance supplies. Each overload lowers its arguments, makes the call and lifts the ok
 * payload into a response; a failure leaves as text at the first step that meets it.
 */
#include "native/api/plugin/adapters/lyrics_provider/lyrics_provider.h"

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/lyrics_provider/codec.h"

namespace corvane::native::plugin {

namespace {

using namespace lyrics_provider;
using bindings::call_for_ok;
using LP = LyricsProviderCommand;

// One overload per command; std::visit won't compile if a command has none. The instance is only
// borrowed, so a Handler must not outlive the callback that creates it.
struct Handler {
  const wasm::Instance& instance;

  Lifted<PluginResponse> operator()(const LP::GetLyrics& c) const {
    CORVANE_LIFT(payload, call_for_ok(instance, exported_calls(), "get-lyrics",
                                      {lower_track_metadata(c.metadata)}));
    // No lyrics is an answer, not a failure.
    CORVANE_LIFT(found, bindings::lift_option(payload, lift_lyrics_with_metadata));
    return PluginResponse::LyricsResult{std::move(found)};
  }

  Lifted<PluginResponse> operator()(const LP::Search& c) const {
    CORVANE_LIFT(payload,
                 call_for_ok(instance, exported_calls(), "search", {Value::string(c.query)}));
    // An empty list is a success with no matches.
    CORVANE_LIFT(matches, bindings::lift_list(payload, lift_lyrics_match));
    return PluginResponse::LyricsSearchResults{std::move(matches)};
  }

  Lifted<PluginResponse> operator()(const LP::GetLyricsById& c) const {
    CORVANE_LIFT(payload, call_for_ok(instance, exported_calls(), "get-lyrics-by-id",
                                      {Value::string(c.id)}));
    // The payload is lifted directly, with no option around it, as the signature in exported_calls
    // declares.
    CORVANE_LIFT(found, lift_lyrics_with_metadata(payload));
    return PluginResponse::LyricsById{std::move(found.first), std::move(found.second)};
  }
};

}  // namespace

std::expected<PluginResponse, PluginError> LyricsProviderAdapter::handle(PluginRequest request) {
  const auto* mine = std::get_if<PluginRequest::LyricsProvider>(&request);
  // A request for another world is turned away before the instance is touched.
  if (!mine) return std::unexpected(invalid_request_type(kType, request));
  // mine points into request, which handle owns by value, so the captured pointer holds until
  // handle returns.
  return on_instance(
      [&](const wasm::Instance& instance) { return std::visit(Handler{instance}, mine->value); });
}

// Names the adapter and host-state types for this world and leaves the loading to load_world.
std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_lyrics_provider_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine) {
  return load_world<LyricsProviderAdapter, LyricsProviderHostImpl>(
      std::move(plugin_id), std::move(wasm_path), std::move(engine));
}

}  // namespace corvane::native::plugin
