#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build Corvane: installs the missing Debian packages and
# builds wabt's interpreter library from Debian's source package (position-independent, so it
# can live inside the shared native library; the binary package's libwabt.a is not).
#
#   tools/setup.sh            install packages and build wabt into .deps/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# One run at a time: a second one waits here, then finds the packages and wabt in place.
mkdir -p "$deps"
exec 9>"$deps/.setup.lock"
flock 9

# --- Debian packages -------------------------------------------------------------------------
mapfile -t wanted < <(grep -Ev '^\s*(#|$)' "$root/tools/debian-packages.txt")
# The test components' differential check runs their tooling on Node.js: Debian's, unless the
# machine already has a node of its own, which is left as it is.
if ! command -v node >/dev/null 2>&1; then
  wanted+=(nodejs)
  command -v npm >/dev/null 2>&1 || wanted+=(npm)
fi
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # apt stops at once on a lock another apt holds unless told to wait; its wait does not cover
  # the package lists' lock that "update" takes, so runs of this script also wait for each
  # other (two test commands started together on a fresh machine).
  apt_wait=(-o DPkg::Lock::Timeout=600)
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

# --- wabt from Debian's source package -------------------------------------------------------
wabt_prefix="$deps/wabt"
if [ ! -f "$wabt_prefix/lib/libwabt.a" ]; then
  work="$deps/wabt-src"
  rm -rf "$work" && mkdir -p "$work/parts" "$work/lists/partial"
  # A private deb-src list derived from the machine's own package sources, so the system's
  # apt configuration is never touched.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed -E 's/^Types:.*$/Types: deb-src/' "$f" > "$work/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -E '^deb ' "$f" | sed 's/^deb /deb-src /' >> "$work/parts/src.list" || true
  done
  aptsrc=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
          -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)
  (cd "$work" && apt-get "${aptsrc[@]}" update -qq && apt-get "${aptsrc[@]}" source --download-only wabt -qq)
  dsc=$(ls "$work"/wabt_*.dsc | head -n1)
  # apt has checked the files against the signed source index; dpkg-source cannot check the
  # maintainer signature without a keyring, so its warning goes to the log.
  (cd "$work" && dpkg-source -x "$dsc" src > "$work/unpack.log" 2>&1)
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTS=OFF -DBUILD_TOOLS=OFF -DBUILD_LIBWASM=OFF -DWITH_WASI=OFF \
    -DUSE_INTERNAL_SHA256=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_INSTALL_PREFIX="$wabt_prefix" > "$work/configure.log"
  cmake --build "$work/build" > "$work/build.log"
  cmake --install "$work/build" > "$work/install.log"
  rm -rf "$work"
  echo "setup: wabt built into $wabt_prefix"
fi
