#!/usr/bin/env bash
# Starts the program in a prepared profile and saves a picture of every route, sheet and dialog
# at a compact, a medium and a wide window into BUILD_DIR/gallery; fails, naming the screen,
# when Qt warns while one is shown, one shows a placeholder, an error or an endless loading, or
# its text does not fit (tools/gallery/fit_check.h). It takes about three minutes.
#   tools/ci.d/gallery.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out="$build/gallery"
rm -rf "$out"
mkdir -p "$out"
# The library beside the program; named, because a sanitizer's dlopen does not search there.
QT_QPA_PLATFORM=offscreen CORVANE_NATIVE_DIR="$build/bin" \
  timeout 600 "$build/bin/corvane-gallery" "$out"
echo "gallery: $(find "$out" -name '*.png' | wc -l) pictures in $out"
