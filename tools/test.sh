#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: once in a normal build, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the concurrency tests (test suites
# whose names end in "Concurrency") once more with ThreadSanitizer. Further checks live in
# tools/ci.d/*.sh and get the normal build folder as their argument.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/setup.sh"
. "$root/tools/test_env.sh"

section() { printf '\n=== %s\n' "$*"; }

section "build"
mkdir -p "$root/build"
"$root/tools/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
section "tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300)

section "build with address and undefined-behaviour sanitizers"
mkdir -p "$root/build-asan"
"$root/tools/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DCORVANE_SANITIZE=address,undefined -DCORVANE_BUILD_BENCH=OFF
section "tests with address and undefined-behaviour sanitizers"
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 600)

section "build with thread sanitizer (native only)"
mkdir -p "$root/build-tsan"
"$root/tools/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
  -DCORVANE_SANITIZE=thread -DCORVANE_BUILD_APP=OFF -DCORVANE_BUILD_BENCH=OFF
section "concurrency tests with thread sanitizer"
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 600 -R 'Concurrency\.' --no-tests=ignore)

for check in "$root"/tools/ci.d/*.sh; do
  [ -x "$check" ] || continue
  section "$(basename "$check")"
  "$check" "$root/build"
done
section "all tests passed"
