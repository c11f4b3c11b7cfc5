#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "native/wasm/component.h"
#include "native/wasm/instance.h"
#include "native/wasm/linker.h"

namespace corvane::native::wasm {

// Lets test failures show values in their readable form.
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.to_string(); }

}  // namespace corvane::native::wasm

namespace corvane::native::wasm::testing {

// The bytes of tests/fixtures/wasm/NAME.wasm.
std::vector<uint8_t> fixture_bytes(const std::string& name);

Component load_fixture(const std::string& name);

// A linker whose functions answer with their arguments: f(x) -> x, f(a, b) -> tuple<a, b>,
// f() -> (). Every function the component imports is defined so.
Linker echo_linker(const Component& component);

// An instance of the fixture linked against echo_linker.
Instance instantiate_echo(const Component& component);

// Calls api function `name` of `interface_name` and returns its results, failing the test
// on an error.
std::vector<Value> call(const Instance& instance, const std::string& interface_name,
                        const std::string& name, const std::vector<Value>& args);

}  // namespace corvane::native::wasm::testing
