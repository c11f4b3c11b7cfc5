#include "native/api/plugin/plugin_unpacker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cvx_builder.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {
namespace {

namespace fs = std::filesystem;
using corvane::testing::CvxEntry;
using corvane::testing::plugin_manifest_json;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_cvx;
using corvane::testing::write_file;

// Every path below `root`, relative to it, links not followed.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    out.insert(fs::relative(it->path(), root).string() + (it->is_symlink() ? "@" : ""));
  }
  return out;
}

std::vector<CvxEntry> plugin_entries(const std::string& id = "demo") {
  return {CvxEntry::file("manifest.json", plugin_manifest_json(id)),
          CvxEntry::file("plugin.wasm", std::string("\0asm\x0d\0\x01\0", 8)),
          CvxEntry::file("plugin.wit", "package test:demo;")};
}

TEST(PluginUnpacker, UnpacksIntoAFreshFolderAndReadsTheManifest) {
  TempDir dir;
  write_cvx(dir / "demo.cvx", plugin_entries());
  const std::string out = (dir / "tmp").string();
  const auto unpacked = unpack_plugin_archive((dir / "demo.cvx").string(), out);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().to_string();
  EXPECT_TRUE(std::regex_match(unpacked->unpack_dir, std::regex(out + "/plugin_temp_[1-9][0-9]*")))
      << unpacked->unpack_dir;
  EXPECT_EQ(unpacked->manifest.id, "demo");
  EXPECT_EQ(tree(unpacked->unpack_dir),
            (std::set<std::string>{"manifest.json", "plugin.wasm", "plugin.wit"}));
  EXPECT_EQ(read_file(unpacked->unpack_dir + "/plugin.wasm"), std::string("\0asm\x0d\0\x01\0", 8));
  struct stat info {};
  ASSERT_EQ(::stat((unpacked->unpack_dir + "/plugin.wit").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1600000000);

  const auto again = unpack_plugin_archive((dir / "demo.cvx").string(), out);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->unpack_dir, unpacked->unpack_dir);

  remove_unpack_dir(unpacked->unpack_dir);
  remove_unpack_dir(again->unpack_dir);
  EXPECT_TRUE(fs::is_empty(out));
  remove_unpack_dir((dir / "never-there").string());
}

TEST(PluginUnpacker, SeveralZstdFramesMakeOneTarStream) {
  TempDir dir;
  auto entries = plugin_entries();
  entries.push_back(CvxEntry::file("big.bin", std::string(300000, 'x')));
  write_file(dir / "frames.cvx",
             corvane::testing::zstd_compress(corvane::testing::tar_archive(entries), 3));
  const auto unpacked =
      unpack_plugin_archive((dir / "frames.cvx").string(), (dir / "out").string());
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().to_string();
  EXPECT_EQ(read_file(unpacked->unpack_dir + "/big.bin"), std::string(300000, 'x'));
}

