#pragma once

#include <string>

namespace corvane::native::wasm {

// A failure of the component runtime: decoding, linking, instantiating or calling. The message
// is meant for people and carries the interpreter's own text where it has one.
struct Error {
  std::string message;
};

}  // namespace corvane::native::wasm
