/*
 * Installs a packed plug-in by unpacking it, checking it and swapping its files into a folder
 * named after its id, or just reads the manifest out of a package. install_packed_plugin runs the
 * steps in order: the checks come before the plug-ins folder is touched, compare_versions looks at
 * the old folder while it is still there, and replace_plugin_folder then does the swap. A refused
 * package comes back as a result with a status and message, while a breakdown comes back as an
 * error text. Installations running at once in the process share one staging root, guarded by a
 * mutex.
 */
#include "native/api/plugin/plugin_installer.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <limits>
#include <locale>

#include "native/api/plugin/plugin_unpacker.h"
#include "native/api/runtime/runtime.h"
#include "native/utils/log.h"
#include "native/utils/text.h"

namespace corvane::native::plugin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "PluginInstaller";
constexpr std::string_view kInstallFailed = "Failed to install packed plugin: ";
constexpr std::string_view kInspectFailed = "Failed to inspect packed plugin: ";
// Only these names are copied from the package into the plug-in's folder; whatever else was
// unpacked stays behind in the unpack folder.
constexpr const char* kFiles[] = {"manifest.json", "plugin.wasm", "plugin.wit"};

// The answer keeps the outermost message; the log keeps why, so that a refused package (a link,
// a size limit) can be told from a broken one.
std::string unpack_failure(std::string_view prefix, const std::string& archive_path,
                           const UnpackError& error) {
  log::warning(kLog, "package '" + archive_path + "' not used: " + error.to_string());
  return std::string(prefix) + error.message;
}

// Upper case by the character tables of the C.UTF-8 locale (ASCII alone when it is missing);
// bytes that are not UTF-8 stay as they are.
std::string to_upper(std::string_view text) {
  // Built once, on the first call, and shared by later ones; initialising a function's static
  // variable is thread-safe. A missing locale makes the constructor throw std::runtime_error, and
  // the classic locale takes its place.
  static const std::locale utf8 = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(utf8);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = utils::decode_utf8(text, pos);
    if (!c) {
      // Copies the undecodable byte unchanged. Nothing here moves pos, so the loop relies on
      // decode_utf8 having stepped past that byte itself.
      out += text[start];
      continue;
    }
    // ASCII letters are shifted by hand and do not depend on the locale: 'd' is 100 and becomes
    // 68, 'D'.
    wchar_t upper = (*c < 0x80) ? static_cast<wchar_t>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c)
                                : ctype.toupper(static_cast<wchar_t>(*c));
    utils::append_utf8(out, static_cast<char32_t>(upper));
  }
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The id names one folder directly inside the plug-ins folder: nothing that leaves it, names
// it, or cuts the path short.
bool usable_folder_name(std::string_view id) {
  // Stays true for an empty id as well, so "", "." and ".." are all refused, while "..a" passes
  // because of its letter.
  bool only_dots_and_blanks = true;
  // Read as unsigned char so that the bytes of a UTF-8 letter, 0x80 and up, do not turn negative
  // and fall under the control character test.
  for (unsigned char c : id) {
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    if (c != '.' && c != ' ') only_dots_and_blanks = false;
  }
  return !only_dots_and_blanks;
}

bool something_at(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // something occupying the path.
  return fs::exists(fs::symlink_status(path, ec));
}

