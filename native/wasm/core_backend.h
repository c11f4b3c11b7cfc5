#pragma once

#include "native/wasm/core_runtime.h"

// What core_runtime.cpp dispatches to: the interpreter, linked in, and the compiler, a module
// of its own loaded on first use. The compiler's library replaces abort() for the whole
// process and installs fault handlers, so a process that never runs a compiled module never
// loads it, and one whose machine lacks it still runs every plug-in in the interpreter.
namespace corvane::native::wasm::core {

std::shared_ptr<const Module> compile_interpreted(const uint8_t* bytes, size_t size,
                                                  std::string* error);
std::unique_ptr<Store> new_interpreter_store();

// The compiler module's one entry point, `corvane_wasm_compiler`, gives this table.
struct CompilerBackend {
  // Starts the engine in this process; false with `error` set when it cannot.
  bool (*start)(std::string* error);
  std::shared_ptr<const Module> (*compile)(const uint8_t* bytes, size_t size, std::string* error);
  std::unique_ptr<Store> (*new_store)();
  // Ends the engine at process exit: stores still alive stop working and their threads end.
  void (*stop)();
};

inline constexpr const char* compiler_entry_point = "corvane_wasm_compiler";
inline constexpr const char* compiler_module_name = "libcorvane_wasm_compiler.so";

}  // namespace corvane::native::wasm::core
