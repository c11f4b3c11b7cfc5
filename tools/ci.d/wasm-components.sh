#!/usr/bin/env bash
# The WebAssembly test components: the build script must reproduce the committed fixtures
# byte for byte, the tooling's JavaScript runtime must give the same results as ours for the
# calls in tools/components/differential/, on each core runtime, and the plug-in written in
# JavaScript must run on ours. Needs Node.js; skipped without it.
#   tools/ci.d/wasm-components.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "wasm-components: skipped, Node.js is not installed"
  exit 0
fi
components="$root/tools/components"
(cd "$components" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$components/build.sh" "$fresh" >/dev/null
status=0
for f in "$root"/tests/fixtures/wasm/*.wasm "$fresh"/*.wasm; do
  name=$(basename "$f")
  if ! cmp -s "$root/tests/fixtures/wasm/$name" "$fresh/$name"; then
    echo "wasm-components: tests/fixtures/wasm/$name differs from what tools/components/build.sh makes"
    status=1
  fi
done
[ $status -eq 0 ] && echo "wasm-components: the fixtures are reproduced byte for byte"

# On both core runtimes (where the build has no compiler, both runs are interpreted).
for runtime in interpreter compiler; do
  export CORVANE_WASM_RUNTIME=$runtime
  for calls in "$components"/differential/*.json; do
    name=$(basename "$calls" .json)
    node "$components/differential.mjs" "$build/bin/corvane-wasm-call" \
      "$root/tests/fixtures/wasm/$name.wasm" "$calls" || status=1
  done
  # The tooling's runtime has no latin1+utf16 strings, and the faults guest traps on purpose.
  for name in values strings-utf16 linking; do
    node "$components/differential.mjs" "$build/bin/corvane-wasm-call" \
      "$root/tests/fixtures/wasm/$name.wasm" --random=50 || status=1
  done
done
# The test plug-in written in JavaScript is built, not committed (componentize's output differs
# from build to build): built here from the locked tool chain, our runtime must run it and
# answer as the C plug-in does.
"$components/build-js.sh" "$build/wasm/plugin-content-resolver-js.wasm"
for runtime in interpreter compiler; do
  CORVANE_WASM_RUNTIME=$runtime "$build/tests/native_wasm_tests" --gtest_filter='JsPlugin.*' \
    --gtest_brief=1 || status=1
done
exit $status
