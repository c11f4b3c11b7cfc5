/*
 * Gives the plug-in tests one native library for the whole run, and a database and service of
 * their own for each test. SetUp publishes the test's database through the DBProvider globals and
 * then builds the service. install() packs a manifest with a test component into the temporary
 * folder and drives the service through its installation. TearDown takes this apart in reverse.
 */
#include "tests/app/plugins/plugin_test_support.h"

#include "app/bridge/native_lib.h"
#include "app/services/db/db_provider.h"
#include "tests/support/cvx_builder.h"

namespace corvane::app::plugins::testing {
namespace {

// The app object and the bridge over the real native library, started once.
class NativeEnvironment : public app::testing::AppEnvironment {
 public:
  void SetUp() override {
    AppEnvironment::SetUp();
    app::testing::startNativeLibrary();
  }
};

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the object and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new NativeEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace

void writePackage(const std::filesystem::path& path, const std::string& manifest,
                  const std::string& wasm) {
  std::filesystem::create_directories(path.parent_path());
  app::testing::packTestPlugin(path, manifest, wasm);
}

std::string manifestJson(const std::string& id, const std::string& type, const std::string& version,
                         const std::string& extra) {
  // Values are spliced in unescaped, so a quote or backslash in one breaks the JSON. `extra` lands
  // right after the publisher object.
  return R"({"manifest_version": 1, "id": ")" + id + R"(", "name": "Plug-in )" + id +
         R"(", "version": ")" + version + R"(", "type": ")" + type +
         R"(", "description": "For tests", "publisher": {"name": "Corvane tests"})" + extra + "}";
}

void PluginTest::SetUp() {
  database = db::Database::open(q(dir.path()), "dbv3", db::globalDbSchemas());
  db = db::DbFuture::ready(database);
  db::DBProvider::db = db;
  db::DBProvider::appSuppDir = q(dir.path());
  service = std::make_unique<PluginService>();
}

void PluginTest::TearDown() {
  service.reset();
  // Let finished native answers and handle releases run before the database goes.
  runEventsFor(20);
  database->close();
  // The globals outlive the fixture; clearing them keeps a later test from reaching this closed
  // database.
  db::DBProvider::db = db::DbFuture();
  db::DBProvider::appSuppDir.clear();
}

bridge::PluginInstallResult PluginTest::install(const std::string& id, const std::string& type,
                                                bool load, const std::string& version,
                                                const std::string& extra) {
  static const std::map<std::string, std::string> components = {
      {"content-resolver", "plugin-content-resolver"},
      {"chart-provider", "plugin-chart-provider"},
      {"lyrics-provider", "plugin-lyrics-provider"},
      {"search-suggestion-provider", "plugin-search-suggestions"},
      {"content-importer", "plugin-content-importer"},
  };
  // A type without an entry in the map makes at() throw std::out_of_range.
  writePackage(packagePath(id), manifestJson(id, type, version, extra), components.at(type));
  // Done on the first install; later installs in the same test reuse the manager.
  if (!service->hasManager()) initialize();
  return await(service->installPlugin(q(packagePath(id)), load, QStringLiteral("US")));
}

}  // namespace corvane::app::plugins::testing