std::string nanoseconds_now() {
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

// Works out the status to report and does not decide whether files are replaced. Versions compare
// as whole numbers: "10" over "9" is updated, "9" over "10" is downgraded, and " 7" over "7" is
// alreadyInstalled. If the old manifest is absent or unreadable, or either version is not a plain
// number, such as "1.2", the answer is installed.
PluginInstallStatus compare_versions(const std::string& plugin_folder, const Manifest& package) {
  const std::string installed_manifest = plugin_folder + "/manifest.json";
  if (!something_at(installed_manifest)) return PluginInstallStatus::installed;
  auto installed = parse_manifest_file(installed_manifest);
  if (!installed) return PluginInstallStatus::installed;
  auto old_number = parse_unsigned_text(installed->version);
  auto new_number = parse_unsigned_text(package.version);
  if (!old_number || !new_number) return PluginInstallStatus::installed;
  if (*new_number > *old_number) return PluginInstallStatus::updated;
  if (*new_number < *old_number) return PluginInstallStatus::downgraded;
  return PluginInstallStatus::alreadyInstalled;
}

// Puts the package's files in place of the plug-in's folder. They are first copied into a
// staging folder beside the plug-ins folder (same file system, never seen by discovery), and
// the old folder is swapped out only once the new one is complete; any failure leaves the old
// folder where it was.
std::expected<void, std::string> replace_plugin_folder(const std::string& plugins_dir,
                                                       const std::string& plugin_folder,
                                                       const std::string& id,
                                                       const std::string& unpack_dir) {
  // Trailing separators must go before the suffix is added: "/data/plugins/" has to give
  // "/data/plugins.staging", a sibling, and not "/data/plugins/.staging", which would lie inside
  // the plug-ins folder.
  std::string base = plugins_dir;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  const std::string staging_root = base + ".staging";
  // The time stamp gives each installation its own folder names, so leftovers or a parallel
  // installation of the same id do not get mixed into this one.
  const std::string stamp = nanoseconds_now();
  const std::string staged = staging_root + "/" + id + "-" + stamp;
  const std::string previous = staged + "-previous";
  const auto create_failed = "Failed to create directory '" + plugin_folder + "'";

  std::error_code ec;
  // Installations running side by side share the staging root, which each removes once it is
  // empty again. Making the root with the staged folder inside it, and removing the root, are
  // one step each under this lock, so no removal falls between the two makings.
  static std::mutex staging_root_lock;
  // Its destructor runs on every way out of this function. fs::remove deletes a directory only
  // when it is empty, so while another installation still has its folder inside, the call fails
  // and the error is ignored.
  struct RemoveWhenEmpty {
    const std::string& path;
    ~RemoveWhenEmpty() {
      const std::lock_guard lock(staging_root_lock);
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } remove_staging_root{staging_root};
  {
    // This lock lives in a block of its own because the destructor above takes the same mutex on
    // return; holding it until then would lock a non-recursive mutex twice in one thread.
    const std::lock_guard lock(staging_root_lock);
    fs::create_directories(staged, ec);
  }
  if (ec) return std::unexpected(create_failed);
  // The plug-ins folder may not exist before the first installation, and the later rename needs it
  // as the parent of its target.
  fs::create_directories(plugins_dir, ec);
  if (ec) {
    fs::remove_all(staged, ec);
    return std::unexpected(create_failed);
  }
  for (const char* name : kFiles) {
    const std::string source = unpack_dir + "/" + name;
    // A file the package does not contain is skipped without an error. Since the whole folder is
    // swapped, an older plugin.wit does not linger when the new package has none.
    if (!something_at(source)) continue;
    fs::copy_file(source, staged + "/" + name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fs::remove_all(staged, ec);
      return std::unexpected("Failed to copy " + std::string(name));
    }
  }

  const bool had_previous = something_at(plugin_folder);
  if (had_previous) {
    // The old folder is moved aside first because a rename cannot replace a directory that has
    // files in it. It stays whole under its "-previous" name until the new one is in place.
    fs::rename(plugin_folder, previous, ec);
    if (ec) {
      fs::remove_all(staged, ec);
      return std::unexpected("Failed to remove existing plugin at '" + plugin_folder + "'");
    }
  }
  fs::rename(staged, plugin_folder, ec);
  if (ec) {
    // Moves the old folder back so that the earlier version is available again. The result is not
    // looked at, as the caller gets the failure of the swap either way.
    if (had_previous) fs::rename(previous, plugin_folder, ec);
    fs::remove_all(staged, ec);
    return std::unexpected(create_failed);
  }
  // The new version is already in place here, so trouble with deleting the old copy does not turn
  // the installation into a failure.
  if (had_previous) fs::remove_all(previous, ec);
  return {};
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text) {
  std::string_view digits = utils::trim_white_space(text);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. The largest value is 18446744073709551615: with
    // 1844674407370955161 read so far, a last digit 5 gives the limit 1844674407370955161 and
    // passes, while a 6 gives the limit 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<PluginInstallResult, std::string> install_packed_plugin(
    const std::string& archive_path, const std::string& plugins_dir, const std::string& temp_dir,
    bool load_after, const std::string& country_code, PluginManager& manager) {
  runtime::ensure_thread_may_block();
  auto unpacked = unpack_plugin_archive(archive_path, temp_dir);
  if (!unpacked) {
    return std::unexpected(unpack_failure(kInstallFailed, archive_path, unpacked.error()));
  }
  const Manifest& manifest = unpacked->manifest;
  // A reference into unpacked, like manifest above, so unpacked must stay unmoved for as long as
  // either is used.
  const std::string& id = manifest.id;

  // Used for packages that are turned down by a rule: it clears the unpack folder and returns an
  // ordinary result, which the caller receives as a value and not as an error.
  auto refuse = [&](PluginInstallStatus status, std::string message) {
    remove_unpack_dir(unpacked->unpack_dir);
    return PluginInstallResult{status, id, std::move(message)};
  };
  if (manifest.manifest_version != 1) {
    return refuse(PluginInstallStatus::failed, "Manifest version mismatch: Expected 1, got " +
                                                   std::to_string(manifest.manifest_version));
  }
  // An empty allowlist means no restriction. Otherwise the user's code is upper-cased and must
  // equal an entry exactly, so "de" is looked up as "DE"; an empty code matches nothing and is
  // shown as <unset>.
  if (!manifest.country_allowlist.empty()) {
    const std::string code = to_upper(country_code);
    if (code.empty() ||
        std::ranges::find(manifest.country_allowlist, code) == manifest.country_allowlist.end()) {
      return refuse(PluginInstallStatus::failed,
                    "country restriction: requires " + join(manifest.country_allowlist, ",") +
                        ", got '" + (code.empty() ? "<unset>" : code) + "'");
    }
  }
  const std::optional<PluginType> type = plugin_type_from_kebab(manifest.type);
  if (load_after && type && manager.is_loaded(id, *type)) {
    return refuse(PluginInstallStatus::pluginLoaded, "Plugin is currently loaded");
  }
  // Must come before the id is joined into a path, since an id such as "../x" would lead out of
  // the plug-ins folder.
  if (!usable_folder_name(id)) {
    return refuse(PluginInstallStatus::failed,
                  "Plugin id '" + id + "' cannot be used as a folder name");
  }
  // An empty folder would make the path below "/" plus the id, at the root of the file system.
  if (plugins_dir.empty()) {
    remove_unpack_dir(unpacked->unpack_dir);
    return std::unexpected(std::string(kInstallFailed) + "Plugins folder cannot be empty");
  }

  const std::string plugin_folder = plugins_dir + "/" + id;
  // Has to run before the replacement; afterwards the package would be compared with its own
  // manifest.
  const PluginInstallStatus status = compare_versions(plugin_folder, manifest);
  auto replaced = replace_plugin_folder(plugins_dir, plugin_folder, id, unpacked->unpack_dir);
  // Done before the outcome is looked at, so that success and failure both clear the unpack
  // folder.
  remove_unpack_dir(unpacked->unpack_dir);
  if (!replaced) return std::unexpected(std::string(kInstallFailed) + replaced.error());

  if (load_after) {
    if (!type)
      return std::unexpected(std::string(kInstallFailed) + "Unknown type: " + manifest.type);
    // Loads from the installed folder and not from the unpacked copy, which has been removed by
    // now.
    auto loaded = manager.load_plugin_from_path(id, plugin_folder + "/plugin.wasm", *type);
    if (!loaded)
      return std::unexpected(std::string(kInstallFailed) + "Failed to load: " + loaded.error());
  }
  return PluginInstallResult{status, id, std::nullopt};
}

std::expected<Manifest, std::string> inspect_packed_plugin(const std::string& archive_path,
                                                           const std::string& temp_dir) {
  runtime::ensure_thread_may_block();
  auto unpacked = unpack_plugin_archive(archive_path, temp_dir);
  if (!unpacked) {
    return std::unexpected(unpack_failure(kInspectFailed, archive_path, unpacked.error()));
  }
  // The manifest is already parsed and held in memory, so the unpacked files can go before it is
  // returned.
  remove_unpack_dir(unpacked->unpack_dir);
  return std::move(unpacked->manifest);
}

}  // namespace corvane::native::plugin
