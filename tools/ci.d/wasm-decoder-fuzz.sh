#!/usr/bin/env bash
# Fuzzes the component decoder for a bounded time (WASM_FUZZ_SECONDS, default 60) under
# AddressSanitizer and UndefinedBehaviorSanitizer, starting from the test components.
#   tools/ci.d/wasm-decoder-fuzz.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
seconds=${WASM_FUZZ_SECONDS:-60}
clang=clang++-19
out="$build/fuzz"
mkdir -p "$out/corpus"
flags=(-g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I "$root")
objects=()
for source in tools/fuzz/component_decoder_fuzzer.cpp native/wasm/component_decoder.cpp \
              native/wasm/types.cpp native/utils/text.cpp native/wasm/core_runtime_wabt.cpp; do
  object="$out/$(basename "$source" .cpp).o"
  case $source in
    *_wabt.cpp) std=(-std=c++17 -I "$root/.deps/wabt/include") ;;
    *) std=(-std=c++2b) ;;
  esac
  "$clang" "${std[@]}" "${flags[@]}" -c "$root/$source" -o "$object"
  objects+=("$object")
done
"$clang" "${flags[@]}" -o "$out/component_decoder_fuzzer" "${objects[@]}" "$root/.deps/wabt/lib/libwabt.a"
cp "$root"/tests/fixtures/wasm/*.wasm "$out/corpus/"
"$out/component_decoder_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" 2>"$out/fuzz.log" || { tail -n 60 "$out/fuzz.log"; exit 1; }
grep -E '^stat::number_of_executed_units' "$out/fuzz.log" | sed 's/^/wasm-decoder-fuzz: /'
