#pragma once

// The real native library and a plug-in service with the test content resolver, for the
// library pages that reach plug-ins (downloads, replacements). The resolver answers a search by
// fetching the query as an address (each answer line a track "id title") and streams a track
// "content::<address>" from that address.

#include <QString>

#include <filesystem>
#include <memory>
#include <string>

#include "app/bridge/native_lib.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/library/library_test_support.h"
#include "tests/support/cvx_builder.h"

namespace corvane::app::library::testing {

inline void ensureNativeLibrary() {
  static bool started = false;
  if (started) return;
  app::testing::startNativeLibrary();
  started = true;
}

// A started plug-in service with the test content resolver installed and loaded as `id`.
inline std::unique_ptr<plugins::PluginService> pluginWorld(const std::filesystem::path& packages,
                                                           const std::string& id = "content") {
  ensureNativeLibrary();
  auto service = std::make_unique<plugins::PluginService>();
  await(service->initialize());
  const auto package = packages / (id + ".cvx");
  std::filesystem::create_directories(packages);
  const std::string manifest = R"({"manifest_version": 1, "id": ")" + id +
                               R"(", "name": "Plug-in )" + id +
                               R"(", "version": "1", "type": "content-resolver",)"
                               R"( "description": "For tests", "publisher": {"name": "t"}})";
  app::testing::packTestPlugin(package, manifest, "plugin-content-resolver");
  await(service->installPlugin(QString::fromStdString(package.string()), true,
                               QStringLiteral("US")));
  return service;
}

}  // namespace corvane::app::library::testing
