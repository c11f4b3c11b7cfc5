#!/usr/bin/env bash
# Rebuilds the WebAssembly test components in tests/fixtures/wasm/ from the C guests and WIT
# worlds in tools/components/guests/. Needs clang and wasm-ld (Debian's clang-19 and lld-19)
# and the component tooling of tools/components (installed with `npm ci` there).
#
#   tools/components/build.sh [OUTPUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/tests/fixtures/wasm}
jco="$here/node_modules/.bin/jco"
clang=${CLANG:-clang-19}
[ -x "$jco" ] || { echo "build.sh: run 'npm ci' in $here first" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Features current compilers emit; the guests exercise bulk memory and saturating conversions.
cflags=(--target=wasm32 -O2 -ffreestanding -nostdlib -mbulk-memory -mnontrapping-fptoint
        -msign-ext -mmutable-globals -mreference-types -mmultivalue
        -I "$here/guests/include" -Wl,--no-entry -Wl,--strip-all)

# guest NAME [SOURCE [WIT [EMBED-OPTIONS...]]]: one component from one C file and one world.
guest() {
  local name=$1 source=${2:-$1} wit=${3:-$1}
  shift $(( $# < 3 ? $# : 3 ))
  "$clang" "${cflags[@]}" -o "$work/$name.core.wasm" "$here/guests/$source/guest.c"
  "$jco" embed --wit "$here/guests/$wit/wit" "$@" "$work/$name.core.wasm" -o "$work/$name.embedded.wasm" >/dev/null
  "$jco" new "$work/$name.embedded.wasm" -o "$out/$name.wasm" >/dev/null
}

# wat NAME: a component written by hand in the text format.
wat() {
  "$jco" parse "$here/guests/$1/component.wat" -o "$out/$1.wasm" >/dev/null
}

guest values
guest faults
guest missing
guest mismatch
guest resource
guest strings-utf16 strings strings --string-encoding utf16
guest strings-latin1 strings strings --string-encoding compact-utf16
wat linking
# The test plug-ins of the five worlds, and components that do not fit them.
guest plugin-content-resolver
guest plugin-chart-provider
guest plugin-lyrics-provider
guest plugin-search-suggestions
guest plugin-content-importer
guest plugin-resolver-misfit
guest plugin-importer-misfit
guest plugin-stray-export
guest plugin-no-exports
guest plugin-extra-import
guest plugin-wrong-import
# A core module is not a component: loading it must fail.
cp "$work/values.core.wasm" "$out/core-module.wasm"
echo "build.sh: components written to $out"
