#pragma once

#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/wasm/error.h"
#include "native/wasm/types.h"
#include "native/wasm/value.h"

namespace corvane::native::wasm {

// A host function: takes the arguments, returns exactly one value per declared result, or an
// Error whose message ends the guest's running call. It runs on the thread that called into
// the component and may block.
using HostFunction =
    std::function<std::expected<std::vector<Value>, Error>(std::span<const Value> args)>;

struct HostDefinition {
  std::vector<Type> params;
  std::vector<Type> results;
  HostFunction function;
};

// The host functions a component may import, by interface and function name. A component's
// import must match a definition's parameter and result types exactly (by structure) or it
// fails to instantiate. A linker is only read by instantiation and can serve many of them.
class Linker {
 public:
  // Defines `function_name` in the instance `interface_name` (empty: a function imported on
  // its own). Defining the same name twice is an error.
  std::expected<void, Error> define(std::string_view interface_name, std::string_view function_name,
                                    std::vector<Type> params, std::vector<Type> results,
                                    HostFunction function);

  const HostDefinition* find(std::string_view interface_name, std::string_view function_name) const;
  bool has_interface(std::string_view interface_name) const;

 private:
  std::map<std::pair<std::string, std::string>, HostDefinition, std::less<>> definitions_;
};

}  // namespace corvane::native::wasm
