#!/usr/bin/env bash
# Builds the program's Windows-only code with mingw-w64 and links it against the system
# libraries it imports from, so it stays compilable although nothing here runs it.
#   tools/ci.d/win32-runner.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
cxx=x86_64-w64-mingw32-g++-posix
out="$build/win32"
mkdir -p "$out"
flags=(-std=c++2b -O1 -Wall -Wextra -Werror -municode -I "$root")
# A driver that reaches every entry point, so the link proves the imports resolve.
cat > "$out/driver.cpp" <<'CPP'
#include "runner/win32/win32_runner.h"
int wmain() {
  using namespace corvane::runner::win32;
  InstanceMutex mutex;
  if (mutex.alreadyRunning()) activateFirstInstanceWindow();
  attachOrCreateConsole();
  enableDarkMenus();
  applyTitleBarTheme(GetConsoleWindow());
  return static_cast<int>(commandLineArguments().size() + toUtf8(L"x").size());
}
CPP
"$cxx" "${flags[@]}" "$out/driver.cpp" "$root/runner/win32/win32_runner.cpp" -o "$out/driver.exe" \
  -static -ldwmapi -lshell32 -ladvapi32 -luser32
echo "win32-runner: Windows code of the program builds and links"
