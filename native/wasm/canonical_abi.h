#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "native/wasm/component_ast.h"
#include "native/wasm/core_runtime.h"
#include "native/wasm/types.h"
#include "native/wasm/value.h"

// The canonical ABI: how component values travel as core values and through linear memory.
namespace corvane::native::wasm::abi {

constexpr size_t max_flat_params = 16;
constexpr size_t max_flat_results = 1;

// A failure while lifting or lowering; caught where control returns to the interpreter or to
// the caller, and never thrown through interpreter frames.
struct Trap {
  std::string message;
};

// The resolved canonical options of one lift or lower.
struct Options {
  core::Store* store = nullptr;
  std::optional<core::Extern> memory;
  std::optional<core::Extern> realloc;
  ast::CanonOptions::Encoding encoding = ast::CanonOptions::Encoding::utf8;
};

// Flat core types of a list of value types.
std::vector<core::ValType> flatten(std::span<const Type> types);

// The core signature of a lifted function (what the guest exports) and of a lowered function
// (what the guest imports).
core::FuncType lifted_core_type(const ast::FuncSig& sig);
core::FuncType lowered_core_type(const ast::FuncSig& sig);

// Checks that values fit their types (count, kinds, fields, cases, flags, chars, UTF-8),
// without touching any guest. Throws Trap.
void check_values(std::span<const Type> types, std::span<const Value> values);

// Lowers values of the given types, already checked by check_values, into core values. With more
// flat values than `max_flat` they go into guest memory: into a fresh allocation whose pointer is
// returned, or, when `out_pointer` is given, into the caller's buffer there (and nothing is
// returned). Throws Trap.
std::vector<core::Val> lower_values(const Options& options, size_t max_flat,
                                    std::span<const Type> types, std::span<const Value> values,
                                    std::optional<uint32_t> out_pointer = std::nullopt);

// Lifts values of the given types from core values (or from memory behind a pointer when they
// do not fit in `max_flat`). Throws Trap.
std::vector<Value> lift_values(const Options& options, size_t max_flat, std::span<const Type> types,
                               std::span<const core::Val> flat);

// Whether lifting or lowering these types touches memory (strings and lists).
bool needs_memory(std::span<const Type> types);

}  // namespace corvane::native::wasm::abi
