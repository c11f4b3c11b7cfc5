/*
 * Answers content-importer requests by calling the plug-in's exported functions and turning what
 * comes back into native responses. handle picks the ContentImporter command out of the request
 * and visits it with Handler, where each overload calls its export, lifts the payload through the
 * codec and wraps it in a PluginResponse. A step that fails ends the overload with its error.
 */
#include "native/api/plugin/adapters/content_importer/content_importer.h"

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/content_importer/codec.h"

namespace corvane::native::plugin {

namespace {

using namespace content_importer;
using bindings::call_for_ok;
using CI = ContentImporterCommand;

struct Handler {
  const wasm::Instance& instance;

  // The one function without an error side: a bare bool, read as it is.
  Lifted<PluginResponse> operator()(const CI::CanHandleUrl& c) const {
    CORVANE_LIFT(result, bindings::call_export(instance, exported_calls(), "can-handle-url",
                                               {Value::string(c.url)}));
    // The kind is tested before as_bool, so a plug-in that answers with another type gives
    // kIncorrectType instead of a bool.
    if (result.kind() != wasm::TypeKind::bool_)
      return std::unexpected(std::string(bindings::kIncorrectType));
    return PluginResponse::CanHandle{result.as_bool()};
  }

  Lifted<PluginResponse> operator()(const CI::GetCollectionInfo& c) const {
    CORVANE_LIFT(payload, call_for_ok(instance, exported_calls(), "get-collection-info",
                                      {Value::string(c.url)}));
    CORVANE_LIFT(info, lift_collection_info(payload));
    return PluginResponse::CollectionInfo{std::move(info)};
  }

  Lifted<PluginResponse> operator()(const CI::GetTracks& c) const {
    CORVANE_LIFT(payload,
                 call_for_ok(instance, exported_calls(), "get-tracks", {Value::string(c.url)}));
    CORVANE_LIFT(tracks, lift_import_track_list(payload));
    return PluginResponse::ImportTracks{std::move(tracks)};
  }
};

}  // namespace

std::expected<PluginResponse, PluginError> ContentImporterAdapter::handle(PluginRequest request) {
  // Null when the request is meant for another adapter type. Otherwise it points into the by-value
  // request, which lives until handle returns, so the lambda below may use it.
  const auto* mine = std::get_if<PluginRequest::ContentImporter>(&request);
  if (!mine) return std::unexpected(invalid_request_type(kType, request));
  return on_instance(
      [&](const wasm::Instance& instance) { return std::visit(Handler{instance}, mine->value); });
}

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_content_importer_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine) {
  return load_world<ContentImporterAdapter, ContentImporterHostImpl>(
      std::move(plugin_id), std::move(wasm_path), std::move(engine));
}

}  // namespace corvane::native::plugin
