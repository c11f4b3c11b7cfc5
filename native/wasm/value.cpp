/*
 * Builds, prints and compares dynamic values. All kinds share the same few members, and the kind
 * tells which of them mean something: factories fill just those, and printing and equality branch
 * on the kind before reading. Nested values are owned by their parent in the item vector, so
 * copies are deep and both operations recurse through it. No factory here checks a value against a
 * Type.
 */
#include "native/wasm/value.h"

#include <cmath>
#include <cstdio>

#include "native/utils/text.h"

namespace corvane::native::wasm {

Value Value::bool_(bool v) {
  Value out;
  // The kind is already bool by default, so only the scalar is set.
  out.scalar_.u = v ? 1 : 0;
  return out;
}

// The argument arrives sign-extended to 64 bits, so an s8 of -1 is stored as a full-width -1 and
// as_signed() needs no knowledge of the original width.
Value Value::signed_of(TypeKind kind, int64_t v) {
  Value out;
  out.kind_ = kind;
  out.scalar_.i = v;
  return out;
}

Value Value::unsigned_of(TypeKind kind, uint64_t v) {
  Value out;
  out.kind_ = kind;
  out.scalar_.u = v;
  return out;
}

Value Value::f32(float v) {
  Value out;
  out.kind_ = TypeKind::f32;
  out.scalar_.f32 = v;
  return out;
}

Value Value::f64(double v) {
  Value out;
  out.kind_ = TypeKind::f64;
  out.scalar_.f64 = v;
  return out;
}

Value Value::char_(char32_t v) {
  Value out;
  out.kind_ = TypeKind::char_;
  out.scalar_.c = v;
  return out;
}

Value Value::string(std::string v) {
  Value out;
  out.kind_ = TypeKind::string;
  out.text_ = std::move(v);
  return out;
}

Value Value::list(std::vector<Value> items) {
  Value out;
  out.kind_ = TypeKind::list;
  out.items_ = std::move(items);
  return out;
}

// The bytes live in the string member, which can hold zeros, and the item vector stays empty. Code
// that walks items() must therefore test is_bytes() first or it sees an empty list.
Value Value::bytes(std::vector<uint8_t> bytes) {
  Value out;
  out.kind_ = TypeKind::list;
  out.is_bytes_ = true;
  out.text_.assign(bytes.begin(), bytes.end());
  return out;
}

// Splits the pairs into two parallel vectors: the name at a position belongs to the item at the
// same position, and lookup and printing depend on that. Duplicate names are kept.
Value Value::record(std::vector<std::pair<std::string, Value>> fields) {
  Value out;
  out.kind_ = TypeKind::record;
  out.names_.reserve(fields.size());
  out.items_.reserve(fields.size());
  for (auto& [name, value] : fields) {
    out.names_.push_back(std::move(name));
    out.items_.push_back(std::move(value));
  }
  return out;
}

Value Value::tuple(std::vector<Value> items) {
  Value out;
  out.kind_ = TypeKind::tuple;
  out.items_ = std::move(items);
  return out;
}

Value Value::variant(std::string case_name, std::optional<Value> payload) {
  Value out;
  out.kind_ = TypeKind::variant;
  // Only the name is known here. The marker keeps the default index 0 from passing for the first
  // case.
  out.index_ = no_index;
  out.text_ = std::move(case_name);
  // A payload, if there is one, is the first and only item, which is where payload() looks.
  if (payload) out.items_.push_back(std::move(*payload));
  return out;
}

Value Value::enum_(std::string case_name) {
  Value out;
  out.kind_ = TypeKind::enum_;
  out.index_ = no_index;
  out.text_ = std::move(case_name);
  return out;
}

// The name stays empty, which is how same_case() and printing recognise a value known by index
// alone.
Value Value::enum_index(uint32_t case_index) {
  Value out;
  out.kind_ = TypeKind::enum_;
  out.index_ = case_index;
  return out;
}

Value Value::none() {
  Value out;
  out.kind_ = TypeKind::option;
  // Options use 0 for none and 1 for some, while results below use 0 for ok and 1 for err, so the
  // same index means opposite things for the two kinds.
  out.index_ = 0;
  return out;
}

Value Value::some(Value payload) {
  Value out;
  out.kind_ = TypeKind::option;
  out.index_ = 1;
  out.items_.push_back(std::move(payload));
  return out;
}

Value Value::ok(std::optional<Value> payload) {
  Value out;
  out.kind_ = TypeKind::result;
  out.index_ = 0;
  if (payload) out.items_.push_back(std::move(*payload));
  return out;
}

Value Value::err(std::optional<Value> payload) {
  Value out;
  out.kind_ = TypeKind::result;
  out.index_ = 1;
  if (payload) out.items_.push_back(std::move(*payload));
  return out;
}

// The order given is kept and counts in equality: the sets a, b and b, a compare as different.
Value Value::flags(std::vector<std::string> set) {
  Value out;
  out.kind_ = TypeKind::flags;
  out.names_ = std::move(set);
  return out;
}

// The span looks into this value's own storage, so it must not be used after the value is changed
// or destroyed.
std::span<const uint8_t> Value::bytes() const {
  if (!is_bytes_) return {};
  return {reinterpret_cast<const uint8_t*>(text_.data()), text_.size()};
}

std::optional<std::vector<uint8_t>> Value::to_bytes() const {
  if (kind_ != TypeKind::list) return std::nullopt;
  if (is_bytes_) return std::vector<uint8_t>(text_.begin(), text_.end());
  // An empty item list yields an empty vector, not nullopt, as no element contradicts u8. A single
  // item of another kind rejects the whole list.
  std::vector<uint8_t> out;
  out.reserve(items_.size());
  for (const auto& item : items_) {
    if (item.kind_ != TypeKind::u8) return std::nullopt;
    out.push_back(static_cast<uint8_t>(item.scalar_.u));
  }
  return out;
}

// Searches from the front, so the first of several equal names wins. The pointer refers into this
// value.
const Value* Value::field(std::string_view name) const {
  if (kind_ != TypeKind::record) return nullptr;
  // Both lengths are checked because items() hands out the vector for changes, and it may have
  // become shorter than the names.
  for (size_t i = 0; i < names_.size() && i < items_.size(); ++i) {
    if (names_[i] == name) return &items_[i];
  }
  return nullptr;
}

namespace {

// Names decide when both sides have one, otherwise the indexes do. A value made from a name alone
// holds no_index, so enum_("red") does not equal enum_index(0), even if red is the first case.
bool same_case(const Value& a, const Value& b) {
  if (!a.case_name().empty() && !b.case_name().empty()) return a.case_name() == b.case_name();
  return a.case_index() == b.case_index();
}

// Compares a list in byte form with one of u8 values.
bool same_bytes(const Value& bytes, const Value& items) {
  auto data = bytes.bytes();
  // Equal lengths are needed before the loop may index both sides. The bytes 1, 2 equal a list of
  // u8 1 and u8 2, but not one of u32 1 and u32 2.
  if (data.size() != items.items().size()) return false;
  for (size_t i = 0; i < data.size(); ++i) {
    const auto& item = items.items()[i];
    if (item.kind() != TypeKind::u8 || item.as_unsigned() != data[i]) return false;
  }
  return true;
}

void append_quoted(std::string& out, std::string_view text, char quote) {
  out += quote;
  // Read as unsigned so that the bytes of multi-byte UTF-8 characters, 0x80 and up, do not turn
  // negative and land in the control character branch; they are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Only the quote in use is escaped, so an apostrophe inside a double-quoted string stays
        // as it is.
        if (c == static_cast<unsigned char>(quote)) {
          out += '\\';
          out += quote;
        } else if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += quote;
}

// NaN and infinity get fixed spellings. Other numbers use 17 significant digits, enough to recover
// any double exactly, at the price of 0.1 printing as 0.10000000000000001.
void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
  }
}

