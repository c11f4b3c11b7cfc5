/*
 * Builds .cvx packages, runs them through install_packed_plugin and inspects both the answer and
 * the disk afterwards. An answer has two levels: an error text when the package could not be
 * processed, or a result whose status may still be a refusal with a message. The fixture shares
 * one plug-in folder, one temporary folder and one PluginManager among the installs of a test.
 * After nearly every install the tests check that no temporary or staging files remain, and after
 * a failure also that the previous version is intact.
 */
#include "native/api/plugin/plugin_installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "native/utils/log.h"
#include "tests/native/plugin/test_adapters.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {
namespace {

namespace fs = std::filesystem;
using corvane::testing::CvxEntry;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;
using Status = PluginInstallStatus;

// The defaults describe a package that installs without trouble, so a test sets only the fields it
// is about.
struct Package {
  std::string id = "radio";
  std::string version = "1";
  std::string type = "content-resolver";
  int manifest_version = 1;
  std::string countries;  // JSON array text, or empty for none
  std::string wasm = "\0asm new";
  bool with_wasm = true;
  bool with_wit = false;
};

// Values are inserted without JSON escaping, so a test that needs a special character must write
// its JSON escape. An id given in C++ as "a\\\\b" reaches the manifest as a\\b and is parsed as
// a\b.
std::string manifest_json(const Package& p) {
  std::string json = R"({"manifest_version": )" + std::to_string(p.manifest_version) +
                     R"(, "id": ")" + p.id + R"(", "name": "Radio", "version": ")" + p.version +
                     R"(", "type": ")" + p.type +
                     R"(", "description": "d", "publisher": {"name": "P"})";
  // Leaves the key out when there is no list, which is a different manifest from one with an empty
  // list.
  if (!p.countries.empty()) json += R"(, "country_allowlist": )" + p.countries;
  return json + "}";
}

class PluginInstaller : public ::testing::Test {
 protected:
  // Creates only the temporary folder. The plug-in folder is left absent, so tests can check that
  // an operation did not create it.
  PluginInstaller() { fs::create_directories(temp); }

  // Gives every archive a new number, so packages made in one test do not overwrite each other.
  // The counter is a plain int, so this must not be called from several threads at once.
  std::string pack(const Package& p, std::vector<CvxEntry> extra = {}) {
    std::vector<CvxEntry> entries{CvxEntry::file("manifest.json", manifest_json(p))};
    if (p.with_wasm) entries.push_back(CvxEntry::file("plugin.wasm", p.wasm));
    if (p.with_wit) entries.push_back(CvxEntry::file("plugin.wit", "package x;"));
    // Extra entries come after the regular ones, which matters because an archive is a sequence.
    // To replace the module, a test must also turn with_wasm off, or there would be two entries of
    // that name.
    for (auto& e : extra) entries.push_back(std::move(e));
    std::string path = (dir / ("package-" + std::to_string(++packages) + ".cvx")).string();
    corvane::testing::write_cvx(path, entries);
    return path;
  }

  std::expected<PluginInstallResult, std::string> install(const std::string& archive,
                                                          bool load_after = false,
                                                          const std::string& country = "") {
    return install_packed_plugin(archive, plugins.string(), temp.string(), load_after, country,
                                 manager);
  }

  // An installed plug-in as an earlier installation left it.
  void installed(const std::string& folder, const std::string& manifest, std::string wasm = "old") {
    // The folder is not created here, so this relies on write_file making missing parent folders.
    write_file(plugins / folder / "manifest.json", manifest);
    write_file(plugins / folder / "plugin.wasm", wasm);
    // Packages have no plugin.wit by default, so this file shows whether an installation replaced
    // the folder's content or merely wrote over it.
    write_file(plugins / folder / "plugin.wit", "old wit");
  }

