#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "native/wasm/engine.h"
#include "native/wasm/error.h"
#include "native/wasm/types.h"

namespace corvane::native::wasm {

namespace ast {
struct Component;
}

// A function a component imports or exports. `interface_name` is the instance it belongs to
// ("component:content-resolver/utils"); it is empty for a function imported or exported on
// its own.
struct FunctionInfo {
  std::string interface_name;
  std::string name;
  std::vector<std::string> param_names;
  std::vector<Type> params;
  std::vector<Type> results;
};

// A decoded and validated component binary, ready to be instantiated any number of times.
// Immutable and safe to share between threads.
class Component {
 public:
  // Decodes the bytes and validates every core module in them. The bytes are not kept.
  // A core module, a damaged or truncated file and unsupported features give an Error. When
  // the engine compiles and the compiler cannot take a core module the interpreter can, the
  // component runs in the interpreter (and says so in the log).
  static std::expected<Component, Error> from_bytes(const Engine& engine,
                                                    std::span<const uint8_t> bytes);

  // The functions the component imports and exports, with their declared types.
  std::vector<FunctionInfo> imported_functions() const;
  std::vector<FunctionInfo> exported_functions() const;

  const ast::Component& ast() const { return *ast_; }
  // The runtime its core modules run in: the engine's, or the interpreter where the compiler
  // cannot take one of them.
  CoreRuntime core_runtime() const { return runtime_; }

 private:
  Component(std::shared_ptr<const ast::Component> ast, CoreRuntime runtime)
      : ast_(std::move(ast)), runtime_(runtime) {}
  std::shared_ptr<const ast::Component> ast_;
  CoreRuntime runtime_;
};

}  // namespace corvane::native::wasm
