#ifdef _WIN32
// The user's Internet Settings: ProxyServer counts only while ProxyEnable is set.
#include <windows.h>

#include <string>

#include "native/utils/system_proxy.h"

namespace corvane::native::utils {
namespace {

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

bool proxy_enabled() {
  DWORD enabled = 0;
  DWORD size = sizeof enabled;
  return RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", RRF_RT_REG_DWORD,
                      nullptr, &enabled, &size) == ERROR_SUCCESS &&
         enabled != 0;
}

std::string proxy_server() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", RRF_RT_REG_SZ, nullptr,
                   nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", RRF_RT_REG_SZ, nullptr,
                   value.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  const int length = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

}  // namespace

std::string system_proxy_for(std::string_view scheme) {
  if (!proxy_enabled()) return {};
  return proxy_from_internet_settings(proxy_server(), scheme);
}

}  // namespace corvane::native::utils
#endif
