#pragma once

#include <memory>

namespace corvane::native::wasm {

// The configuration every component is compiled and run with. One engine serves the whole
// process; it is immutable and safe to share between threads. Nothing bounds how long guest
// code runs.
class Engine {
 public:
  Engine() = default;

  // The process-wide engine, created on first use.
  static std::shared_ptr<const Engine> shared();
};

}  // namespace corvane::native::wasm