  // Sorted because directory iteration has no fixed order. A missing folder makes the iterator
  // throw, which fails the test.
  std::vector<std::string> files_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(plugins / folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Looks at the two places where an installation may leave files: the temporary folder and a
  // sibling of the plug-in folder with .staging added to its name.
  bool leftovers() { return !fs::is_empty(temp) || fs::exists(plugins.string() + ".staging"); }

  // The order of the members matters, because they are initialised from top to bottom: both paths
  // need dir, and manager needs plugins and the registry of loaders. Destruction runs the other
  // way, so the manager goes before the loaders and the directory.
  TempDir dir;
  fs::path plugins = dir / "plugins";
  fs::path temp = dir / "tmp";
  testing::TestLoaders loaders;
  PluginManager manager{plugins.string(), loaders.registry};
  int packages = 0;
};

// Versions are compared as numbers: 3 counts as lower than 10, although as text "3" would sort
// after "10". An installed manifest that is absent or cannot be parsed counts as nothing
// installed. The files are replaced for every status here, alreadyInstalled included.
TEST_F(PluginInstaller, StatusComesFromComparingTheInstalledVersion) {
  struct Case {
    std::string name;
    std::optional<std::string> installed_manifest;  // none: nothing installed
    std::string package_version;
    Status status;
  };
  Package old_one;
  auto with_version = [&](std::string v) {
    Package p = old_one;
    p.version = std::move(v);
    return manifest_json(p);
  };
  for (const Case& c : std::vector<Case>{
           {"first install", std::nullopt, "1", Status::installed},
           {"higher version", with_version("3"), "5", Status::updated},
           {"lower version", with_version("10"), "3", Status::downgraded},
           {"same version", with_version("5"), " 5 ", Status::alreadyInstalled},
           {"leading zeros", with_version("007"), "7", Status::alreadyInstalled},
           {"broken installed manifest", std::string("{not json"), "2", Status::installed},
           {"no installed manifest", std::string(), "2", Status::installed},
       }) {
    // Removes what the previous case installed, since its version would otherwise decide the
    // status of this one.
    fs::remove_all(plugins);
    if (c.installed_manifest) {
      installed("radio", *c.installed_manifest);
      // An empty text stands for a folder that has a module but no manifest, so the file just
      // written is deleted again.
      if (c.installed_manifest->empty()) fs::remove(plugins / "radio" / "manifest.json");
    }
    Package p;
    p.version = c.package_version;
    auto result = install(pack(p));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(*result, (PluginInstallResult{c.status, "radio", std::nullopt})) << c.name;
    // The package's files replace the folder's: the old plugin.wit is gone.
    EXPECT_EQ(files_of("radio"), (std::vector<std::string>{"manifest.json", "plugin.wasm"}))
        << c.name;
    EXPECT_EQ(read_file(plugins / "radio" / "plugin.wasm"), p.wasm) << c.name;
    EXPECT_FALSE(leftovers()) << c.name;
  }

  Package with_wit;
  with_wit.with_wit = true;
  // Only the known file names reach the plug-in folder: plugin.wit is installed when the package
  // has it, and README is left out.
  ASSERT_TRUE(install(pack(with_wit, {CvxEntry::file("README", "not installed")})));
  EXPECT_EQ(files_of("radio"),
            (std::vector<std::string>{"manifest.json", "plugin.wasm", "plugin.wit"}));
}

// A refusal is not an error: the call succeeds with status failed and a message. The installed
// plug-in must stay complete, including its plugin.wit, which a replacement would have removed.
TEST_F(PluginInstaller, RefusedPackagesLeaveTheDiskAsItWas) {
  installed("radio", manifest_json(Package{}), "old");
  struct Case {
    std::string name;
    Package package;
    std::string country;
    std::string message;
  };
  auto pkg = [](auto change) {
    Package p;
    change(p);
    return p;
  };
  // The given country is turned into upper case but not trimmed, and the list is used as written.
  // So "us" becomes US and still does not match a listed "us", and " us" becomes " US", which does
  // not match US. The ids that follow cannot serve as one plain folder name: dots and blanks
  // alone, separators, a colon or a NUL.
  for (const Case& c : std::vector<Case>{
           {"format version", pkg([](Package& p) { p.manifest_version = 2; }), "",
            "Manifest version mismatch: Expected 1, got 2"},
           {"country not listed", pkg([](Package& p) { p.countries = R"(["US", "CA"])"; }), "de",
            "country restriction: requires US,CA, got 'DE'"},
           {"no country", pkg([](Package& p) { p.countries = R"(["US", "CA"])"; }), "",
            "country restriction: requires US,CA, got '<unset>'"},
           {"lower-case list", pkg([](Package& p) { p.countries = R"(["us"])"; }), "us",
            "country restriction: requires us, got 'US'"},
           {"code not trimmed", pkg([](Package& p) { p.countries = R"(["US"])"; }), " us",
            "country restriction: requires US, got ' US'"},
           {"two dots", pkg([](Package& p) { p.id = ".."; }), "",
            "Plugin id '..' cannot be used as a folder name"},
           {"dots and blanks", pkg([](Package& p) { p.id = ". ."; }), "",
            "Plugin id '. .' cannot be used as a folder name"},
           {"slash", pkg([](Package& p) { p.id = "../radio"; }), "",
            "Plugin id '../radio' cannot be used as a folder name"},
           {"backslash", pkg([](Package& p) { p.id = "a\\\\b"; }), "",
            "Plugin id 'a\\b' cannot be used as a folder name"},
           {"colon", pkg([](Package& p) { p.id = "c:radio"; }), "",
            "Plugin id 'c:radio' cannot be used as a folder name"},
           {"nul", pkg([](Package& p) { p.id = "radio\\u0000x"; }), "",
            "Plugin id '" + std::string("radio\0x", 7) + "' cannot be used as a folder name"},
       }) {
    auto result = install(pack(c.package), false, c.country);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->status, Status::failed) << c.name;
    EXPECT_EQ(result->message, c.message) << c.name;
    EXPECT_EQ(files_of("radio"),
              (std::vector<std::string>{"manifest.json", "plugin.wasm", "plugin.wit"}))
        << c.name;
    EXPECT_EQ(read_file(plugins / "radio" / "plugin.wasm"), "old") << c.name;
    EXPECT_FALSE(leftovers()) << c.name;
  }
  // The folder must still hold radio alone, so none of the refused ids created an entry beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(plugins), fs::directory_iterator()), 1);
}

