#include "native/utils/system_proxy.h"

#include <vector>

namespace corvane::native::utils {
namespace {

bool is_separator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> entries_of(std::string_view value) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_separator(value[i])) ++i;
    const std::size_t start = i;
    while (i < value.size() && !is_separator(value[i])) ++i;
    if (i > start) out.push_back(value.substr(start, i - start));
  }
  return out;
}

std::string with_scheme(std::string_view address, std::string_view scheme) {
  if (address.empty()) return {};
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return std::string(scheme) + "://" + std::string(address);
}

}  // namespace

std::string proxy_from_internet_settings(std::string_view proxy_server, std::string_view scheme) {
  const std::vector<std::string_view> entries = entries_of(proxy_server);
  if (proxy_server.find('=') == std::string_view::npos) {
    return entries.empty() ? std::string() : with_scheme(entries.front(), "http");
  }
  std::string socks;
  for (std::string_view entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, equals);
    const std::string_view address = entry.substr(equals + 1);
    if (iequals(name, scheme)) return with_scheme(address, "http");
    if (iequals(name, "socks") && socks.empty()) socks = with_scheme(address, "socks4");
  }
  return socks;
}

#ifndef _WIN32
// Outside Windows the system's proxy setting is the environment, which the client reads itself.
std::string system_proxy_for(std::string_view) { return {}; }
#endif

}  // namespace corvane::native::utils
