/*
 * Turns a plug-in manifest file into a checked Manifest, or into an error that says what was
 * wrong. There are three steps, and a failed one ends the run: the file must be readable UTF-8,
 * the JSON must fit the field tables, and the values must pass the content checks. The table
 * entries write straight into a local record, which is returned only when its whole table was
 * read. read_manifest_json does the second step alone, so its result can still hold blank or
 * malformed values.
 */
#include "native/api/plugin/manifest.h"

#include <limits>

#include "native/utils/files.h"
#include "native/utils/text.h"

namespace corvane::native::plugin {

using utils::Json;
using utils::JsonField;
using utils::JsonReadError;
using utils::read_json_bool;
using utils::read_json_optional_string;
using utils::read_json_record;
using utils::read_json_string;
using utils::read_json_string_list;
using utils::store_into;

namespace {

// An optional leading "+", then decimal digits only.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
  // Only one sign is dropped, so "++1" still fails at the second plus, and a bare "+" is caught by
  // the empty check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that value * 10 + digit can never pass max or wrap around.
    // With max 4294967295 and value 429496729, a digit of 5 gives a limit of 429496729 and is
    // taken, while 6 gives 429496728 and is refused. max must be at least 9, or the subtraction
    // itself would wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();

// Only name is marked as required; an absent url, contact or key_id stays nullopt. A blank name
// passes here and is turned down later by validate_manifest.
std::expected<PluginPublisher, JsonReadError> read_publisher(const Json& value) {
  PluginPublisher out;
  const JsonField fields[] = {
      {"name", true, store_into(out.name, read_json_string)},
      {"url", false, store_into(out.url, read_json_optional_string)},
      {"contact", false, store_into(out.contact, read_json_optional_string)},
      {"key_id", false, store_into(out.key_id, read_json_optional_string)},
  };
  if (auto error = read_json_record(value, "struct PluginPublisher", fields, false)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// An absent is_secret keeps the member's initial false. An absent default stays nullopt, which is
// not the same as a default that is empty text.
std::expected<KeyRequirement, JsonReadError> read_key_requirement(const Json& value) {
  KeyRequirement out;
  const JsonField fields[] = {
      {"description", true, store_into(out.description, read_json_string)},
      {"default", false, store_into(out.default_value, read_json_optional_string)},
      {"is_secret", false, store_into(out.is_secret, read_json_bool)},
  };
  if (auto error = read_json_record(value, "struct KeyRequirement", fields, false)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

// The manifest chooses these keys itself, so no field table can list them and the object is walked
// member by member. One bad entry fails the whole map, and an empty object gives an empty map.
std::expected<std::map<std::string, KeyRequirement>, JsonReadError> read_keys_required(
    const Json& value) {
  if (!value.is_object()) return std::unexpected(utils::invalid_type(value, "a map"));
  std::map<std::string, KeyRequirement> out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto requirement = read_key_requirement(it.value());
    // Adding the key to the error tells a fault in one entry from the same fault in another.
    if (!requirement) return std::unexpected(std::move(requirement.error()).within(it.key()));
    out.emplace(it.key(), std::move(*requirement));
  }
  return out;
}

// The encoding is checked before any JSON is parsed, so bad bytes are reported as a failure to
// read the file and not as a JSON error.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto text = utils::read_whole_file(path);
  if (!text) return text;
  if (!utils::is_valid_utf8(*text)) return std::unexpected("stream did not contain valid UTF-8");
  return text;
}

// Compares the prefix alone, with case: leading white space or an upper-case scheme makes it
// false.
bool is_http_address(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

}  // namespace

std::expected<std::uint32_t, JsonReadError> parse_manifest_version(const Json& value) {
  const auto fail = [](std::string message) {
    return std::unexpected(JsonReadError{std::move(message), {}});
  };
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    // trimmed is a view into text, so text must stay alive and unchanged until the last use below.
    const std::string_view trimmed = utils::trim_white_space(text);
    if (const auto whole = parse_decimal(trimmed, kU32Max)) {
      return static_cast<std::uint32_t>(*whole);
    }
    const auto dot = trimmed.find('.');
    if (dot != std::string_view::npos) {
      const auto before = parse_decimal(trimmed.substr(0, dot), kU32Max);
      if (!before) return fail("Invalid manifest_version format");
      // The split is at the first dot, so "2.00" and "2." both give 2, the second because an empty
      // rest holds nothing but zeros. "2.5" and "2.0.0" leave another character and fall through
      // to the message below. ".0" has no digits before the dot and has already failed above.
      if (trimmed.substr(dot + 1).find_first_not_of('0') == std::string_view::npos) {
        return static_cast<std::uint32_t>(*before);
      }
    }
    return fail("manifest_version must be an integer or integer-like string (e.g. '1' or '1.0')");
  }
  // The JSON parser stores a non-negative integer as unsigned, so 1 is handled here, while -1 and
  // the number 1.0 go on to the next check and are refused. Only as a string is "1.0" accepted.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // Must come before the cast, which would silently turn 4294967297 into 1.
    if (n > kU32Max) return fail("manifest_version is too large");
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number()) return fail("manifest_version must be a positive integer");
  return fail("manifest_version must be a number or string");
}

std::expected<Manifest, std::string> read_manifest_json(std::string_view text) {
  return utils::read_json_text<Manifest>(
      text, [](const Json& value) -> std::expected<Manifest, JsonReadError> {
        Manifest out;
        const JsonField fields[] = {
            {"manifest_version", true, store_into(out.manifest_version, parse_manifest_version)},
            {"id", true, store_into(out.id, read_json_string)},
            {"name", true, store_into(out.name, read_json_string)},
            {"version", true, store_into(out.version, read_json_string)},
            {"type", true, store_into(out.type, read_json_string)},
            {"description", true, store_into(out.description, read_json_string)},
            {"publisher", true, store_into(out.publisher, read_publisher)},
            {"license", false, store_into(out.license, read_json_string)},
            {"homepage", false, store_into(out.homepage, read_json_string)},
            {"icon", false, store_into(out.icon, read_json_optional_string)},
            {"host_site", false, store_into(out.host_site, read_json_string_list)},
            {"capabilities", false, store_into(out.capabilities, read_json_string_list)},
            {"created_at", false, store_into(out.created_at, read_json_optional_string)},
            {"remote_url", false, store_into(out.remote_url, read_json_optional_string)},
            {"keys_required", false, store_into(out.keys_required, read_keys_required)},
            {"thumbnail_url", false, store_into(out.thumbnail_url, read_json_optional_string)},
            {"resolver", false, store_into(out.resolver, read_json_bool)},
            {"last_updated", false, store_into(out.last_updated, read_json_optional_string)},
            {"country_allowlist", false, store_into(out.country_allowlist, read_json_string_list)},
        };
        if (auto error = read_json_record(value, "struct Manifest", fields, false)) {
          return std::unexpected(std::move(*error));
        }
        return out;
      });
}

// Checks run in a fixed order and stop at the first failure, so the error names one problem even
// if there are several. Values are only looked at: what is trimmed for a test stays untrimmed in
// the manifest.
std::expected<void, PluginError> validate_manifest(const Manifest& m) {
  const auto fail = [](std::string message) {
    return std::unexpected(PluginError::ManifestParseError(std::move(message)));
  };
  const std::pair<std::string_view, const std::string*> required[] = {
      {"id", &m.id},
      {"name", &m.name},
      {"version", &m.version},
      {"type", &m.type},
      {"description", &m.description},
  };
  for (const auto& [key, value] : required) {
    if (utils::is_blank(*value)) {
      return fail("Required field '" + std::string(key) + "' cannot be empty");
    }
  }
  // Stricter than manifest_version. parse_decimal would skip a leading plus, so that is refused
  // first, and "1.0" fails at the dot. " 42 " passes because the surrounding white space is
  // ignored.
  const std::string_view version = utils::trim_white_space(m.version);
  if (version.starts_with('+') ||
      !parse_decimal(version, std::numeric_limits<std::uint64_t>::max())) {
    return fail("Invalid plugin version: expected an integer string (e.g. '1', '2', '42')");
  }
  if (utils::is_blank(m.publisher.name)) return fail("Publisher name cannot be empty");
  // An absent icon passes; one that is present has to hold some text.
  if (m.icon && utils::is_blank(*m.icon)) return fail("Icon field cannot be empty if provided");
  for (const auto& site : m.host_site) {
    if (utils::is_blank(site)) return fail("host_site entries cannot be empty");
    if (!is_http_address(site)) {
      return fail("host_site '" + site + "' must be a valid HTTP/HTTPS URL");
    }
  }
  for (const auto& capability : m.capabilities) {
    if (utils::is_blank(capability)) return fail("capabilities entries cannot be empty");
  }
  // homepage is plain text and not an optional, so blank stands for not given and skips the
  // address check.
  if (!utils::is_blank(m.homepage) && !is_http_address(m.homepage)) {
    return fail("homepage '" + m.homepage + "' must be a valid HTTP/HTTPS URL");
  }
  return {};
}

std::expected<Manifest, PluginError> parse_manifest_file(const std::string& path) {
  const auto text = read_text_file(path);
  if (!text) {
    return std::unexpected(PluginError::ManifestParseError("Failed to read manifest file '" + path +
                                                           "': " + text.error()));
  }
  auto manifest = read_manifest_json(*text);
  if (!manifest) {
    return std::unexpected(PluginError::ManifestParseError("Failed to parse manifest JSON from '" +
                                                           path + "': " + manifest.error()));
  }
  // A failed content check is passed on as it is, without the path that the two messages above
  // include.
  if (auto valid = validate_manifest(*manifest); !valid) return std::unexpected(valid.error());
  // The parsed result has a different error type from the one returned here, so just its value is
  // moved out.
  return std::move(*manifest);
}

}  // namespace corvane::native::plugin
