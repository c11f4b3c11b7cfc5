#include "native/wasm/engine.h"

#include <cstdlib>
#include <cstring>

namespace corvane::native::wasm {

namespace {

CoreRuntime default_runtime() {
  const char* chosen = std::getenv("CORVANE_WASM_RUNTIME");
  if (chosen && std::strcmp(chosen, "compiler") == 0) return CoreRuntime::compiler;
  return CoreRuntime::interpreter;
}

}  // namespace

std::shared_ptr<const Engine> Engine::shared() {
  static const auto engine = std::make_shared<const Engine>(default_runtime());
  return engine;
}

}  // namespace corvane::native::wasm
