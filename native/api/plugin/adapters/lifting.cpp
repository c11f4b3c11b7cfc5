/*
 * Converts component values to native ones and back, with a kind check before each read. Failures
 * travel as text in Lifted, and the conversions that take several steps stop at the first one.
 * Helpers that return Value pointers lend out parts of their argument, so the caller must keep
 * that value alive while using them. The lowering functions and type builders at the end serve the
 * opposite direction and must describe the same shapes.
 */
#include "native/api/plugin/adapters/lifting.h"

namespace corvane::native::plugin::bindings {

namespace {

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// Shared body of the scalar option readers. The payload's kind is compared before read is called,
// so each lambda passed in can use its accessor without a check of its own.
template <typename T, typename Read>
Lifted<std::optional<T>> option_of(const Value& value, TypeKind kind, Read read) {
  if (value.kind() != TypeKind::option) return fail(kIncorrectType);
  // None is a success that holds an empty optional; it must not be confused with the error side of
  // Lifted.
  if (!value.is_some() || !value.payload()) return std::optional<T>{};
  const Value& payload = *value.payload();
  if (payload.kind() != kind) return fail(kIncorrectType);
  return std::optional<T>(read(payload));
}

}  // namespace

// The result follows the order of names, not the record's own order, so callers can use fixed
// indexes: {"offset-ms", "text"} gives the offset at 0 and the text at 1. The pointers refer into
// value and are not copies.
Lifted<std::vector<const Value*>> record_fields(const Value& value,
                                                std::initializer_list<std::string_view> names) {
  if (value.kind() != TypeKind::record) return fail("Expected Record value");
  std::vector<const Value*> fields;
  fields.reserve(names.size());
  for (std::string_view name : names) {
    const Value* field = value.field(name);
    // Only the first missing name is reported.
    if (!field) return std::unexpected("Missing '" + std::string(name) + "' field");
    fields.push_back(field);
  }
  return fields;
}

Lifted<std::string> lift_string(const Value& value) {
  if (value.kind() != TypeKind::string) return fail("Expected string");
  return value.as_string();
}

Lifted<bool> lift_bool(const Value& value) {
  if (value.kind() != TypeKind::bool_) return fail("Expected bool");
  return value.as_bool();
}

Lifted<std::uint32_t> lift_u32(const Value& value) {
  if (value.kind() != TypeKind::u32) return fail("Expected u32");
  // as_unsigned also reads u64 values, but those were refused above, so the cast doesn't cut off
  // high bits.
  return static_cast<std::uint32_t>(value.as_unsigned());
}

Lifted<std::optional<std::string>> lift_option_string(const Value& value) {
  return option_of<std::string>(value, TypeKind::string,
                                [](const Value& v) { return v.as_string(); });
}

Lifted<std::optional<std::uint32_t>> lift_option_u32(const Value& value) {
  return option_of<std::uint32_t>(value, TypeKind::u32, [](const Value& v) {
    return static_cast<std::uint32_t>(v.as_unsigned());
  });
}

Lifted<std::optional<std::uint64_t>> lift_option_u64(const Value& value) {
  return option_of<std::uint64_t>(value, TypeKind::u64,
                                  [](const Value& v) { return v.as_unsigned(); });
}

Lifted<std::optional<bool>> lift_option_bool(const Value& value) {
  return option_of<bool>(value, TypeKind::bool_, [](const Value& v) { return v.as_bool(); });
}

// Headers stay a list of pairs, so their order and repeated names survive.
Lifted<std::optional<std::vector<std::pair<std::string, std::string>>>> lift_option_headers(
    const Value& value) {
  return lift_option(value, [](const Value& list) {
    return lift_list(list, [](const Value& pair) -> Lifted<std::pair<std::string, std::string>> {
      // The order of the tests matters: the kind and the size of two are settled before items 0
      // and 1 are touched.
      if (pair.kind() != TypeKind::tuple || pair.items().size() != 2 ||
          pair.items()[0].kind() != TypeKind::string || pair.items()[1].kind() != TypeKind::string)
        return fail(kIncorrectType);
      return std::pair(pair.items()[0].as_string(), pair.items()[1].as_string());
    });
  });
}

Lifted<std::optional<std::vector<std::uint8_t>>> lift_option_bytes(const Value& value) {
  if (value.kind() != TypeKind::option) return fail(kIncorrectType);
  if (!value.is_some() || !value.payload()) return std::optional<std::vector<std::uint8_t>>{};
  // Bytes are read through to_bytes because lift_list refuses a list whose is_bytes is true. An
  // empty result from to_bytes is reported as an incorrect type.
  auto bytes = value.payload()->to_bytes();
  if (!bytes) return fail(kIncorrectType);
  return std::optional(std::move(*bytes));
}

Lifted<std::vector<std::string>> lift_string_list(const Value& value) {
  return lift_list(value, [](const Value& item) -> Lifted<std::string> {
    if (item.kind() != TypeKind::string) return fail(kIncorrectType);
    return item.as_string();
  });
}

Lifted<std::uint32_t> lift_enum_index(const Value& value, std::uint32_t case_count) {
  if (value.kind() != TypeKind::enum_) return fail("Expected Enum value");
  const std::uint32_t index = value.case_index();
  // Callers index a table with the result, so the bound is strict: with seven cases 0 to 6 pass,
  // and 7 gives "Invalid enum discriminant: 7".
  if (index >= case_count)
    return std::unexpected("Invalid enum discriminant: " + std::to_string(index));
  return index;
}

// Checks the kind and hands back the same value, so it can stand in a CORVANE_LIFT chain.
Lifted<const Value*> variant_value(const Value& value) {
  if (value.kind() != TypeKind::variant) return fail("Expected Variant value");
  return &value;
}

std::string unknown_case(std::string_view case_name) {
  return "Unknown variant case: " + std::string(case_name);
}

// Tests only for a payload and names the case in its error. The kind of the value is the business
// of variant_value, which should run first.
Lifted<const Value*> case_payload(const Value& variant) {
  if (!variant.payload())
    return std::unexpected("Expected payload for " + variant.case_name() + " case");
  return variant.payload();
}

// An empty string is lowered to a some with no characters, not to none.
Value lower_option_string(const std::optional<std::string>& text) {
  return text ? Value::some(Value::string(*text)) : Value::none();
}

// Each header becomes a tuple of name and value in the original order, the shape headers_type
// declares.
Value lower_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<Value> items;
  items.reserve(headers.size());
  for (const auto& [name, value] : headers)
    items.push_back(Value::tuple({Value::string(name), Value::string(value)}));
  return Value::list(std::move(items));
}

Value lower_bytes(const std::vector<std::uint8_t>& bytes) { return Value::bytes(bytes); }

Type option_string_type() { return Type::option(Type::string()); }

Type headers_type() { return Type::list(Type::tuple({Type::string(), Type::string()})); }

// The error side is fixed to string, so a failure can be passed on as plain text.
Type result_type(Type ok) { return Type::result(std::move(ok), Type::string()); }

}  // namespace corvane::native::plugin::bindings
