#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "native/api/plugin/plugin_adapter.h"
#include "native/api/plugin/registrar.h"
#include "native/api/runtime/runtime.h"

// The test plug-ins (C guests in tools/components/guests/plugin-*, made into components in
// tests/fixtures/wasm), loaded the way the plug-in host loads them.
namespace corvane::native::plugin::testing {

// "content_resolver" -> tests/fixtures/wasm/plugin-content-resolver.wasm
inline std::string fixture_path(std::string_view name) {
  std::string file(name);
  std::replace(file.begin(), file.end(), '_', '-');
  return std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/wasm/plugin-" + file + ".wasm";
}

inline std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_fixture(
    PluginType type, std::string id, std::string_view name) {
  auto& registry = plugin_loader_registry();
  auto loader = registry.loader_for(type);
  if (!loader) return std::unexpected(loader.error());
  return (*loader)(std::move(id), fixture_path(name), registry.engine());
}

// Calls into plug-ins happen on a thread that carries the runtime, as on the host's pool.
class PluginFixtureTest : public ::testing::Test {
 protected:
  std::unique_ptr<PluginAdapter> load(PluginType type, std::string id, std::string_view name) {
    auto adapter = load_fixture(type, std::move(id), name);
    EXPECT_TRUE(adapter) << adapter.error().to_string();
    return adapter ? std::move(*adapter) : nullptr;
  }

  runtime::BridgeRuntime::EnterGuard guard_ = runtime::force_bridge_runtime().enter();
};

// The response case of an answer (a copy, so it outlives the answer); fails the test on an
// error or another case.
template <typename Case>
Case answer_of(const std::expected<PluginResponse, PluginError>& response) {
  if (!response) {
    ADD_FAILURE() << "plug-in call failed: " << response.error().to_string();
    return {};
  }
  const Case* found = std::get_if<Case>(&*response);
  if (!found) {
    ADD_FAILURE() << "answer of another kind, index " << response->index();
    return {};
  }
  return *found;
}

// The display text of the error of a failed call, or "<answered>".
inline std::string error_of(const std::expected<PluginResponse, PluginError>& response) {
  return response ? std::string("<answered>") : response.error().to_string();
}

}  // namespace corvane::native::plugin::testing
