// libFuzzer target for the component decoder: any input must decode or fail with a message,
// and whatever decodes must be describable, without crashes, leaks or reads out of bounds.
#include <cstddef>
#include <cstdint>

#include "native/wasm/component_decoder.h"

namespace wasm = corvane::native::wasm;

namespace {

void touch(const wasm::ast::NamedList& items) {
  for (const auto& item : items.items) {
    if (item.desc.func) {
      (void)wasm::to_string(item.desc.func->params);
      (void)wasm::to_string(item.desc.func->results);
      for (const auto& t : item.desc.func->params) (void)(t == t && t.abi_size() > 0);
    }
    if (item.desc.exports) touch(*item.desc.exports);
    if (item.desc.imports) touch(*item.desc.imports);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wasm::ast::DecodeOptions options;
  // Core modules are the interpreter's to check; this target is about the component layer.
  options.compile_modules = false;
  auto component = wasm::ast::decode({data, size}, options);
  if (component) {
    touch((*component)->imports);
    touch((*component)->exports);
  }
  return 0;
}
