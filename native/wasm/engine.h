#pragma once

#include <memory>
#include <mutex>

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

  CoreRuntime core_runtime() const;

  // The process-wide engine: the compiler where it is available and works, else the
  // interpreter. CORVANE_WASM_RUNTIME=interpreter|compiler chooses instead. It chooses at its
  // first component, because finding out starts the compiler (its threads and a few MiB), which
  // a process that loads no plug-in never needs.
  static std::shared_ptr<const Engine> shared();

 private:
  struct ChosenAtFirstUse {};
  explicit Engine(ChosenAtFirstUse) : choose_(true) {}

  bool choose_ = false;
  mutable std::once_flag chosen_;
  mutable CoreRuntime runtime_ = CoreRuntime::interpreter;
};

}  // namespace corvane::native::wasm
