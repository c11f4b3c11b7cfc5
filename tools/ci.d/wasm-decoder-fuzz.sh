#!/usr/bin/env bash
# Fuzzes the component decoder for a bounded time (WASM_FUZZ_SECONDS, default 60) under
# AddressSanitizer and UndefinedBehaviorSanitizer, starting from the test components.
#   tools/ci.d/wasm-decoder-fuzz.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/fuzz/fuzz.sh" "$1" component_decoder_fuzzer "${WASM_FUZZ_SECONDS:-60}" \
  "$root/tests/fixtures/wasm" \
  tools/fuzz/component_decoder_fuzzer.cpp native/wasm/component_decoder.cpp \
  native/wasm/types.cpp native/utils/text.cpp native/wasm/core_runtime_wabt.cpp \
  native/wasm/core_runtime_names.cpp native/wasm/core_runtime.cpp native/utils/log.cpp \
  "$root/.deps/wabt/lib/libwabt.a"