// An empty list allows every country, even an unset one or a text that is no country code. The É
// case needs a conversion that knows more than ASCII letters.
TEST_F(PluginInstaller, AllowedCountriesAreComparedInUpperCase) {
  struct Case {
    std::string countries;
    std::string code;
  };
  for (const Case& c : std::vector<Case>{{R"(["US", "CA"])", "us"},
                                         {R"(["US", "CA"])", "CA"},
                                         {R"(["ÉT"])", "ét"},
                                         {"[]", ""},
                                         {"[]", "anything"}}) {
    Package p;
    p.countries = c.countries;
    auto result = install(pack(p), false, c.code);
    ASSERT_TRUE(result) << c.code << ": " << result.error();
    // Later cases install over the first one, so the status changes along the way. The test asks
    // only that none of them is a refusal.
    EXPECT_NE(result->status, Status::failed) << c.countries << " " << c.code;
  }
}

// With loading requested, a plug-in that is already loaded stops the installation with status
// pluginLoaded. Without it, the same package replaces the files while the plug-in stays loaded.
TEST_F(PluginInstaller, LoadsAfterInstallingUnlessThePluginIsLoaded) {
  auto first = install(pack(Package{}), true);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, Status::installed);
  EXPECT_TRUE(manager.is_loaded("radio", PluginType::ContentResolver));
  EXPECT_EQ(loaders.loads.back(), plugins.string() + "/radio/plugin.wasm");

  Package newer;
  newer.version = "2";
  newer.wasm = "\0asm v2";
  auto refused = install(pack(newer), true);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused,
            (PluginInstallResult{Status::pluginLoaded, "radio", "Plugin is currently loaded"}));
  EXPECT_EQ(read_file(plugins / "radio" / "plugin.wasm"), Package{}.wasm);
  EXPECT_FALSE(leftovers());

  // Without loading, the files of the loaded plug-in are replaced; it stays loaded.
  auto replaced = install(pack(newer), false);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->status, Status::updated);
  EXPECT_EQ(read_file(plugins / "radio" / "plugin.wasm"), newer.wasm);
  EXPECT_TRUE(manager.is_loaded("radio", PluginType::ContentResolver));
  // The count is still one, so replacing the files did not load the module a second time.
  EXPECT_EQ(loaders.loads.size(), 1u);
}