TEST(PluginUnpacker, RefusalsNameTheirReason) {
  TempDir dir;
  const std::string root = dir.path().string();
  const std::string out = root + "/out";
  const std::string tar = corvane::testing::tar_archive(plugin_entries());
  const std::string packed = corvane::testing::zstd_compress(tar);
  write_file(dir / "upper.CVX", packed);
  write_file(dir / "noext", packed);
  write_file(dir / ".cvx", packed);
  write_file(dir / "dot.", packed);
  fs::create_directory(dir / "folder.cvx");
  write_file(dir / "plain-tar.cvx", tar);
  write_file(dir / "garbage.cvx", "this is not zstd at all");
  write_file(dir / "empty.cvx", "");
  write_file(dir / "truncated.cvx", packed.substr(0, packed.size() / 2));
  write_file(dir / "damaged-tar.cvx", corvane::testing::zstd_compress(std::string(1024, 'x')));
  write_cvx(dir / "nested-manifest.cvx",
            {CvxEntry::file("inner/manifest.json", plugin_manifest_json("x"))});
  write_cvx(dir / "bad-manifest.cvx",
            {CvxEntry::file("manifest.json", plugin_manifest_json("x", "content-resolver", "v2"))});

  struct Case {
    std::string archive;
    std::string message;
    std::string cause;  // a part of it, when it matters
  };
  const std::vector<Case> cases = {
      {"", "Archive path and output folder cannot be empty", ""},
      {root + "/missing.cvx", "Archive file not found: " + root + "/missing.cvx", ""},
      {root + "/upper.CVX", "Expected .cvx extension, got .CVX", ""},
      {root + "/noext", "Expected .cvx extension, got none", ""},
      {root + "/.cvx", "Expected .cvx extension, got none", ""},
      {root + "/dot.", "Expected .cvx extension, got .", ""},
      {root + "/folder.cvx", "Failed to open '" + root + "/folder.cvx'", "Is a directory"},
      {root + "/plain-tar.cvx", "Failed to unpack to '" + out + "/plugin_temp_", "zstd"},
      {root + "/garbage.cvx", "Failed to unpack to '" + out + "/plugin_temp_", "zstd"},
      {root + "/empty.cvx", "Failed to unpack to '" + out + "/plugin_temp_", ""},
      {root + "/truncated.cvx", "Failed to unpack to '" + out + "/plugin_temp_", ""},
      {root + "/damaged-tar.cvx", "Failed to unpack to '" + out + "/plugin_temp_", ""},
      {root + "/nested-manifest.cvx", "Failed to load manifest from '" + out + "/plugin_temp_",
       "/manifest.json': No such file or directory"},
      {root + "/bad-manifest.cvx", "Failed to load manifest from '" + out + "/plugin_temp_",
       "Invalid plugin version"},
  };
  for (const auto& c : cases) {
    const auto unpacked = unpack_plugin_archive(c.archive, out);
    ASSERT_FALSE(unpacked.has_value()) << c.archive;
    EXPECT_TRUE(unpacked.error().message.starts_with(c.message))
        << "want: " << c.message << "\ngot:  " << unpacked.error().to_string();
    EXPECT_NE(unpacked.error().cause.find(c.cause), std::string::npos)
        << unpacked.error().to_string();
    // A failed unpacking leaves no temporary folder behind.
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << c.archive;
  }
  EXPECT_EQ(unpack_plugin_archive(root + "/upper.CVX", "").error().message,
            "Archive path and output folder cannot be empty");
  // The extension is only checked when one is expected.
  EXPECT_TRUE(unpack_archive(root + "/noext", out + "/any", std::nullopt).has_value());
  const auto blocked = unpack_archive(root + "/noext", root + "/noext/sub", std::nullopt);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message, "Failed to create directory '" + root + "/noext/sub'");
}

TEST(PluginUnpacker, APackageNameOnAnythingButAFileIsRefusedAtOnce) {
  TempDir dir;
  for (const auto& special : corvane::testing::make_special_files(dir.path(), ".cvx")) {
    SCOPED_TRACE(special.string());
    const corvane::testing::Watchdog watchdog("unpacking " + special.string());
    const auto unpacked = unpack_plugin_archive(special.string(), (dir / "out").string());
    ASSERT_FALSE(unpacked.has_value());
    EXPECT_EQ(unpacked.error().message, "Failed to open '" + special.string() + "'");
    EXPECT_NE(unpacked.error().cause, "");
  }
}

