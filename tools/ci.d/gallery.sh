#!/usr/bin/env bash
# Starts the program in a prepared profile and saves a picture of every route, sheet and dialog
# at a compact, a medium and a wide window into BUILD_DIR/gallery, and at the compact one in
# German, Japanese, Turkish and Hindi into BUILD_DIR/gallery/LANGUAGE; fails, naming the screen,
# when Qt warns while one is shown, one shows a placeholder, an error or an endless loading, or
# its text does not fit or cannot be read, or a control cannot be reached
# (tools/gallery/fit_check.h), or one cannot be opened, pictured or closed within its bound
# (tools/gallery/screen_bound.h). The languages run side by side; it takes three to four minutes.
#   tools/ci.d/gallery.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out="$build/gallery"
rm -rf "$out"
mkdir -p "$out"
languages=(en de ja tr hi)
pids=()
for language in "${languages[@]}"; do
  dir="$out"
  [ "$language" = en ] || dir="$out/$language"
  mkdir -p "$dir"
  # The library beside the program; named, because a sanitizer's dlopen does not search there.
  QT_QPA_PLATFORM=offscreen CORVANE_NATIVE_DIR="$build/bin" \
    timeout 600 "$build/bin/corvane-gallery" "$dir" --language "$language" \
    >"$dir/gallery.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!languages[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    dir="$out"
    [ "${languages[$i]}" = en ] || dir="$out/${languages[$i]}"
    echo "gallery: ${languages[$i]} failed:"
    grep -v '^gallery: [A-Za-z0-9-]*$' "$dir/gallery.log" | grep '^gallery: ' || tail -20 "$dir/gallery.log"
  fi
done
echo "gallery: $(find "$out" -name '*.png' | wc -l) pictures in $out"
exit "$failed"
