#!/usr/bin/env bash
# Builds the program's Windows-only code with mingw-w64 into test programs and runs them under
# wine (a private wine prefix, a virtual display for the windows of the hand-over checks): the
# runner with its resources, the presence channel's named pipe, the plug-in unpacker's writes
# below its folder (the unpacker itself needs libarchive, which has no mingw-w64 build), and the
# HTTP client's reading of the user's Internet Settings proxy.
#   tools/ci.d/win32-runner.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out="$build/win32"
mkdir -p "$out"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version="$(cache_value CMAKE_PROJECT_VERSION)+$(cache_value CORVANE_BUILD_NUMBER)"
numbers="$(cache_value CMAKE_PROJECT_VERSION | tr . ,),$(cache_value CORVANE_BUILD_NUMBER)"

x86_64-w64-mingw32-windres -I "$root/runner/win32" -DCORVANE_VERSION_TEXT="\\\"$version\\\"" \
  -DCORVANE_VERSION_NUMBERS="$numbers" "$root/runner/win32/corvane.rc" -O coff -o "$out/resources.o"
x86_64-w64-mingw32-g++-posix -std=c++2b -O1 -Wall -Wextra -Werror -municode -I "$root" \
  -DCORVANE_EXPECTED_VERSION="L\"$version\"" "$root/tests/win32/win32_runner_test.cpp" \
  "$root/runner/win32/win32_runner.cpp" "$out/resources.o" -o "$out/win32_runner_test.exe" \
  -static -ldwmapi -lshell32 -ladvapi32 -luser32 -lversion
# The native code's JSON library is header-only: only its folder is shown to the cross compiler.
mkdir -p "$out/include"
ln -sfn /usr/include/nlohmann "$out/include/nlohmann"
x86_64-w64-mingw32-g++-posix -std=c++2b -O1 -Wall -Wextra -Werror -municode -I "$root" \
  -isystem "$out/include" "$root/tests/win32/presence_pipe_test.cpp" \
  "$root/native/discord_rpc/ipc.cpp" "$root/native/discord_rpc/ipc_transport_win32.cpp" \
  -o "$out/presence_pipe_test.exe" -static
x86_64-w64-mingw32-g++-posix -std=c++2b -O1 -Wall -Wextra -Werror -municode -I "$root" \
  "$root/tests/win32/unpack_files_test.cpp" "$root/native/api/plugin/unpack_files_win32.cpp" \
  -o "$out/unpack_files_test.exe" -static
x86_64-w64-mingw32-g++-posix -std=c++2b -O1 -Wall -Wextra -Werror -municode -I "$root" \
  "$root/tests/win32/system_proxy_test.cpp" "$root/native/utils/system_proxy.cpp" \
  "$root/native/utils/system_proxy_win32.cpp" -o "$out/system_proxy_test.exe" -static -ladvapi32

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
# The first start makes the prefix; the wine server it leaves is awaited, so the checks start
# a fresh one that sees the virtual display.
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
xvfb-run -a "$wine" "$out/win32_runner_test.exe" </dev/null
for check in presence_pipe_test unpack_files_test; do "$wine" "$out/$check.exe" </dev/null; done
# The proxy settings as a user's control panel writes them, each read back by the client's code.
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
reg() { "$wine" reg "$@" /f >/dev/null 2>&1; }
proxy_check() { "$wine" "$out/system_proxy_test.exe" "$@" </dev/null; }
reg delete "$settings" /v ProxyServer || true
reg add "$settings" /v ProxyEnable /t REG_DWORD /d 0
proxy_check - -
reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1
proxy_check - -
reg add "$settings" /v ProxyServer /t REG_SZ /d 'proxy.corp.test:8080'
proxy_check http://proxy.corp.test:8080 http://proxy.corp.test:8080
reg add "$settings" /v ProxyServer /t REG_SZ /d 'http=web.corp.test:3128;https=tls.corp.test:3129;ftp=f.test:21'
proxy_check http://web.corp.test:3128 http://tls.corp.test:3129
reg add "$settings" /v ProxyEnable /t REG_DWORD /d 0
proxy_check - -
"$wineserver" -w
echo "win32-runner: the Windows code passes its checks under wine"