// Files are put in place before loading starts, so a load failure is returned as an error while
// the new folder stays. The same packages install without complaint when loading is not requested,
// because a missing module or an unknown type matters only to the loading step.
TEST_F(PluginInstaller, LoadFailuresComeAfterTheFilesAreInPlace) {
  struct Case {
    std::string name;
    Package package;
    bool load_after;
    std::optional<std::string> error;
  };
  auto pkg = [](auto change) {
    Package p;
    change(p);
    return p;
  };
  const std::string wasm_path = plugins.string() + "/radio/plugin.wasm";
  for (const Case& c : std::vector<Case>{
           {"no module, loaded", pkg([](Package& p) { p.with_wasm = false; }), true,
            "Failed to install packed plugin: Failed to load: Plugin file not found: " + wasm_path},
           {"no module, not loaded", pkg([](Package& p) { p.with_wasm = false; }), false,
            std::nullopt},
           {"unknown type, loaded", pkg([](Package& p) { p.type = "player"; }), true,
            "Failed to install packed plugin: Unknown type: player"},
           {"unknown type, not loaded", pkg([](Package& p) { p.type = "player"; }), false,
            std::nullopt},
       }) {
    // Starts every case without an installed version, which is why the successful ones expect the
    // status installed.
    fs::remove_all(plugins);
    auto result = install(pack(c.package), c.load_after);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result->status, Status::installed) << c.name;
    }
    // Checked for the failing cases too: the manifest must be there even when the call returned an
    // error.
    EXPECT_TRUE(fs::exists(plugins / "radio" / "manifest.json")) << c.name;
    EXPECT_FALSE(leftovers()) << c.name;
    EXPECT_TRUE(manager.get_loaded_plugins().empty()) << c.name;
  }
}

