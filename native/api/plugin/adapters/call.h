#pragma once

#include <string_view>
#include <vector>

#include "native/api/plugin/adapters/lifting.h"
#include "native/wasm/instance.h"

// The plug-in call sequence every world's adapter follows for one command: find the exported
// interface and function, compare the function's declared types with the ones the binding
// expects, call it and take its single result apart.
namespace corvane::native::plugin::bindings {

struct ExportCall {
  std::string_view interface_name;
  std::string_view function_name;
  std::vector<Type> params;
  Type result;
};

// Runs the call and returns its one result value; every failure comes back as its text
// ("Interface not found", "Function 'x' not found", the signature texts, the interpreter's
// text of a trap).
Lifted<Value> call_export(const wasm::Instance& instance, const ExportCall& call,
                          std::vector<Value> args);

// The payload of a result<T, string> value: the ok payload, or the plug-in's own err text.
// "Incorrect type." for a non-result or a non-string err payload, "Incorrect result type."
// for a case without payload.
Lifted<Value> ok_payload(Value result);

// call_export followed by ok_payload, with `ok` as the ok type of the expected result.
Lifted<Value> call_for_ok(const wasm::Instance& instance, std::string_view interface_name,
                          std::string_view function_name, std::vector<Type> params, Type ok,
                          std::vector<Value> args);

}  // namespace corvane::native::plugin::bindings