// Declared early because the helpers below call it for nested values and it calls them in turn.
void append(std::string& out, const Value& v);

void append_items(std::string& out, std::span<const Value> items, char open, char close) {
  out += open;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append(out, items[i]);
  }
  out += close;
}

void append_payload(std::string& out, const char* name, const Value& v) {
  out += name;
  if (const Value* p = v.payload()) {
    out += '(';
    append(out, *p);
    out += ')';
  }
}

void append(std::string& out, const Value& v) {
  switch (v.kind()) {
    case TypeKind::bool_:
      out += v.as_bool() ? "true" : "false";
      return;
    case TypeKind::s8:
    case TypeKind::s16:
    case TypeKind::s32:
    case TypeKind::s64:
      out += std::to_string(v.as_signed());
      return;
    case TypeKind::u8:
    case TypeKind::u16:
    case TypeKind::u32:
    case TypeKind::u64:
    case TypeKind::own:
    case TypeKind::borrow:
      out += std::to_string(v.as_unsigned());
      return;
    case TypeKind::f32:
      append_float(out, v.as_f32());
      return;
    case TypeKind::f64:
      append_float(out, v.as_f64());
      return;
    case TypeKind::char_: {
      std::string c;
      utils::append_utf8(c, v.as_char());
      append_quoted(out, c, '\'');
      return;
    }
    case TypeKind::string:
      append_quoted(out, v.as_string(), '"');
      return;
    case TypeKind::list:
      // Prints the same text as a list of u8 items would, so the storage form does not show in
      // messages.
      if (v.is_bytes()) {
        out += '[';
        auto data = v.bytes();
        for (size_t i = 0; i < data.size(); ++i) {
          if (i) out += ", ";
          out += std::to_string(data[i]);
        }
        out += ']';
      } else {
        append_items(out, v.items(), '[', ']');
      }
      return;
    case TypeKind::tuple:
      append_items(out, v.items(), '(', ')');
      return;
    case TypeKind::record: {
      out += '{';
      auto names = v.field_names();
      for (size_t i = 0; i < names.size() && i < v.items().size(); ++i) {
        if (i) out += ", ";
        out += names[i];
        out += ": ";
        append(out, v.items()[i]);
      }
      out += '}';
      return;
    }
    case TypeKind::variant:
    case TypeKind::enum_: {
      // A case known only by its index prints as a number, such as #3.
      std::string name =
          v.case_name().empty() ? "#" + std::to_string(v.case_index()) : v.case_name();
      append_payload(out, name.c_str(), v);
      return;
    }
    case TypeKind::option:
      if (v.is_some()) {
        append_payload(out, "some", v);
      } else {
        out += "none";
      }
      return;
    case TypeKind::result:
      append_payload(out, v.is_ok() ? "ok" : "err", v);
      return;
    case TypeKind::flags: {
      out += '{';
      auto names = v.flag_names();
      for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string Value::to_string() const {
  std::string out;
  append(out, *this);
  return out;
}

std::string to_string(std::span<const Value> values) {
  std::string out;
  append_items(out, values, '(', ')');
  return out;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case TypeKind::bool_:
      return a.as_bool() == b.as_bool();
    case TypeKind::f32: {
      float x = a.scalar_.f32, y = b.scalar_.f32;
      // Unlike plain float comparison, two NaNs count as equal here, whatever their bits, so a
      // value holding one equals its copy. Zero and negative zero are equal too.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case TypeKind::f64: {
      double x = a.scalar_.f64, y = b.scalar_.f64;
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case TypeKind::string:
      return a.text_ == b.text_;
    case TypeKind::list:
      if (a.is_bytes_ && b.is_bytes_) return a.text_ == b.text_;
      // same_bytes() wants the byte form first, so the arguments are swapped when it is on the
      // right.
      if (a.is_bytes_) return same_bytes(a, b);
      if (b.is_bytes_) return same_bytes(b, a);
      return a.items_ == b.items_;
    case TypeKind::tuple:
      return a.items_ == b.items_;
    case TypeKind::record:
      return a.names_ == b.names_ && a.items_ == b.items_;
    case TypeKind::variant:
    case TypeKind::enum_:
      return same_case(a, b) && a.items_ == b.items_;
    case TypeKind::option:
    case TypeKind::result:
      return a.index_ == b.index_ && a.items_ == b.items_;
    case TypeKind::flags:
      return a.names_ == b.names_;
    default:
      return a.scalar_.u == b.scalar_.u;
  }
}

}  // namespace corvane::native::wasm