TEST(PluginUnpacker, APackageWithAnythingUnsafeIsRefusedWhole) {
  TempDir dir;
  write_file(dir / "victim", "original");
  const auto before = tree(dir.path());
  const std::string out = (dir / "out").string();
  struct Case {
    std::vector<CvxEntry> hostile;  // after the plug-in's own files
    std::string cause;
  };
  const std::vector<Case> cases = {
      {{CvxEntry::file("../escaped", "x")},
       "the package contains a path outside the package: '../escaped'"},
      {{CvxEntry::file("a/../../escaped-too", "x")},
       "the package contains a path outside the package: 'a/../../escaped-too'"},
      {{CvxEntry::file("a/b/../../../escaped-three", "x")},
       "the package contains a path outside the package: 'a/b/../../../escaped-three'"},
      {{CvxEntry::file("/abs/file", "rooted")},
       "the package contains a path outside the package: '/abs/file'"},
      {{CvxEntry::symlink("up", "../.."), CvxEntry::file("up/escaped-through-link", "x")},
       "the package contains a link: 'up'"},
      {{CvxEntry::symlink("victim-link", "../../victim"), CvxEntry::file("victim-link", "over")},
       "the package contains a link: 'victim-link'"},
      {{CvxEntry::hardlink("hard", "../../victim")}, "the package contains a link: 'hard'"},
      {{CvxEntry::hardlink("hard-abs", (dir / "victim").string())},
       "the package contains a link: 'hard-abs'"},
      {{CvxEntry::hardlink("inner", "plugin.wasm")}, "the package contains a link: 'inner'"},
      {{CvxEntry::fifo("pipe")}, "the package contains a device or other special file: 'pipe'"},
      {{CvxEntry::device("tty")}, "the package contains a device or other special file: 'tty'"},
  };
  for (const auto& c : cases) {
    auto entries = plugin_entries();
    entries.insert(entries.end(), c.hostile.begin(), c.hostile.end());
    write_cvx(dir / "hostile.cvx", entries);
    const auto unpacked = unpack_plugin_archive((dir / "hostile.cvx").string(), out);
    ASSERT_FALSE(unpacked.has_value()) << c.cause;
    EXPECT_TRUE(
        unpacked.error().message.starts_with("Failed to unpack to '" + out + "/plugin_temp_"))
        << unpacked.error().message;
    EXPECT_EQ(unpacked.error().cause, c.cause);
    EXPECT_TRUE(fs::is_empty(out)) << c.cause;
    EXPECT_EQ(read_file(dir / "victim"), "original");
    auto after = tree(dir.path());
    std::erase_if(after, [](const std::string& p) { return p.starts_with("out"); });
    after.erase("hostile.cvx");
    EXPECT_EQ(after, before) << c.cause;
  }

  // What only looks odd is unpacked: "." parts, and a folder without permissions.
  auto odd = plugin_entries();
  odd.push_back(CvxEntry::file("./sub/./file", "kept"));
  odd.push_back({CvxEntry::Type::Folder, "locked", {}, 0, {}, 0});
  odd.push_back({CvxEntry::Type::File, "locked/file", "x", 0, {}, 0});
  write_cvx(dir / "odd.cvx", odd);
  const auto unpacked = unpack_plugin_archive((dir / "odd.cvx").string(), out);
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().to_string();
  EXPECT_EQ(tree(unpacked->unpack_dir),
            (std::set<std::string>{"manifest.json", "plugin.wasm", "plugin.wit", "sub", "sub/file",
                                   "locked", "locked/file"}));
  EXPECT_EQ(read_file(unpacked->unpack_dir + "/sub/file"), "kept");
  remove_unpack_dir(unpacked->unpack_dir);
  EXPECT_FALSE(fs::exists(unpacked->unpack_dir));
}

