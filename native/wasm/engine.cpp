/*
 * Settles how core modules run: a recognised value of the environment variable wins, and any other
 * value, or none, leads to a probe of the compiler.
 */
#include "native/wasm/engine.h"

#include "native/wasm/core_runtime.h"

#include <cstdlib>
#include <cstring>

namespace corvane::native::wasm {

namespace {

CoreRuntime default_runtime() {
  const char* chosen = std::getenv("CORVANE_WASM_RUNTIME");
  if (chosen && std::strcmp(chosen, "interpreter") == 0) return CoreRuntime::interpreter;
  if (chosen && std::strcmp(chosen, "compiler") == 0) return CoreRuntime::compiler;
  // Where the compiler cannot start, components run in the interpreter all the same.
  return core::compiler_available() ? CoreRuntime::compiler : CoreRuntime::interpreter;
}

}  // namespace

CoreRuntime Engine::core_runtime() const {
  // Racing first callers wait here for one decision, so runtime_ is written before any of them
  // reads it.
  if (choose_) std::call_once(chosen_, [this] { runtime_ = default_runtime(); });
  return runtime_;
}

std::shared_ptr<const Engine> Engine::shared() {
  static const std::shared_ptr<const Engine> engine(new Engine(ChosenAtFirstUse{}));
  return engine;
}

}  // namespace corvane::native::wasm
