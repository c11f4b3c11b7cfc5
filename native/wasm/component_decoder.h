#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "native/wasm/component_ast.h"

namespace corvane::native::wasm::ast {

struct DecodeOptions {
  // Whether embedded core modules are validated and compiled (they always are for running
  // them; decoding alone may skip it).
  bool compile_modules = true;
  // The runtime they are compiled for.
  CoreRuntime runtime = CoreRuntime::interpreter;
  // Set to the compiler's text when it refuses a core module the interpreter accepts (the
  // decoding then fails).
  std::string* compiler_refusal = nullptr;
};

// Decodes and checks a component binary. Malformed, truncated and unsupported input gives a
// message naming the byte offset where decoding stopped.
std::expected<std::shared_ptr<const Component>, std::string> decode(std::span<const uint8_t> bytes,
                                                                    const DecodeOptions& options);

}  // namespace corvane::native::wasm::ast
