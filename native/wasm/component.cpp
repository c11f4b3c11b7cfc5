/*
 * Turns component bytes into a shareable Component and answers which functions it imports and
 * exports. from_bytes picks a runtime, decodes the bytes into a syntax tree and wraps tree and
 * runtime together; the two listing methods later walk that tree's import and export lists without
 * touching the bytes again.
 */
#include "native/wasm/component.h"

#include "native/wasm/component_ast.h"
#include "native/wasm/component_decoder.h"
#include "native/utils/log.h"

namespace corvane::native::wasm {

std::expected<Component, Error> Component::from_bytes(const Engine& engine,
                                                      std::span<const uint8_t> bytes) {
  ast::DecodeOptions options;
  options.runtime = engine.core_runtime();
  if (options.runtime == CoreRuntime::compiler && !core::compiler_available()) {
    options.runtime = CoreRuntime::interpreter;
  }
  std::string refusal;
  options.compiler_refusal = &refusal;
  auto decoded = ast::decode(bytes, options);
  // The refusal text separates two failures: set, the compiler alone rejected a module, so all
  // bytes are decoded again for the interpreter; empty, the input is bad and the error stands.
  if (!decoded && !refusal.empty()) {
    log::warning("WebAssembly",
                 "a component runs in the interpreter, the compiler cannot take it: " + refusal);
    options.runtime = CoreRuntime::interpreter;
    decoded = ast::decode(bytes, options);
  }
  if (!decoded) return std::unexpected(Error{decoded.error()});
  return Component(std::move(*decoded), options.runtime);
}

namespace {

void list_functions(const ast::NamedList& items, std::vector<FunctionInfo>& out) {
  auto add = [&out](const std::string& interface_name, const ast::NamedDesc& item) {
    if (item.sort != ast::Sort::func || !item.desc.func) return;
    const auto& sig = *item.desc.func;
    out.push_back({interface_name, item.name, sig.param_names, sig.params, sig.results});
  };
  for (const auto& item : items.items) {
    // Instances are opened one level deep, so an instance inside an instance contributes nothing.
    if (item.sort == ast::Sort::instance && item.desc.exports) {
      for (const auto& member : item.desc.exports->items) add(item.name, member);
    } else {
      add("", item);
    }
  }
}

}  // namespace

std::vector<FunctionInfo> Component::imported_functions() const {
  std::vector<FunctionInfo> out;
  list_functions(ast_->imports, out);
  return out;
}

std::vector<FunctionInfo> Component::exported_functions() const {
  std::vector<FunctionInfo> out;
  list_functions(ast_->exports, out);
  return out;
}

}  // namespace corvane::native::wasm
