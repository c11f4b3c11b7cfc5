#pragma once

// The plug-in client's tests run against the real native library and real test plug-ins, with
// the app's database in a temporary folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

#include "app/services/db/db_future.h"
#include "app/services/db/global_db.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/bridge/bridge_test_support.h"
#include "tests/app/db/db_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::plugins::testing {

using bridge::testing::await;
using bridge::testing::runEventsFor;
using bridge::testing::waitUntil;
using db::testing::LogCapture;

inline QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Writes a packed plug-in holding `manifestJson` and the component `wasm` (a fixture name).
void writePackage(const std::filesystem::path& path, const std::string& manifestJson,
                  const std::string& wasm = "plugin-content-resolver");

// A manifest.json text; `extra` is inserted as further members (",\"key\": value ...").
std::string manifestJson(const std::string& id, const std::string& type = "content-resolver",
                         const std::string& version = "1", const std::string& extra = "");

// A fresh application-support folder with the app's database, and a plug-in service over it.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a package of the kind's test component and installs it (loaded when asked).
  bridge::PluginInstallResult install(const std::string& id,
                                      const std::string& type = "content-resolver",
                                      bool load = true, const std::string& version = "1",
                                      const std::string& extra = "");
  std::filesystem::path packagePath(const std::string& id) const {
    return dir / "packages" / (id + ".cvx");
  }
  std::filesystem::path pluginsDir() const { return dir / "plugins"; }
  void initialize() { await(service->initialize()); }

  corvane::testing::TempDir dir;
  db::DatabasePtr database;
  db::DbFuture db;
  std::unique_ptr<PluginService> service;
};

}  // namespace corvane::app::plugins::testing
