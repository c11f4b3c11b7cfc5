/*
 * Turns core types and item kinds into the text used in messages, with function types in the style
 * of the WebAssembly text format.
 */
#include "native/wasm/core_runtime.h"

// Also built into the compiler module, which links nothing of the native library.
namespace corvane::native::wasm::core {

const char* val_type_name(ValType type) {
  switch (type) {
    case ValType::i32:
      return "i32";
    case ValType::i64:
      return "i64";
    case ValType::f32:
      return "f32";
    case ValType::f64:
      return "f64";
    case ValType::v128:
      return "v128";
    case ValType::funcref:
      return "funcref";
    case ValType::externref:
      return "externref";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new enumerator is not handled.
  return "?";
}

const char* extern_kind_name(ExternKind kind) {
  switch (kind) {
    case ExternKind::func:
      return "func";
    case ExternKind::table:
      return "table";
    case ExternKind::memory:
      return "memory";
    case ExternKind::global:
      return "global";
    case ExternKind::tag:
      return "tag";
  }
  return "?";
}

// Empty lists are left out: no parameters and no results give "(func)", while i32 and i64 in with
// f32 out give "(func (param i32 i64) (result f32))".
std::string to_string(const FuncType& type) {
  std::string out = "(func";
  if (!type.params.empty()) {
    out += " (param";
    for (auto t : type.params) {
      out += ' ';
      out += val_type_name(t);
    }
    out += ')';
  }
  if (!type.results.empty()) {
    out += " (result";
    for (auto t : type.results) {
      out += ' ';
      out += val_type_name(t);
    }
    out += ')';
  }
  out += ')';
  return out;
}

}  // namespace corvane::native::wasm::core