// The failure comes while the package's files are being copied, after the manifest was accepted.
// The old folder must still have all three of its files and be loadable afterwards.
TEST_F(PluginInstaller, AFailedInstallationKeepsThePreviousVersionWorking) {
  installed("radio", manifest_json(Package{}), "old");
  Package broken;
  broken.version = "2";
  // Keeps pack from adding a regular module, so that the folder entry below is the only
  // plugin.wasm in the archive.
  broken.with_wasm = false;
  // A folder where the module should be: it cannot be copied.
  auto result = install(
      pack(broken, {CvxEntry::folder("plugin.wasm"), CvxEntry::file("plugin.wasm/inner", "x")}),
      true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to install packed plugin: Failed to copy plugin.wasm");
  EXPECT_EQ(files_of("radio"),
            (std::vector<std::string>{"manifest.json", "plugin.wasm", "plugin.wit"}));
  EXPECT_EQ(read_file(plugins / "radio" / "plugin.wasm"), "old");
  EXPECT_FALSE(leftovers());
  ASSERT_TRUE(manager.load_plugin("radio", PluginType::ContentResolver));
  EXPECT_EQ(loaders.loads.back(), plugins.string() + "/radio/plugin.wasm");
}

// Each case carries version 2 of the installed plug-in with one thing wrong in it. The answer must
// keep to the outer message, the detailed cause must go to the log, and nothing under the test
// directory may change.
TEST_F(PluginInstaller, HostilePackagesAreRefusedAndTheInstalledVersionStays) {
  installed("radio", manifest_json(Package{}), "old");
  const fs::path victim = dir / "victim";
  write_file(victim, "original");
  // Collects the installer's warnings for as long as it lives. The sink captures this object, so
  // the destructor must remove it; that also happens when a failed ASSERT leaves the test early.
  struct Warnings {
    Warnings() {
      log::set_sink([this](log::Level level, std::string_view name, std::string_view message) {
        if (level == log::Level::warning && name == "PluginInstaller") lines.emplace_back(message);
      });
    }
    ~Warnings() { log::set_sink({}); }
    std::vector<std::string> lines;
  } warnings;
  auto& logged = warnings.lines;
  struct Case {
    std::string name;
    std::vector<CvxEntry> entries;  // after a manifest of version 2 and, unless replaced, a module
    std::string answer;             // the error text's start, or the refusal's message
    std::string cause;              // what the log says of an error; empty for a refusal
  };
  Package newer;
  newer.version = "2";
  // Supplies its own manifest as the first entry, where the loop below looks for it.
  const auto with_id = [&](std::string id) {
    Package p = newer;
    p.id = std::move(id);
    return std::vector<CvxEntry>{CvxEntry::file("manifest.json", manifest_json(p))};
  };
  // The name of the unpack folder goes on after plugin_temp_ with a part the test cannot know, so
  // answers are compared by their start.
  const std::string unpack_failed =
      "Failed to install packed plugin: Failed to unpack to '" + temp.string() + "/plugin_temp_";
  std::vector<CvxEntry> many;
  // One entry more than the limit of 10000, before the loop below adds the manifest and the
  // module.
  for (int i = 0; i < 10001; ++i) many.push_back(CvxEntry::file("f/" + std::to_string(i), ""));
  // The sizes are chosen around two limits. 300 << 20 is 314572800 bytes, above the 268435456
  // allowed for one file, so unpacking fails. 2 << 20 is 2097152 bytes, which unpacks but is above
  // the 1048576 allowed for a manifest, so the failure comes one step later, when the manifest is
  // loaded. A manifest in a subfolder does not count as the package's manifest.
  const std::vector<Case> cases = {
      {"traversal",
       {CvxEntry::file("../../victim", "x")},
       unpack_failed,
       "the package contains a path outside the package: '../../victim'"},
      {"absolute path",
       {CvxEntry::file(victim.string(), "x")},
       unpack_failed,
       "the package contains a path outside the package: '" + victim.string() + "'"},
      {"symbolic link out",
       {CvxEntry::symlink("out", dir.path().string())},
       unpack_failed,
       "the package contains a link: 'out'"},
      {"symbolic link as the module",
       {CvxEntry::symlink("plugin.wasm", victim.string())},
       unpack_failed,
       "the package contains a link: 'plugin.wasm'"},
      {"hard link as the module",
       {CvxEntry::hardlink("plugin.wasm", "manifest.json")},
       unpack_failed,
       "the package contains a link: 'plugin.wasm'"},
      {"device node",
       {CvxEntry::device("plugin.wit")},
       unpack_failed,
       "the package contains a device or other special file: 'plugin.wit'"},
      {"size bomb",
       {CvxEntry::zero_file("bomb", 300ull << 20)},
       unpack_failed,
       "entry 'bomb' is larger than 268435456 bytes"},
      {"entry-count bomb", many, unpack_failed, "archive has more than 10000 entries"},
      {"manifest of blanks past a file's bound",
       {CvxEntry::blank_padded("manifest.json", manifest_json(newer), 300ull << 20)},
       unpack_failed,
       "entry 'manifest.json' is larger than 268435456 bytes"},
      {"manifest of blanks past a manifest's bound",
       {CvxEntry::blank_padded("manifest.json", manifest_json(newer), 2 << 20)},
       "Failed to install packed plugin: Failed to load manifest from '" + temp.string() +
           "/plugin_temp_",
       "manifest.json is larger than 1048576 bytes"},
      {"no manifest",
       {CvxEntry::file("inner/manifest.json", manifest_json(newer))},
       "Failed to install packed plugin: Failed to load manifest from '" + temp.string() +
           "/plugin_temp_",
       "No such file or directory"},
      {"id that leads out", with_id("../radio"),
       "Plugin id '../radio' cannot be used as a folder name", ""},
      {"id of dots", with_id(".."), "Plugin id '..' cannot be used as a folder name", ""},
  };
  // Lists every path under the test directory, which includes the temporary and plug-in folders.
  // Archives are left out, because each case adds one of its own.
  const auto outside = [&] {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(dir.path());
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().extension() != ".cvx") paths.insert(it->path().string());
    }
    return paths;
  };
  const auto before = outside();
  for (const Case& c : cases) {
    std::vector<CvxEntry> entries = c.entries;
    // Looks at the first entry only, so a case that brings its own manifest has to put it there.
    // It must be worked out before the module is inserted at the front.
    const bool own_manifest = !entries.empty() && entries.front().path == "manifest.json";
    const bool own_module =
        std::ranges::any_of(entries, [](const CvxEntry& e) { return e.path == "plugin.wasm"; });
    // The module is inserted first and the manifest then goes in front of it, so the usual order
    // is manifest, module and the case's own entries. The hard link case depends on this: its
    // target manifest.json comes before the link.
    if (!own_module) entries.insert(entries.begin(), CvxEntry::file("plugin.wasm", "new module"));
    if (!own_manifest && c.name != "no manifest") {
      entries.insert(entries.begin(), CvxEntry::file("manifest.json", manifest_json(newer)));
    }
    const std::string archive = (dir / (c.name + ".cvx")).string();
    corvane::testing::write_cvx(archive, entries);
    // Forgets the warnings of the previous case, so the single line expected below belongs to this
    // package.
    logged.clear();

    // Asks for loading as well, so a package that got through would also show up among the loaded
    // plug-ins.
    const auto result = install(archive, true);
    if (c.cause.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result->status, Status::failed) << c.name;
      EXPECT_EQ(result->message, c.answer) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().starts_with(c.answer)) << c.name << ": " << result.error();
      // The caller does not get the cause, so the log line checked next is where the archive's
      // path and the reason can be found together.
      EXPECT_EQ(result.error().find(c.cause), std::string::npos)
          << c.name << ": the answer keeps the outermost message alone";
      ASSERT_EQ(logged.size(), 1u) << c.name;
      EXPECT_NE(logged.front().find(archive), std::string::npos) << logged.front();
      EXPECT_NE(logged.front().find(c.cause), std::string::npos) << logged.front();
    }
    // Comparing path sets finds files that were added or removed, but not changed content. The
    // victim, module and manifest are therefore read separately.
    EXPECT_EQ(outside(), before) << c.name;
    EXPECT_EQ(read_file(victim), "original") << c.name;
    EXPECT_EQ(read_file(plugins / "radio" / "plugin.wasm"), "old") << c.name;
    EXPECT_EQ(read_file(plugins / "radio" / "manifest.json"), manifest_json(Package{})) << c.name;
    EXPECT_FALSE(leftovers()) << c.name;
    EXPECT_TRUE(manager.get_loaded_plugins().empty()) << c.name;
    ASSERT_TRUE(manager.load_plugin("radio", PluginType::ContentResolver)) << c.name;
    EXPECT_EQ(loaders.loads.back(), plugins.string() + "/radio/plugin.wasm") << c.name;
    // Unloads again so that the next case starts with nothing loaded; otherwise its install, which
    // asks for loading, could be answered with pluginLoaded.
    ASSERT_TRUE(manager.unload_plugin("radio", PluginType::ContentResolver)) << c.name;
  }
}

