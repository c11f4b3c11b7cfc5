#!/usr/bin/env bash
# The program's desktop entry and AppStream metadata pass the desktop's own validators, and each
# icon is the size its folder says.
#   tools/ci.d/desktop-files.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
status=0
for entry in "$root"/runner/linux/*.desktop; do
  desktop-file-validate "$entry" || status=1
done
for metainfo in "$root"/runner/linux/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" || status=1
done
for icon in "$root"/app/assets/icons/hicolor/*x*/apps/*.png; do
  expected=$(basename "$(dirname "$(dirname "$icon")")")
  actual=$(python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$icon")
  if [ "$actual" != "$expected" ]; then
    echo "desktop-files: ${icon#"$root"/} is $actual, not $expected"
    status=1
  fi
done
[ $status -eq 0 ] && echo "desktop-files: the desktop entry, the metadata and the icons are valid"
exit $status
