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

// Every function a world's components export, with the types its adapter calls them with:
// the one statement of the world's exports, which the adapter calls through and a test holds
// against the test components built from the world's interface files.
using WorldCalls = std::vector<ExportCall>;

// The world's function of that name, or none.
const ExportCall* world_call(const WorldCalls& calls, std::string_view function_name);

// call_export of the world's function of that name; "Function 'x' not found" for one the world
// does not list.
Lifted<Value> call_export(const wasm::Instance& instance, const WorldCalls& calls,
                          std::string_view function_name, std::vector<Value> args);

// call_export followed by ok_payload, for a function whose result is result<T, string>.
Lifted<Value> call_for_ok(const wasm::Instance& instance, const WorldCalls& calls,
                          std::string_view function_name, std::vector<Value> args);

}  // namespace corvane::native::plugin::bindings