// These inputs fail before anything is unpacked: a wrong extension, a missing file and an empty
// path. The .zip file does exist, so its extension must be the reason for the refusal.
TEST_F(PluginInstaller, PackagesThatCannotBeReadAreErrors) {
  write_file(dir / "radio.zip", "zip");
  struct Case {
    std::string archive;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {(dir / "radio.zip").string(),
            "Failed to install packed plugin: Expected .cvx extension, got .zip"},
           {(dir / "missing.cvx").string(),
            "Failed to install packed plugin: Archive file not found: " +
                (dir / "missing.cvx").string()},
           {"", "Failed to install packed plugin: Archive path and output folder cannot be empty"},
       }) {
    EXPECT_EQ(install(c.archive).error(), c.error);
  }
  // Inspecting reports the same cause with its own opening words, so the two operations can be
  // told apart in a message.
  EXPECT_EQ(inspect_packed_plugin((dir / "radio.zip").string(), temp.string()).error(),
            "Failed to inspect packed plugin: Expected .cvx extension, got .zip");
  EXPECT_FALSE(fs::exists(plugins));
}

// Inspecting returns the parsed manifest without installing. The temporary folder must be empty
// again afterwards, and the plug-in folder must not have been created.
TEST_F(PluginInstaller, InspectingReadsTheManifestAndLeavesNothingBehind) {
  Package p;
  p.version = "42";
  auto manifest = inspect_packed_plugin(pack(p), temp.string());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->id, "radio");
  EXPECT_EQ(manifest->version, "42");
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_FALSE(fs::exists(plugins));
}

