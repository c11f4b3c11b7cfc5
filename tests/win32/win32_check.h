#pragma once
// What the Windows test programs share: each check prints one line, and the program's exit
// code says whether all passed (these programs run under wine, where GoogleTest is not built).
#include <cstdio>

namespace corvane::win32_testing {

inline int failures = 0;

inline void check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

inline int finish() {
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}

}  // namespace corvane::win32_testing
