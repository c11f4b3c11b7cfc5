#pragma once

#include <memory>

namespace corvane::native::wasm {

// How core modules run: in the interpreter (the reference, able to run every module the
// component layer accepts) or compiled to machine code (far faster; a component whose modules
// the compiler cannot take runs in the interpreter instead).
enum class CoreRuntime { interpreter, compiler };

// The configuration every component is compiled and run with. One engine serves the whole
// process; it is immutable and safe to share between threads. Nothing bounds how long guest
// code runs.
class Engine {
 public:
  explicit Engine(CoreRuntime runtime = CoreRuntime::interpreter) : runtime_(runtime) {}

  CoreRuntime core_runtime() const { return runtime_; }

  // The process-wide engine, created on first use: the compiler where it is available and
  // works, else the interpreter. CORVANE_WASM_RUNTIME=interpreter|compiler chooses instead.
  static std::shared_ptr<const Engine> shared();

 private:
  CoreRuntime runtime_;
};

}  // namespace corvane::native::wasm
