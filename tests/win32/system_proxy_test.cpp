// The user's Internet Settings proxy as the HTTP client reads it, run on Windows (or wine) after
// tools/ci.d/win32-runner.sh has set the registry values: the arguments are the proxies
// expected for http and for https, "-" for none.
#include <windows.h>

#include <cstdio>
#include <string>

#include "native/utils/system_proxy.h"
#include "tests/win32/win32_check.h"

namespace {
using corvane::win32_testing::check;

std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out.push_back(static_cast<char>(*text));
  return out == "-" ? std::string() : out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::printf("usage: system_proxy_test HTTP_PROXY HTTPS_PROXY (- for none)\n");
    return 2;
  }
  for (int i = 1; i <= 2; ++i) {
    const char* scheme = i == 1 ? "http" : "https";
    const std::string expected = narrow(argv[i]);
    const std::string got = corvane::native::utils::system_proxy_for(scheme);
    const std::string what =
        std::string(scheme) + " goes through '" + expected + "' (read '" + got + "')";
    check(got == expected, what.c_str());
  }
  return corvane::win32_testing::finish();
}
