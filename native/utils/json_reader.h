#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Strict reading of the native library's JSON files on top of nlohmann/json. Documents keep
// their member order (records are written in field order, and read errors follow the order of
// the text). A key given twice in one object is refused: nlohmann would silently keep the last.
namespace corvane::native::utils {

using Json = nlohmann::ordered_json;

// Why reading a value failed, and where: `path` holds the member names and element indexes
// from the value that was handed to the reader down to the value at fault.
struct JsonReadError {
  std::string message;
  std::vector<std::string> path;

  // Puts `token` (a member name or element index) in front of the path.
  JsonReadError&& within(std::string token) &&;

  // The message followed by " at line L column C", the place in `text` where reading stopped.
  // `text` is the document the value at the root of `path` was parsed from.
  std::string describe(std::string_view text) const;
};

// Parses `text` as exactly one JSON document (white space may follow it). The error text names
// the fault and its line and column.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Parses and reads in one go; the error is described against `text`.
template <typename T>
std::expected<T, std::string> read_json_text(
    std::string_view text,
    const std::function<std::expected<T, JsonReadError>(const Json&)>& read) {
  auto document = parse_json_strict(text);
  if (!document) return std::unexpected(std::move(document.error()));
  auto value = read(*document);
  if (!value) return std::unexpected(value.error().describe(text));
  return std::move(*value);
}

// --- Building blocks of record readers ---

// "string \"x\"", "integer `-1`", "null", "map" ...: how an unexpected value is named.
std::string describe_json_value(const Json& value);
JsonReadError invalid_type(const Json& value, std::string_view expected);

std::expected<std::string, JsonReadError> read_json_string(const Json& value);
// A string, or null for none.
std::expected<std::optional<std::string>, JsonReadError> read_json_optional_string(
    const Json& value);
std::expected<bool, JsonReadError> read_json_bool(const Json& value);
// A number without fraction or exponent, from 0 to the type's maximum.
std::expected<std::uint32_t, JsonReadError> read_json_u32(const Json& value);
std::expected<std::uint64_t, JsonReadError> read_json_u64(const Json& value);
// An array of strings; null is refused.
std::expected<std::vector<std::string>, JsonReadError> read_json_string_list(const Json& value);

// One of `names` (exactly), as a string or as an object whose only member is that name with
// null as its value. Returns the index in `names`.
// `enum_name` names the enumeration in messages ("enum Quality").
std::expected<std::size_t, JsonReadError> read_json_unit_enum(
    const Json& value, std::string_view enum_name, std::span<const std::string_view> names);

// An array whose elements each read with `read_element`.
template <typename T>
std::expected<std::vector<T>, JsonReadError> read_json_list(
    const Json& value,
    const std::function<std::expected<T, JsonReadError>(const Json&)>& read_element) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto element = read_element(value[i]);
    if (!element) return std::unexpected(std::move(element.error()).within(std::to_string(i)));
    out.push_back(std::move(*element));
  }
  return out;
}

// One field of a record: its JSON key, whether the reader needs it, and how to read and store
// its value. `read` returns an error or nothing.
struct JsonField {
  std::string_view key;
  bool required;
  std::function<std::optional<JsonReadError>(const Json&)> read;
};

// Reads a record from its object form (members in any order; unknown keys skipped; the first
// required field missing in declaration order reported) or, with `accept_array`, from its array
// form (the field values in declaration order, exactly as many as there are fields).
// `record_name` names the record in messages ("struct Track").
std::optional<JsonReadError> read_json_record(const Json& value, std::string_view record_name,
                                              std::span<const JsonField> fields, bool accept_array);

// Adapts a reader that returns a value to a JsonField reader that stores it into `target`.
template <typename T, typename Read>
std::function<std::optional<JsonReadError>(const Json&)> store_into(T& target, Read read) {
  return [&target, read](const Json& value) -> std::optional<JsonReadError> {
    auto result = read(value);
    if (!result) return std::move(result.error());
    target = std::move(*result);
    return std::nullopt;
  };
}

}  // namespace corvane::native::utils
