/*
 * Answers chart requests by running a plug-in export, lifting its list payload into native records
 * and scoping their ids. handle picks out the chart-provider request and visits its command with a
 * Handler, whose overloads each cover one command from call to response.
 */
#include "native/api/plugin/adapters/chart_provider/chart_provider.h"

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/chart_provider/codec.h"
#include "native/api/plugin/adapters/scoped_ids.h"

namespace corvane::native::plugin {

namespace {

using namespace chart_provider;
using bindings::call_for_ok;
using bindings::lift_list;
using CP = ChartProviderCommand;

// Built afresh for each request, because it holds a reference to the instance that on_instance
// passes in. std::visit requires an overload for every command, so adding a command without one
// fails to compile.
struct Handler {
  const wasm::Instance& instance;
  IdScope scope;

  Lifted<PluginResponse> operator()(const CP::GetCharts&) const {
    CORVANE_LIFT(payload, call_for_ok(instance, exported_calls(), "get-charts", {}));
    CORVANE_LIFT(charts, lift_list(payload, lift_chart_summary));
    // Ids are rewritten in place before the list is moved into the response.
    for (auto& chart : charts) scope.id(chart.id);
    return PluginResponse::Charts{std::move(charts)};
  }

  Lifted<PluginResponse> operator()(const CP::GetChartDetails& c) const {
    CORVANE_LIFT(payload, call_for_ok(instance, exported_calls(), "get-chart-details",
                                      {Value::string(c.id)}));
    CORVANE_LIFT(items, lift_list(payload, lift_chart_item));
    for (auto& item : items) scope.item(item.item);
    return PluginResponse::ChartDetails{std::move(items)};
  }
};

}  // namespace

std::expected<PluginResponse, PluginError> ChartProviderAdapter::handle(PluginRequest request) {
  // get_if gives null when the request belongs to another plug-in type.
  const auto* mine = std::get_if<PluginRequest::ChartProvider>(&request);
  if (!mine) return std::unexpected(invalid_request_type(kType, request));
  return on_instance([&](const wasm::Instance& instance) {
    return std::visit(Handler{instance, IdScope(id(), IdScope::Empty::Kept)}, mine->value);
  });
}

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_chart_provider_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine) {
  return load_world<ChartProviderAdapter, ChartProviderHostImpl>(
      std::move(plugin_id), std::move(wasm_path), std::move(engine));
}

}  // namespace corvane::native::plugin
