#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/api/plugin/plugin_error.h"
#include "native/utils/json_reader.h"

// The plug-in manifest, "manifest.json": read strictly, then checked. Fields are in their wire
// order; the JSON key of every field is its name.
namespace corvane::native::plugin {

struct PluginPublisher {
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> contact;
  std::optional<std::string> key_id;

  bool operator==(const PluginPublisher&) const = default;
};

struct KeyRequirement {
  std::string description;
  std::optional<std::string> default_value;  // JSON key "default"
  bool is_secret = false;

  bool operator==(const KeyRequirement&) const = default;
};

struct Manifest {
  std::uint32_t manifest_version = 0;
  std::string id;
  std::string name;
  std::string version;  // a decimal integer written as text
  std::string type;     // kebab name of the plug-in kind; not checked here
  std::string description;
  PluginPublisher publisher;
  std::string license;
  std::string homepage;
  std::optional<std::string> icon;
  std::vector<std::string> host_site;
  std::vector<std::string> capabilities;
  std::optional<std::string> created_at;
  std::optional<std::string> remote_url;
  std::map<std::string, KeyRequirement> keys_required;  // by key id
  std::optional<std::string> thumbnail_url;
  bool resolver = false;
  std::optional<std::string> last_updated;
  std::vector<std::string> country_allowlist;

  bool operator==(const Manifest&) const = default;
};

// Reads, parses and checks one manifest file. Every failure is a ManifestParseError; reading and
// parsing failures name `path` as given. Blocking: run it off the runtime's worker threads.
std::expected<Manifest, PluginError> parse_manifest_file(const std::string& path);

// Parses manifest JSON text into a Manifest without the content checks. The error is the JSON
// reader's text, with its line and column.
std::expected<Manifest, std::string> read_manifest_json(std::string_view text);

// The content checks alone.
std::expected<void, PluginError> validate_manifest(const Manifest& manifest);

// The written forms of manifest_version: 1, "1", " +1 ", "1.0", "1.".
std::expected<std::uint32_t, utils::JsonReadError> parse_manifest_version(const utils::Json& value);

}  // namespace corvane::native::plugin
