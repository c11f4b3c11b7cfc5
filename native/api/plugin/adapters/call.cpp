/*
 * Takes one plug-in command from a function name to its payload or an error text. call_for_ok
 * finds the name in the world's list, call_export resolves the export on the instance, compares
 * signatures and runs it, and ok_payload unwraps the returned value. Each stage returns early with
 * its own text, so a later one works only on what the earlier ones accepted. No state is kept
 * between calls.
 */
#include "native/api/plugin/adapters/call.h"

namespace corvane::native::plugin::bindings {

namespace {

// The four-iterator form of std::equal also compares lengths, so a missing or extra parameter
// counts as a mismatch instead of being read past the end.
bool same_types(std::span<const Type> a, std::span<const Type> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

Lifted<Value> call_export(const wasm::Instance& instance, const ExportCall& call,
                          std::vector<Value> args) {
  const auto exported = instance.exported_interface(call.interface_name);
  if (!exported) return std::unexpected(std::string("Interface not found"));
  const auto function = exported->function(call.function_name);
  if (!function)
    return std::unexpected("Function '" + std::string(call.function_name) + "' not found");

  // The one expected result becomes a one-element list so that it can share the comparison and the
  // message format used for parameters.
  const std::vector<Type> expected_results = {call.result};
  // This compares declared types only; args is not examined here, so the caller has to pass values
  // that fit call.params.
  if (!same_types(function->param_types(), call.params)) {
    return std::unexpected("Parameters did not match function signature. Expected " +
                           wasm::to_string(function->param_types()) + " but got " +
                           wasm::to_string(call.params));
  }
  if (!same_types(function->result_types(), expected_results)) {
    return std::unexpected("Results did not match function signature. Expected " +
                           wasm::to_string(function->result_types()) + " but got " +
                           wasm::to_string(expected_results));
  }

  auto results = function->call(args);
  if (!results) return std::unexpected(std::move(results.error().message));
  // front() below needs an element, so the count is settled first.
  if (results->size() != 1) return std::unexpected(std::string(kIncorrectType));
  return std::move(results->front());
}

Lifted<Value> ok_payload(Value result) {
  if (result.kind() != TypeKind::result) return std::unexpected(std::string(kIncorrectType));
  Value* payload = result.payload();
  if (!payload) return std::unexpected(std::string("Incorrect result type."));
  // An ok case hands over its payload whatever its kind, while err("offline") becomes the error
  // text "offline".
  if (result.is_ok()) return std::move(*payload);
  if (payload->kind() != TypeKind::string) return std::unexpected(std::string(kIncorrectType));
  return std::unexpected(std::move(payload->as_string()));
}

const ExportCall* world_call(const WorldCalls& calls, std::string_view function_name) {
  for (const ExportCall& call : calls) {
    // The returned pointer refers to an element of calls, so it is valid only while that vector
    // lives unchanged.
    if (call.function_name == function_name) return &call;
  }
  return nullptr;
}

Lifted<Value> call_export(const wasm::Instance& instance, const WorldCalls& calls,
                          std::string_view function_name, std::vector<Value> args) {
  const ExportCall* call = world_call(calls, function_name);
  if (!call) return std::unexpected("Function '" + std::string(function_name) + "' not found");
  return call_export(instance, *call, std::move(args));
}

Lifted<Value> call_for_ok(const wasm::Instance& instance, const WorldCalls& calls,
                          std::string_view function_name, std::vector<Value> args) {
  auto result = call_export(instance, calls, function_name, std::move(args));
  if (!result) return std::unexpected(std::move(result).error());
  return ok_payload(std::move(*result));
}

}  // namespace corvane::native::plugin::bindings
