/*
 * Turns the component binaries of the source tree into running instances whose host functions hand
 * back their arguments. The bytes of a file are decoded on the shared engine, the imports of the
 * resulting component determine which functions the linker gets, and an instance made from both
 * can then be called by interface and function name. Errors on the way are recorded as failures of
 * the running test.
 */
#include "tests/native/wasm/fixtures.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace corvane::native::wasm::testing {

std::vector<uint8_t> fixture_bytes(const std::string& name) {
  std::string bytes = corvane::testing::read_file(std::string(CORVANE_SOURCE_DIR) +
                                                  "/tests/fixtures/wasm/" + name + ".wasm");
  return {bytes.begin(), bytes.end()};
}

Component load_fixture(const std::string& name) {
  auto component = Component::from_bytes(*Engine::shared(), fixture_bytes(name));
  if (!component) ADD_FAILURE() << name << ": " << component.error().message;
  // After an error there is no component to return: value() then throws std::bad_expected_access,
  // so the caller does not go on.
  return std::move(component.value());
}

Linker echo_linker(const Component& component) {
  Linker linker;
  for (const auto& f : component.imported_functions()) {
    // Only f(x: T) -> T gets its argument back bare. Other functions with a result get a tuple of
    // their arguments, so f(a, b) must declare a tuple of both types.
    bool single = f.results.size() == 1 && f.params.size() == 1 && f.results[0] == f.params[0];
    auto defined =
        linker.define(f.interface_name, f.name, f.params, f.results,
                      [single, results = f.results.size()](
                          std::span<const Value> args) -> std::expected<std::vector<Value>, Error> {
                        if (results == 0) return std::vector<Value>{};
                        if (single) return std::vector<Value>{args[0]};
                        return std::vector<Value>{Value::tuple({args.begin(), args.end()})};
                      });
    EXPECT_TRUE(defined.has_value());
  }
  return linker;
}

Instance instantiate_echo(const Component& component) {
  auto instance = Instance::instantiate(component, echo_linker(component));
  if (!instance) ADD_FAILURE() << instance.error().message;
  return std::move(instance.value());
}

// An empty list comes back after an error and also from a function without results; only the
// recorded failure tells them apart.
std::vector<Value> call(const Instance& instance, const std::string& interface_name,
                        const std::string& name, const std::vector<Value>& args) {
  auto api = instance.exported_interface(interface_name);
  if (!api) {
    ADD_FAILURE() << "no interface " << interface_name;
    return {};
  }
  auto function = api->function(name);
  if (!function) {
    ADD_FAILURE() << "no function " << name;
    return {};
  }
  auto results = function->call(args);
  if (!results) {
    ADD_FAILURE() << name << ": " << results.error().message;
    return {};
  }
  return *results;
}

}  // namespace corvane::native::wasm::testing
