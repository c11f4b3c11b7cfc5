#pragma once

// The proxy the user set for the whole system, for requests whose environment names none: on
// Windows the user's Internet Settings (the registry values ProxyEnable and ProxyServer), none
// elsewhere. One reader per system: system_proxy.cpp, system_proxy_win32.cpp.

#include <string>
#include <string_view>

namespace corvane::native::utils {

// The proxy that a ProxyServer value names for requests to `scheme` ("http" or "https"): the
// value is either one address for every scheme ("host:port") or entries "scheme=address"
// separated by ';' or white space, where a "socks=" entry serves the schemes that have no entry
// of their own. An address without a scheme of its own is an HTTP proxy ("http://host:port"); a
// SOCKS entry's is a SOCKS 4 one. Empty when the value names none for the scheme.
std::string proxy_from_internet_settings(std::string_view proxy_server, std::string_view scheme);

// The user's proxy for `scheme` when one is switched on; empty otherwise.
std::string system_proxy_for(std::string_view scheme);

}  // namespace corvane::native::utils
