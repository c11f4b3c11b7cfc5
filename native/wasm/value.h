#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/wasm/types.h"

// A dynamic component-model value: what host functions receive and return and what calls into a
// component take and give back. Its kind mirrors TypeKind; whether it fits a given Type is
// checked when it is handed to a component.
namespace corvane::native::wasm {

class Value {
 public:
  Value() = default;  // bool false

  static Value bool_(bool v);
  static Value s8(int8_t v) { return signed_of(TypeKind::s8, v); }
  static Value s16(int16_t v) { return signed_of(TypeKind::s16, v); }
  static Value s32(int32_t v) { return signed_of(TypeKind::s32, v); }
  static Value s64(int64_t v) { return signed_of(TypeKind::s64, v); }
  static Value u8(uint8_t v) { return unsigned_of(TypeKind::u8, v); }
  static Value u16(uint16_t v) { return unsigned_of(TypeKind::u16, v); }
  static Value u32(uint32_t v) { return unsigned_of(TypeKind::u32, v); }
  static Value u64(uint64_t v) { return unsigned_of(TypeKind::u64, v); }
  static Value f32(float v);
  static Value f64(double v);
  static Value char_(char32_t v);
  static Value string(std::string v);
  static Value list(std::vector<Value> items);
  // A list<u8> held as plain bytes. Lists of u8 coming out of a component always take this form.
  static Value bytes(std::vector<uint8_t> bytes);
  static Value record(std::vector<std::pair<std::string, Value>> fields);
  static Value tuple(std::vector<Value> items);
  // Variant and enum cases are matched by name when handed to a component; a value made with
  // an index alone (enum_index) is matched by index.
  static Value variant(std::string case_name, std::optional<Value> payload = std::nullopt);
  static Value enum_(std::string case_name);
  static Value enum_index(uint32_t case_index);
  static Value none();
  static Value some(Value payload);
  static Value ok(std::optional<Value> payload = std::nullopt);
  static Value err(std::optional<Value> payload = std::nullopt);
  static Value flags(std::vector<std::string> set);

  TypeKind kind() const { return kind_; }

  bool as_bool() const { return scalar_.u != 0; }
  // s8 to s64, sign-extended.
  int64_t as_signed() const { return scalar_.i; }
  // u8 to u64.
  uint64_t as_unsigned() const { return scalar_.u; }
  float as_f32() const { return scalar_.f32; }
  double as_f64() const { return scalar_.f64; }
  char32_t as_char() const { return scalar_.c; }
  const std::string& as_string() const { return text_; }
  std::string& as_string() { return text_; }

  // Lists: the number of elements in either form.
  size_t list_size() const { return is_bytes_ ? text_.size() : items_.size(); }
  bool is_bytes() const { return is_bytes_; }
  // A list in byte form; empty for other values.
  std::span<const uint8_t> bytes() const;
  // The elements of a list of u8 in either form; nullopt if this is no such list.
  std::optional<std::vector<uint8_t>> to_bytes() const;

  // Elements of a list (not in byte form), of a tuple, and the field values of a record in
  // declaration order.
  std::span<const Value> items() const { return items_; }
  std::vector<Value>& items() { return items_; }

  // Records.
  std::span<const std::string> field_names() const { return names_; }
  const Value* field(std::string_view name) const;

  // Variants and enums: the case. Values coming out of a component carry both.
  const std::string& case_name() const { return text_; }
  uint32_t case_index() const { return index_; }

  // option (some), result and variant payloads; nullptr when there is none.
  const Value* payload() const { return items_.empty() ? nullptr : &items_.front(); }
  Value* payload() { return items_.empty() ? nullptr : &items_.front(); }
  bool is_some() const { return index_ == 1; }
  bool is_ok() const { return index_ == 0; }

  // Flags: the names of the set flags, in the type's order when coming out of a component.
  std::span<const std::string> flag_names() const { return names_; }

  // A readable form for messages and tests: 7, "text", [1, 2], {id: "a"}, some(3), ok, err("x").
  std::string to_string() const;

  friend bool operator==(const Value& a, const Value& b);

  // Used by the canonical ABI to build values without re-validating them.
  struct Builder;

 private:
  static Value signed_of(TypeKind kind, int64_t v);
  static Value unsigned_of(TypeKind kind, uint64_t v);

  TypeKind kind_ = TypeKind::bool_;
  bool is_bytes_ = false;
  // variant and enum: the case index (no_index when only the name is known); option: 1 for
  // some; result: 0 for ok, 1 for err.
  uint32_t index_ = 0;
  union Scalar {
    uint64_t u;
    int64_t i;
    float f32;
    double f64;
    char32_t c;
  } scalar_{0};
  std::string text_;  // string; variant and enum case name; list in byte form
  std::vector<Value> items_;
  std::vector<std::string> names_;  // record field names; set flags

 public:
  static constexpr uint32_t no_index = UINT32_MAX;
};

// "(1, \"a\")": the form used for argument and result lists in messages and tests.
std::string to_string(std::span<const Value> values);

}  // namespace corvane::native::wasm
