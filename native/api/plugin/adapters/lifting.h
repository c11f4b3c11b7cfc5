#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/wasm/types.h"
#include "native/wasm/value.h"

// Reading component values into native values, the part every world shares. A plug-in whose
// function types passed the signature check always returns values of the declared types, so
// these checks guard the bindings' own reading; their messages are what a caller sees.
namespace corvane::native::plugin::bindings {

using wasm::Type;
using wasm::TypeKind;
using wasm::Value;

template <typename T>
using Lifted = std::expected<T, std::string>;

// Propagates the error of a Lifted expression, otherwise binds its value.
#define CORVANE_LIFT(name, expr)                                                \
  auto name##_lifted = (expr);                                                  \
  if (!name##_lifted) return std::unexpected(std::move(name##_lifted).error()); \
  auto& name = *name##_lifted

inline constexpr std::string_view kIncorrectType = "Incorrect type.";

// The values of the named fields of a record, looked up (all of them, in the given order)
// before any is converted: "Expected Record value", "Missing '<field>' field".
Lifted<std::vector<const Value*>> record_fields(const Value& value,
                                                std::initializer_list<std::string_view> names);

Lifted<std::string> lift_string(const Value& value);  // "Expected string"
Lifted<bool> lift_bool(const Value& value);           // "Expected bool"
Lifted<std::uint32_t> lift_u32(const Value& value);   // "Expected u32"

// Options: "Incorrect type." for a non-option and for a payload of the wrong kind.
Lifted<std::optional<std::string>> lift_option_string(const Value& value);
Lifted<std::optional<std::uint32_t>> lift_option_u32(const Value& value);
Lifted<std::optional<std::uint64_t>> lift_option_u64(const Value& value);
Lifted<std::optional<bool>> lift_option_bool(const Value& value);
Lifted<std::optional<std::vector<std::pair<std::string, std::string>>>> lift_option_headers(
    const Value& value);
Lifted<std::optional<std::vector<std::uint8_t>>> lift_option_bytes(const Value& value);

// A list of strings: "Incorrect type." for a non-list and for an element that is no string.
Lifted<std::vector<std::string>> lift_string_list(const Value& value);

// The case index of an enumeration value with `case_count` cases: "Expected Enum value",
// "Invalid enum discriminant: N".
Lifted<std::uint32_t> lift_enum_index(const Value& value, std::uint32_t case_count);

// A variant value: "Expected Variant value".
Lifted<const Value*> variant_value(const Value& value);
// "Unknown variant case: NAME".
std::string unknown_case(std::string_view case_name);
// The payload of a case that needs one: "Expected payload for NAME case".
Lifted<const Value*> case_payload(const Value& variant);

// A list whose elements are lifted in order by `lift_element`; the first failure is the result.
template <typename F>
auto lift_list(const Value& value, F&& lift_element)
    -> Lifted<std::vector<typename decltype(lift_element(value))::value_type>> {
  using T = typename decltype(lift_element(value))::value_type;
  if (value.kind() != TypeKind::list || value.is_bytes())
    return std::unexpected(std::string(kIncorrectType));
  std::vector<T> out;
  out.reserve(value.list_size());
  for (const Value& item : value.items()) {
    auto lifted = lift_element(item);
    if (!lifted) return std::unexpected(std::move(lifted).error());
    out.push_back(std::move(*lifted));
  }
  return out;
}

// An option whose payload is lifted by `lift_payload` (records report their own kind error).
template <typename F>
auto lift_option(const Value& value, F&& lift_payload)
    -> Lifted<std::optional<typename decltype(lift_payload(value))::value_type>> {
  using T = typename decltype(lift_payload(value))::value_type;
  if (value.kind() != TypeKind::option) return std::unexpected(std::string(kIncorrectType));
  if (!value.is_some() || !value.payload()) return std::optional<T>{};
  auto lifted = lift_payload(*value.payload());
  if (!lifted) return std::unexpected(std::move(lifted).error());
  return std::optional<T>(std::move(*lifted));
}

// ---- lowering and the types of shared shapes ----------------------------------------------
Value lower_option_string(const std::optional<std::string>& text);
Value lower_headers(const std::vector<std::pair<std::string, std::string>>& headers);
Value lower_bytes(const std::vector<std::uint8_t>& bytes);

Type option_string_type();
Type headers_type();  // list<tuple<string, string>>
// result<ok, string>
Type result_type(Type ok);

}  // namespace corvane::native::plugin::bindings
