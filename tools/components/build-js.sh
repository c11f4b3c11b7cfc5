#!/usr/bin/env bash
# Builds the test content resolver written in JavaScript (guests/plugin-content-resolver-js)
# into a component with the pinned tool chain's componentize, which embeds a JavaScript engine
# compiled to WebAssembly (about 14 MB). Its output is not byte-reproducible: the engine's
# initialised memory is snapshotted into the module and differs in millions of bytes from one
# build to the next. So unlike the C guests it is not a committed fixture: the build makes it
# into the build folder from the locked tool chain (`npm ci` in this folder; nothing is
# fetched here).
#
#   tools/components/build-js.sh OUTPUT_FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build-js.sh OUTPUT_FILE}
jco="$here/node_modules/.bin/jco"
[ -x "$jco" ] || { echo "build-js.sh: run 'npm ci' in $here first" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
# Every WASI feature off: the plug-in imports the content-resolver world's host interface and
# nothing else, as the plug-in host requires.
"$jco" componentize "$here/guests/plugin-content-resolver-js/resolver.js" \
  --wit "$here/guests/plugin-content-resolver/wit" --disable all -o "$out.part" >/dev/null
mv "$out.part" "$out"
