/*
 * Builds small plug-in folders in a temporary directory and checks how they turn into PluginInfo
 * values. The discover_plugins tests show that an unusable folder is left out of the listing
 * without an error, while the PluginInfo tests hand similar folders to from_directory and create
 * and compare the exact error. Several fixtures have more than one fault, so the expected error
 * also pins the order of the checks. Each test owns its TempDir, so no files pass from one test to
 * another.
 */
#include "native/api/plugin/plugin_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The arguments are pasted into the JSON without escaping, so a quote or backslash in one of them
// would change the structure of the manifest. The other fields are fixed to valid values, which
// leaves the id, type and name as the parts a test can spoil.
std::string discovery_manifest_json(const std::string& id, const std::string& type,
                                    const std::string& name = "Name") {
  return R"({"manifest_version": 1, "id": ")" + id + R"(", "name": ")" + name +
         R"(", "version": "1", "type": ")" + type +
         R"(", "description": "d", "publisher": {"name": "P"}})";
}

// A plug-in folder holding the given manifest text and, when asked, a module.
void make_plugin(const fs::path& folder, const std::string& manifest, bool with_wasm = true) {
  fs::create_directories(folder);
  // An empty text means that no manifest.json is written, not that an empty one is. This leaves
  // the name free for a test to put a FIFO, a folder or a link there.
  if (!manifest.empty()) write_file(folder / "manifest.json", manifest);
  if (with_wasm) write_file(folder / "plugin.wasm", "\0asm");
}

using Listed = std::tuple<std::string, std::string, PluginType, std::string>;