// Installs running side by side share the staging folder, which each removes once it is empty
// again: one finishing while another is about to stage its files must not make that one fail.
class PluginInstallerConcurrency : public PluginInstaller {};

// Eight threads install twelve packages each, all with different ids, so the 96 installs compete
// for the shared folders but never for the same plug-in.
TEST_F(PluginInstallerConcurrency, DifferentPluginsInstalledAtOnceAllArrive) {
  constexpr int kThreads = 8;
  constexpr int kEach = 12;
  std::vector<std::vector<std::string>> archives(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      Package p;
      p.id = "p" + std::to_string(t) + "x" + std::to_string(i);
      // All archives are packed before the threads start, because pack changes the fixture's
      // counter without a lock.
      archives[t].push_back(pack(p));
    }
  }
  // Each thread adds to its own list, and the outer vector is not resized while they run, so no
  // lock is needed.
  std::vector<std::vector<std::string>> failures(kThreads);
  {
    // The jthreads are joined when this block ends, so the lists below are read only after every
    // install has finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is copied into the lambda, because the loop changes the variable while
      // the thread runs.
      threads.emplace_back([&, t] {
        for (const auto& archive : archives[t]) {
          auto result = install(archive);
          if (!result) failures[t].push_back(result.error());
        }
      });
    }
  }
  for (const auto& errors : failures) {
    for (const auto& error : errors) ADD_FAILURE() << error;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const std::string id = "p" + std::to_string(t) + "x" + std::to_string(i);
      // Only error texts are collected above. This check also catches an install that returned a
      // result but did not put its files in place.
      EXPECT_TRUE(fs::exists(plugins / id / "manifest.json")) << id;
    }
  }
  EXPECT_FALSE(leftovers());
}

// White space around the number is ignored, including Unicode blanks, while a blank between digits
// is not. Signs, dots and letters are refused, as are digits outside ASCII.
TEST(PluginVersionNumber, IsTrimmedDecimalDigitsWithinSixtyFourBits) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> number;
  };
  // The largest accepted value is 2^64 - 1, which ends in 615. The next number gives no value
  // instead of wrapping round to 0.
  for (const Case& c : std::vector<Case>{{"12", 12},
                                         {" 12 ", 12},
                                         {"\t12\xe2\x80\x83", 12},  // an em space
                                         {"007", 7},
                                         {"0", 0},
                                         {"18446744073709551615", 18446744073709551615ull},
                                         {"18446744073709551616", std::nullopt},
                                         {"99999999999999999999", std::nullopt},
                                         {"1.2", std::nullopt},
                                         {"2a", std::nullopt},
                                         {"+1", std::nullopt},
                                         {"-1", std::nullopt},
                                         {"1 2", std::nullopt},
                                         {"", std::nullopt},
                                         {"   ", std::nullopt},
                                         {"\xd9\xa3", std::nullopt}}) {  // an Arabic-Indic three
    EXPECT_EQ(parse_unsigned_text(c.text), c.number) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace corvane::native::plugin
