#!/usr/bin/env bash
# Configures and builds one build folder.
#   tools/build.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -G Ninja "$@" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
# A compile of the larger files takes up to a gigabyte: run no more jobs than the memory
# available holds, and start none while the machine is already busy with other builds.
cores=$(nproc)
mem_gb=$(awk '/MemAvailable/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=$(( mem_gb < cores + 2 ? mem_gb : cores + 2 ))
[ "$jobs" -ge 1 ] || jobs=1
cmake --build "$dir" -- -k 0 -j "$jobs" -l "$cores"
