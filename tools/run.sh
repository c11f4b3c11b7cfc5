#!/usr/bin/env bash
# Sets up the machine, builds Corvane and starts it. Arguments are handed to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
mkdir -p "$root/build"
"$root/tools/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
exec "$root/build/bin/corvane" "$@"