// Directory iteration has no fixed order, so the rows are sorted before they are compared. The id
// is the first tuple element and the folder name the second, so plug-ins that share an id still
// have a settled order: copy-of-beta comes before folder-b.
std::vector<Listed> listed(const std::vector<PluginInfo>& infos) {
  std::vector<Listed> out;
  for (const auto& info : infos) {
    EXPECT_EQ(info.name, info.manifest.name);
    out.emplace_back(info.manifest.id, fs::path(info.plugin_path).filename().string(),
                     info.plugin_type, info.plugin_path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Three folders are expected out of everything created below. Two of them share the id beta and
// both are listed, so discovery must not drop repeated ids.
TEST(PluginDiscovery, ListsValidFoldersOneLevelDeepAndSkipsEverythingElse) {
  TempDir dir;
  const fs::path plugins = dir / "plugins";
  make_plugin(plugins / "folder-a", discovery_manifest_json("alpha", "content-resolver"));
  make_plugin(plugins / "folder-b", discovery_manifest_json("beta", "lyrics-provider", " Beta "));
  make_plugin(plugins / "copy-of-beta", discovery_manifest_json("beta", "lyrics-provider"));
  // The manifest is valid here and the module is the one thing absent, so this folder shows that a
  // manifest alone is not enough to be listed.
  make_plugin(plugins / "no-wasm", discovery_manifest_json("c", "chart-provider"), false);
  make_plugin(plugins / "no-manifest", "");
  make_plugin(plugins / "bad-type", discovery_manifest_json("d", "music-provider"));
  // Differs from a valid type by its first letter alone, so matching the type without regard to
  // case would add a row and fail the test.
  make_plugin(plugins / "capital-type", discovery_manifest_json("d", "Chart-provider"));
  make_plugin(plugins / "blank-name", discovery_manifest_json("e", "chart-provider", "   "));
  make_plugin(plugins / "broken-json", "{\"manifest_version\": 1");
  // Files go into the inner folder alone, so outer is itself a folder without a manifest. The
  // valid plug-in inside it would appear if the search went down a second level.
  make_plugin(plugins / "outer" / "nested", discovery_manifest_json("f", "content-importer"));
  make_plugin(dir / "elsewhere", discovery_manifest_json("g", "content-importer"));
  // Both links lead to complete plug-ins, one outside the root and one inside it. Neither may be
  // listed: following the first would add the id g, following the second would list alpha twice.
  fs::create_directory_symlink(dir / "elsewhere", plugins / "link-to-folder");
  fs::create_directory_symlink(plugins / "folder-a", plugins / "link-to-plugin");
  write_file(plugins / "packed.cvx", "not a folder");
  // The target is never created, so asking for the status of this entry by following the link
  // finds nothing. Such an entry must not end the listing early.
  fs::create_symlink(dir / "missing", plugins / "dangling");
  // Manifests that cannot be read are skipped like the other bad folders, and the listing goes
  // on: a FIFO, whose open by name waits for a writer, once held discovery for good.
  make_plugin(plugins / "fifo-manifest", "");
  ASSERT_EQ(::mkfifo((plugins / "fifo-manifest" / "manifest.json").c_str(), 0600), 0);
  make_plugin(plugins / "folder-manifest", "");
  // A folder takes the manifest's name here, so a check that the path exists passes and the
  // failure comes only with reading it.
  fs::create_directories(plugins / "folder-manifest" / "manifest.json");
  make_plugin(plugins / "dangling-manifest", "");
  fs::create_symlink(dir / "missing", plugins / "dangling-manifest" / "manifest.json");

  // Expected paths are this text plus a slash and the folder name, so plugin_path must be built
  // from the root as it was given.
  const std::string root = plugins.string();
  EXPECT_EQ(listed(discover_plugins(root)),
            (std::vector<Listed>{
                {"alpha", "folder-a", PluginType::ContentResolver, root + "/folder-a"},
                {"beta", "copy-of-beta", PluginType::LyricsProvider, root + "/copy-of-beta"},
                {"beta", "folder-b", PluginType::LyricsProvider, root + "/folder-b"},
            }));
  // The name is kept as written.
  for (const auto& info : discover_plugins(root)) {
    // Runs its check only when folder-b is listed; the full comparison above is what guarantees
    // that it is.
    if (info.plugin_path.ends_with("folder-b")) EXPECT_EQ(info.name, " Beta ");
  }
}

// A missing path, a regular file and an empty path all give an empty list. A caller of
// discover_plugins therefore cannot tell a root that cannot be listed from one without plug-ins.
TEST(PluginDiscovery, FolderThatCannotBeListedGivesNothing) {
  TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_TRUE(discover_plugins((dir / "missing").string()).empty());
  EXPECT_TRUE(discover_plugins((dir / "file").string()).empty());
  EXPECT_TRUE(discover_plugins("").empty());
}

// The expected order is existence, being a directory, presence of the manifest, its content, the
// module and last the type. The folder named empty lacks both files yet must report the manifest,
// and no-wasm-bad-type must report the module before its unknown type.
TEST(PluginInfo, FolderChecksInOrder) {
  TempDir dir;
  const std::string root = dir.path().string();
  write_file(dir / "file", "x");
  make_plugin(dir / "empty", "", false);
  // The extra brace follows a complete JSON object, so the parser has to reject trailing text
  // instead of stopping at the end of the first value.
  make_plugin(dir / "bad-manifest", discovery_manifest_json("x", "chart-provider") + "}");
  // Has three faults: the homepage is no URL, the type t is unknown and there is no module. The
  // homepage error must win, which places manifest validation before the two later checks.
  make_plugin(dir / "bad-homepage",
              R"({"manifest_version": 1, "id": "x", "name": "n", "version": "1", "type": "t",
                  "description": "d", "publisher": {"name": "P"}, "homepage": "x"})",
              false);
  make_plugin(dir / "no-wasm-bad-type", discovery_manifest_json("x", "player"), false);
  make_plugin(dir / "bad-type", discovery_manifest_json("x", "player"));
  make_plugin(dir / "fifo-manifest", "");
  ASSERT_EQ(::mkfifo((dir / "fifo-manifest" / "manifest.json").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, PluginError>> cases = {
      {root + "/missing",
       PluginError::PluginNotFound("Plugin directory does not exist: " + root + "/missing")},
      {root + "/file",
       PluginError::InvalidConfiguration("Path is not a directory: " + root + "/file")},
      {root + "/empty",
       PluginError::ManifestParseError("manifest.json not found in: " + root + "/empty")},
      {root + "/bad-homepage",
       PluginError::ManifestParseError("homepage 'x' must be a valid HTTP/HTTPS URL")},
      {root + "/no-wasm-bad-type",
       PluginError::WasmLoadFailed("WASM file not found: " + root +
                                   "/no-wasm-bad-type/plugin.wasm (expected: plugin.wasm)")},
      {root + "/bad-type", PluginError::InvalidConfiguration("Unknown plugin type: player")},
      {root + "/fifo-manifest",
       PluginError::ManifestParseError("Failed to read manifest file '" + root +
                                       "/fifo-manifest/manifest.json': not a regular file")},
  };
  for (const auto& [path, error] : cases) {
    const auto info = PluginInfo::from_directory(path);
    // Stops the test on an unexpected success, because reading error() from an expected that holds
    // a value is undefined behaviour.
    ASSERT_FALSE(info.has_value()) << path;
    EXPECT_EQ(info.error(), error) << info.error().to_string();
  }
  const auto bad_json = PluginInfo::from_directory(root + "/bad-manifest");
  ASSERT_FALSE(bad_json.has_value());
  // The end of this message comes from the JSON parser, so only the part in front of it is
  // compared.
  EXPECT_TRUE(bad_json.error().text().starts_with("Failed to parse manifest JSON from '" + root +
                                                  "/bad-manifest/manifest.json': "))
      << bad_json.error().text();

  // Given directly, a link to a plug-in folder is followed.
  make_plugin(dir / "real", discovery_manifest_json("real", "chart-provider"));
  fs::create_directory_symlink(dir / "real", dir / "link");
  const auto linked = PluginInfo::from_directory(root + "/link");
  ASSERT_TRUE(linked.has_value()) << linked.error().to_string();
  // The path stays the link's own and is not replaced by the folder it leads to.
  EXPECT_EQ(linked->plugin_path, root + "/link");
  EXPECT_EQ(linked->plugin_type, PluginType::ChartProvider);
}

// Calls create with a ready Manifest, so the manifest is checked again here even though no file
// was parsed. The folder ok has no manifest.json and still passes, so create must not look for
// one. Two messages are worded differently from those of from_directory, such as the missing
// module without the "(expected: plugin.wasm)" ending.
TEST(PluginInfo, CreateChecksEveryCaller) {
  TempDir dir;
  const std::string root = dir.path().string();
  make_plugin(dir / "ok", "");
  make_plugin(dir / "no-wasm", "", false);
  // A valid starting point: each failing case changes one field, the path or the requested type,
  // except the first, which combines two faults to fix their order.
  Manifest manifest;
  manifest.manifest_version = 1;
  manifest.id = "x";
  manifest.name = "Name";
  manifest.version = "1";
  manifest.type = "content-resolver";
  manifest.description = "d";
  manifest.publisher.name = "P";

  struct Case {
    std::string what;
    std::function<void(Manifest&)> change;
    std::string path;
    PluginType type;
    std::optional<PluginError> error;
  };
  const std::vector<Case> cases = {
      {"valid", [](Manifest&) {}, root + "/ok", PluginType::ContentResolver, std::nullopt},
      {"blank name before anything else", [](Manifest& m) { m.name = " "; }, root + "/missing",
       PluginType::ContentResolver,
       PluginError::InvalidConfiguration("Plugin name cannot be empty")},
      {"missing path", [](Manifest&) {}, root + "/missing", PluginType::ContentResolver,
       PluginError::PluginNotFound("Plugin path does not exist: " + root + "/missing")},
      {"invalid manifest", [](Manifest& m) { m.version = "v1"; }, root + "/ok",
       PluginType::ContentResolver,
       PluginError::ManifestParseError(
           "Invalid plugin version: expected an integer string (e.g. '1', '2', '42')")},
      {"no module", [](Manifest&) {}, root + "/no-wasm", PluginType::ContentResolver,
       PluginError::WasmLoadFailed("WASM file not found: " + root + "/no-wasm/plugin.wasm")},
      {"unknown type", [](Manifest& m) { m.type = "radio"; }, root + "/ok",
       PluginType::ContentResolver,
       PluginError::InvalidConfiguration("Unknown plugin type: radio")},
      {"other kind", [](Manifest&) {}, root + "/ok", PluginType::ChartProvider,
       PluginError::InvalidConfiguration(
           "Plugin type mismatch: expected 'chart-provider', got 'content-resolver'")},
  };
  for (const auto& c : cases) {
    // Works on a fresh copy, so that a change made for one case does not reach the next.
    Manifest m = manifest;
    c.change(m);
    const auto info = PluginInfo::create(m, c.path, c.type);
    if (!c.error) {
      ASSERT_TRUE(info.has_value()) << c.what << ": " << info.error().to_string();
      // The whole value is compared, so the path and type must come back exactly as they were
      // passed in.
      EXPECT_EQ(*info, (PluginInfo{m, "Name", c.path, c.type}));
    } else {
      ASSERT_FALSE(info.has_value()) << c.what;
      EXPECT_EQ(info.error(), *c.error) << c.what << ": " << info.error().to_string();
    }
  }
}

}  // namespace
}  // namespace corvane::native::plugin
