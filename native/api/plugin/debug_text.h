#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Building blocks of the debug forms of requests, commands and errors: texts as quoted
// literals, optionals as None / Some(..), records as `Name { field: value, .. }`.
namespace corvane::native::plugin {

// The text between double quotes; backslash, double quote and control characters escaped
// (\\, \", \t, \r, \n, \0, otherwise \u{hex}); single quotes and printable non-ASCII characters
// are kept. Bytes that are not UTF-8 print as U+FFFD.
std::string debug_quoted(std::string_view text);

inline std::string debug_value(const std::string& text) { return debug_quoted(text); }
inline std::string debug_value(bool value) { return value ? "true" : "false"; }
inline std::string debug_value(std::uint8_t value) { return std::to_string(value); }
inline std::string debug_value(std::uint32_t value) { return std::to_string(value); }
inline std::string debug_value(std::uint64_t value) { return std::to_string(value); }

template <typename T>
std::string debug_value(const std::optional<T>& value) {
  if (!value) return "None";
  return "Some(" + debug_value(*value) + ")";
}

// Writes `Name { a: 1, b: "x" }`, or `Name` alone for a record without fields.
class DebugRecord {
 public:
  explicit DebugRecord(std::string_view name) : text_(name) {}

  template <typename T>
  DebugRecord& field(std::string_view name, const T& value) {
    text_ += fields_ ? ", " : " { ";
    text_ += name;
    text_ += ": ";
    text_ += debug_value(value);
    ++fields_;
    return *this;
  }

  std::string finish() {
    if (fields_) text_ += " }";
    return std::move(text_);
  }

 private:
  std::string text_;
  int fields_ = 0;
};

}  // namespace corvane::native::plugin
