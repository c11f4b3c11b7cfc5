#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/wasm/component.h"
#include "native/wasm/error.h"
#include "native/wasm/linker.h"
#include "native/wasm/types.h"
#include "native/wasm/value.h"

namespace corvane::native::wasm {

namespace detail {
struct InstanceState;
struct Func;
struct InstanceExports;
}  // namespace detail

// A function exported by an instance. It stays valid as long as its Instance does and, like
// the instance, is used by one thread at a time.
class Function {
 public:
  const std::string& name() const { return name_; }
  std::span<const std::string> param_names() const;
  std::span<const Type> param_types() const;
  std::span<const Type> result_types() const;

  // Calls the function with one argument per parameter. A trap, a failed host function or a
  // value that does not fit its type gives an Error with the interpreter's or host's text.
  std::expected<std::vector<Value>, Error> call(std::span<const Value> args) const;

 private:
  friend class ExportedInterface;
  friend class Instance;
  Function(std::string name, std::shared_ptr<detail::Func> func)
      : name_(std::move(name)), func_(std::move(func)) {}
  std::string name_;
  std::shared_ptr<detail::Func> func_;
};

// An instance exported by a component instance: an implemented interface.
class ExportedInterface {
 public:
  std::optional<Function> function(std::string_view name) const;
  std::vector<std::string> function_names() const;

 private:
  friend class Instance;
  explicit ExportedInterface(std::shared_ptr<const detail::InstanceExports> exports)
      : exports_(std::move(exports)) {}
  std::shared_ptr<const detail::InstanceExports> exports_;
};

// A running component: its memories, core instances and host functions live in one
// interpreter store owned by this object. Not safe to use from two threads at once.
class Instance {
 public:
  // Resolves every import against the linker by interface name, function name and type,
  // instantiates the core modules in order and runs their start functions.
  static std::expected<Instance, Error> instantiate(const Component& component,
                                                    const Linker& linker);

  Instance(Instance&&) noexcept;
  Instance& operator=(Instance&&) noexcept;
  ~Instance();

  // An exported interface by name ("component:content-resolver/data-source").
  std::optional<ExportedInterface> exported_interface(std::string_view name) const;
  // A function exported on its own.
  std::optional<Function> exported_function(std::string_view name) const;

  // The text of the first trap of a call into this instance, if one trapped. Its memory may
  // then be half-updated, so it refuses every later call; a fresh instance of the same
  // component is the way on.
  const std::optional<std::string>& trap() const;

 private:
  explicit Instance(std::unique_ptr<detail::InstanceState> state);
  std::unique_ptr<detail::InstanceState> state_;
};

}  // namespace corvane::native::wasm
