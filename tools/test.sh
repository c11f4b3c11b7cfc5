#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: once in a normal build, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the concurrency tests (test suites
# whose names end in "Concurrency") once more with ThreadSanitizer. Further checks live in
# tools/ci.d/*.sh and get the normal build folder as their argument. Each section's header
# says how many seconds into the run it starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/setup.sh"
. "$root/tools/test_env.sh"

started=$SECONDS
section() { printf '\n=== %s (%d s)\n' "$*" $((SECONDS - started)); }

section "build"
mkdir -p "$root/build"
"$root/tools/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
section "tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300)

# The further checks read only the normal build, and each keeps about one core busy (fuzzing,
# pictures, wine): they run side by side while the sanitizer build compiles, and report once it
# is done, before the sanitizer tests, which have the machine to themselves. A failed check
# fails the command at its end, once every test has run, as when the checks ran last.
checks=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$checks"' EXIT
for check in "$root"/tools/ci.d/*.sh; do
  [ -x "$check" ] || continue
  name=$(basename "$check" .sh)
  ( status=0; "$check" "$root/build" > "$checks/$name.log" 2>&1 || status=$?
    echo "$status" > "$checks/$name.status" ) &
done

section "build with address and undefined-behaviour sanitizers"
mkdir -p "$root/build-asan"
"$root/tools/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DCORVANE_SANITIZE=address,undefined -DCORVANE_BUILD_BENCH=OFF

wait
failed_checks=""
for log in "$checks"/*.log; do
  [ -e "$log" ] || continue
  name=$(basename "$log" .log)
  section "$name"
  cat "$log"
  status=$(cat "$checks/$name.status" 2>/dev/null || echo 1)
  if [ "$status" -ne 0 ]; then
    echo "$name failed with status $status"
    failed_checks="$failed_checks $name"
  fi
done
section "tests with address and undefined-behaviour sanitizers"
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 600)

section "build with thread sanitizer (native only)"
mkdir -p "$root/build-tsan"
"$root/tools/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
  -DCORVANE_SANITIZE=thread -DCORVANE_BUILD_APP=OFF -DCORVANE_BUILD_BENCH=OFF
section "concurrency tests with thread sanitizer"
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 600 -R 'Concurrency\.' --no-tests=ignore)
if [ -n "$failed_checks" ]; then
  section "every test passed, but these checks failed:$failed_checks"
  exit 1
fi
section "all tests passed"
