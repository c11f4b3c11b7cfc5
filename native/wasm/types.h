#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Value types of the WebAssembly component model. A Type is an immutable, cheaply copied handle;
// two types are equal when their structure is: kinds, element types, field and case names and
// their order count, the names the types were declared under never do.
namespace corvane::native::wasm {

enum class TypeKind : uint8_t {
  bool_,
  s8,
  u8,
  s16,
  u16,
  s32,
  u32,
  s64,
  u64,
  f32,
  f64,
  char_,
  string,
  list,
  record,
  tuple,
  variant,
  enum_,
  option,
  result,
  flags,
  // Resource handles are decoded so that components using them can be described, but no
  // component that uses them can be instantiated.
  own,
  borrow,
};

// The WIT spelling of a kind ("u32", "record", "enum").
const char* kind_name(TypeKind kind);

class Type;

struct Field;
struct Case;

class Type {
 public:
  // A default-constructed Type is bool.
  Type();

  static Type bool_() { return Type(TypeKind::bool_); }
  static Type s8() { return Type(TypeKind::s8); }
  static Type u8() { return Type(TypeKind::u8); }
  static Type s16() { return Type(TypeKind::s16); }
  static Type u16() { return Type(TypeKind::u16); }
  static Type s32() { return Type(TypeKind::s32); }
  static Type u32() { return Type(TypeKind::u32); }
  static Type s64() { return Type(TypeKind::s64); }
  static Type u64() { return Type(TypeKind::u64); }
  static Type f32() { return Type(TypeKind::f32); }
  static Type f64() { return Type(TypeKind::f64); }
  static Type char_() { return Type(TypeKind::char_); }
  static Type string() { return Type(TypeKind::string); }
  static Type list(Type element);
  static Type record(std::vector<Field> fields);
  static Type tuple(std::vector<Type> elements);
  static Type variant(std::vector<Case> cases);
  static Type enum_(std::vector<std::string> names);
  static Type option(Type payload);
  static Type result(std::optional<Type> ok, std::optional<Type> err);
  static Type flags(std::vector<std::string> names);
  // `resource` identifies the resource type; handles to different resources differ.
  static Type own(uint32_t resource);
  static Type borrow(uint32_t resource);

  TypeKind kind() const;
  bool is_primitive() const { return kind() <= TypeKind::string; }

  // list and option: the element or payload type.
  const Type& element() const;
  // record.
  std::span<const Field> fields() const;
  // tuple.
  std::span<const Type> elements() const;
  // variant; an enum's, option's and result's cases are not listed here.
  std::span<const Case> cases() const;
  // enum and flags.
  std::span<const std::string> names() const;
  // result.
  const std::optional<Type>& ok() const;
  const std::optional<Type>& err() const;
  // own and borrow.
  uint32_t resource() const;

  // Whether a resource handle occurs anywhere inside.
  bool contains_resource() const;

  // The canonical ABI's size and alignment of the type in linear memory (sizes saturate far
  // above anything a 32-bit memory can hold).
  uint64_t abi_size() const;
  uint32_t abi_alignment() const;

  // A WIT-like form for messages: "record { id: string, year: option<u32> }".
  std::string to_string() const;

  friend bool operator==(const Type& a, const Type& b);

  struct Node;

 private:
  explicit Type(TypeKind kind);
  explicit Type(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

struct Field {
  std::string name;
  Type type;
  friend bool operator==(const Field&, const Field&) = default;
};

struct Case {
  std::string name;
  std::optional<Type> payload;
  friend bool operator==(const Case&, const Case&) = default;
};

// "[string, option<string>]": the form used for parameter and result lists in messages.
std::string to_string(std::span<const Type> types);

}  // namespace corvane::native::wasm