TEST(PluginUnpacker, LinksAlreadyInTheFolderAreNeverWrittenThrough) {
  TempDir dir;
  fs::create_directories(dir / "outside");
  write_file(dir / "victim", "original");
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fs::create_directory_symlink(dir / "outside", out / "dir-link");
  fs::create_symlink(dir / "victim", out / "file-link");
  write_cvx(dir / "a.cvx", {CvxEntry::file("file-link", "replaced")});
  write_cvx(dir / "b.cvx", {CvxEntry::file("dir-link/planted", "x")});

  // A link where a file goes is replaced, not followed.
  ASSERT_TRUE(unpack_archive((dir / "a.cvx").string(), out.string(), "cvx").has_value());
  EXPECT_EQ(read_file(dir / "victim"), "original");
  EXPECT_EQ(read_file(out / "file-link"), "replaced");
  EXPECT_FALSE(fs::is_symlink(out / "file-link"));

  // A path through a link fails the extraction.
  const auto through = unpack_archive((dir / "b.cvx").string(), out.string(), "cvx");
  ASSERT_FALSE(through.has_value());
  EXPECT_EQ(through.error().message, "Failed to unpack to '" + out.string() + "'");
  EXPECT_NE(through.error().cause.find("dir-link"), std::string::npos) << through.error().cause;
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(PluginUnpacker, DecompressionBombsFailCleanly) {
  TempDir dir;
  const std::string out = (dir / "out").string();
  auto big = plugin_entries();
  big.push_back(CvxEntry::zero_file("bomb.bin", 300ull << 20));
  write_cvx(dir / "bomb.cvx", big);
  EXPECT_LT(fs::file_size(dir / "bomb.cvx"), 100u << 10);
  const auto bomb = unpack_plugin_archive((dir / "bomb.cvx").string(), out);
  ASSERT_FALSE(bomb.has_value());
  EXPECT_TRUE(bomb.error().message.starts_with("Failed to unpack to '" + out + "/plugin_temp_"));
  EXPECT_NE(bomb.error().cause.find("'bomb.bin' is larger than 268435456 bytes"), std::string::npos)
      << bomb.error().cause;
  EXPECT_TRUE(fs::is_empty(out));

  struct Case {
    std::vector<CvxEntry> entries;
    UnpackLimits limits;
    std::string cause;
  };
  std::vector<CvxEntry> many;
  for (int i = 0; i < 20; ++i) many.push_back(CvxEntry::file("f" + std::to_string(i), "x"));
  const std::vector<Case> cases = {
      {{CvxEntry::zero_file("a", 600), CvxEntry::zero_file("b", 600)},
       {.max_entry_size = 1000, .max_total_size = 1000},
       "files are larger than 1000 bytes together"},
      {many, {.max_entries = 10}, "archive has more than 10 entries"},
      // The decompressed stream has a bound of its own, below the bounds of the files.
      {{CvxEntry::zero_file("big", 4 << 20)},
       {.max_stream_size = 1 << 20},
       "decompressed archive is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    write_cvx(dir / "limits.cvx", c.entries);
    const std::string target = (dir / "limited").string();
    const auto result = unpack_archive((dir / "limits.cvx").string(), target, "cvx", c.limits);
    ASSERT_FALSE(result.has_value()) << c.cause;
    EXPECT_EQ(result.error().message, "Failed to unpack to '" + target + "'");
    EXPECT_NE(result.error().cause.find(c.cause), std::string::npos) << result.error().cause;
    remove_unpack_dir(target);
  }
}

TEST(PluginUnpacker, ScanListsCvxEntriesOnly) {
  TempDir dir;
  for (const char* name : {"a.cvx", "b.CVX", "c.zip", "cvx", ".cvx", "e.tar.cvx"}) {
    write_file(dir / name, "x");
  }
  fs::create_directory(dir / "d.cvx");
  const std::string root = dir.path().string();
  auto found = scan_packed_plugins(root);
  ASSERT_TRUE(found.has_value()) << found.error();
  std::sort(found->begin(), found->end());
  EXPECT_EQ(*found,
            (std::vector<std::string>{root + "/a.cvx", root + "/d.cvx", root + "/e.tar.cvx"}));
  EXPECT_EQ(scan_packed_plugins(root + "/missing").error(),
            "Failed to scan directory: Failed to read directory '" + root + "/missing'");
}

TEST(PluginUnpacker, ExtensionOfTheFinalName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a.cvx", "cvx"}, {"/x/a.b.cvx", "cvx"}, {"/x.d/a", std::nullopt}, {"/x/.cvx", std::nullopt},
      {"a.", ""},       {"/x/d.cvx/", "cvx"},  {"..", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(path_extension(path), extension) << path;
}

}  // namespace
}  // namespace corvane::native::plugin
