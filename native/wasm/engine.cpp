#include "native/wasm/engine.h"

namespace corvane::native::wasm {

std::shared_ptr<const Engine> Engine::shared() {
  static const auto engine = std::make_shared<const Engine>();
  return engine;
}

}  // namespace corvane::native::wasm
