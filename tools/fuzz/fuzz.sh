#!/usr/bin/env bash
# Builds one libFuzzer target under AddressSanitizer and UndefinedBehaviorSanitizer and runs it
# for a bounded time, starting from a copy of its seed corpus (the committed seeds stay as they
# are). Sources are paths inside the repository, or "build:PATH" for a file the build generated
# (the bridge's app-side types); a ".a" or "-l" argument is linked as it is, and "pkg:NAME" adds
# a pkg-config package's compile and link flags (the app's readers need Qt) and "-IFOLDER" a
# folder of headers.
#   tools/fuzz/fuzz.sh BUILD_DIR NAME SECONDS SEED_DIR SOURCE...
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
name=$2 seconds=$3 seeds=$4
shift 4
clang=clang++-19
out="$build/fuzz/$name"
rm -rf "$out" && mkdir -p "$out/corpus"
flags=(-g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Wno-deprecated-declarations -I "$root"
       -I "$build/generated")
inputs=()
sources=()
links=()
for source in "$@"; do
  case $source in
    pkg:*)
      read -ra cflags <<< "$(pkg-config --cflags "${source#pkg:}") -fPIC"
      read -ra libs <<< "$(pkg-config --libs "${source#pkg:}")"
      flags+=("${cflags[@]}"); links+=("${libs[@]}") ;;
    -I*) flags+=("$source") ;;
    *) sources+=("$source") ;;
  esac
done
for source in "${sources[@]}"; do
  case $source in
    *.a | -l*) inputs+=("$source"); continue ;;
    # Files that include wabt stay in its C++17 island.
    *_wabt.cpp) std=(-std=c++17 -I "$root/.deps/wabt/include") ;;
    *) std=(-std=c++2b) ;;
  esac
  case $source in
    build:*) path="$build/${source#build:}" ;;
    *) path="$root/$source" ;;
  esac
  object="$out/$(basename "$source" .cpp).o"
  "$clang" "${std[@]}" "${flags[@]}" -c "$path" -o "$object"
  inputs+=("$object")
done
"$clang" "${flags[@]}" -o "$out/$name" "${inputs[@]}" "${links[@]}"
cp "$seeds"/* "$out/corpus/"
"$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/corpus" 2>"$out/fuzz.log" || { tail -n 60 "$out/fuzz.log"; exit 1; }
grep -E '^stat::number_of_executed_units' "$out/fuzz.log" | sed "s/^/$name: /"
