/*
 * Keeps the host functions that components may import in a map ordered by interface name and
 * function name. define refuses incomplete or repeated entries, so find has at most one answer.
 */
#include "native/wasm/linker.h"

namespace corvane::native::wasm {

std::expected<void, Error> Linker::define(std::string_view interface_name,
                                          std::string_view function_name, std::vector<Type> params,
                                          std::vector<Type> results, HostFunction function) {
  if (function_name.empty()) return std::unexpected(Error{"a host function needs a name"});
  if (!function) {
    return std::unexpected(Error{"host function '" + std::string(function_name) + "' has no body"});
  }
  auto key = std::make_pair(std::string(interface_name), std::string(function_name));
  // Without this test emplace would silently keep the old definition.
  if (definitions_.contains(key)) {
    return std::unexpected(
        Error{"function '" + key.second + "' of '" + key.first + "' is already defined"});
  }
  definitions_.emplace(std::move(key),
                       HostDefinition{std::move(params), std::move(results), std::move(function)});
  return {};
}

const HostDefinition* Linker::find(std::string_view interface_name,
                                   std::string_view function_name) const {
  auto it =
      definitions_.find(std::make_pair(std::string(interface_name), std::string(function_name)));
  return it == definitions_.end() ? nullptr : &it->second;
}

bool Linker::has_interface(std::string_view interface_name) const {
  // An empty function name sorts first, so this lands on the interface's first function if it has
  // one. With only ("b", "f") defined, asking for "a" lands on that entry, and comparing names
  // gives false.
  auto it = definitions_.lower_bound(std::make_pair(std::string(interface_name), std::string()));
  return it != definitions_.end() && it->first.first == interface_name;
}

}  // namespace corvane::native::wasm
