#include "native/wasm/canonical_abi.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "native/utils/text.h"

namespace corvane::native::wasm {

// Builds values straight from lifted parts, skipping the public factories' copies.
struct Value::Builder {
  static Value record(const Type& type, std::vector<Value> items) {
    Value out;
    out.kind_ = TypeKind::record;
    out.names_.reserve(items.size());
    for (const auto& f : type.fields()) out.names_.push_back(f.name);
    out.items_ = std::move(items);
    return out;
  }
  static Value with_case(TypeKind kind, uint32_t index, std::string name,
                         std::optional<Value> payload) {
    Value out;
    out.kind_ = kind;
    out.index_ = index;
    out.text_ = std::move(name);
    if (payload) out.items_.push_back(std::move(*payload));
    return out;
  }
  static Value bytes(std::string bytes) {
    Value out;
    out.kind_ = TypeKind::list;
    out.is_bytes_ = true;
    out.text_ = std::move(bytes);
    return out;
  }
};

namespace abi {

namespace {

using core::Val;
using core::ValType;
using Encoding = ast::CanonOptions::Encoding;

constexpr uint64_t max_string_bytes = (uint64_t{1} << 28) - 1;
constexpr uint64_t max_list_bytes = (uint64_t{1} << 28) - 1;
// What one lift may build on the host side. Nested lists can point at the same guest bytes
// again and again, so the guest memory size alone does not bound the host's share.
constexpr uint64_t lift_budget = uint64_t{1} << 30;

[[noreturn]] void trap(std::string message) { throw Trap{std::move(message)}; }

std::string hex(uint64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(n));
  return buf;
}

size_t discriminant_size(size_t cases) { return cases <= 256 ? 1 : cases <= 65536 ? 2 : 4; }

uint64_t align_to(uint64_t n, uint32_t align) { return (n + align - 1) / align * align; }

// The payload types of a variant-like type, by case index; nullptr for no payload.
std::vector<const Type*> case_payloads(const Type& t) {
  std::vector<const Type*> out;
  switch (t.kind()) {
    case TypeKind::variant:
      for (const auto& c : t.cases()) out.push_back(c.payload ? &*c.payload : nullptr);
      break;
    case TypeKind::enum_:
      out.assign(t.names().size(), nullptr);
      break;
    case TypeKind::option:
      out = {nullptr, &t.element()};
      break;
    case TypeKind::result:
      out = {t.ok() ? &*t.ok() : nullptr, t.err() ? &*t.err() : nullptr};
      break;
    default:
      break;
  }
  return out;
}

uint32_t max_payload_alignment(const std::vector<const Type*>& payloads) {
  uint32_t a = 1;
  for (const Type* p : payloads) {
    if (p) a = std::max(a, p->abi_alignment());
  }
  return a;
}

ValType join(ValType a, ValType b) {
  if (a == b) return a;
  if ((a == ValType::i32 && b == ValType::f32) || (a == ValType::f32 && b == ValType::i32)) {
    return ValType::i32;
  }
  return ValType::i64;
}

void flatten_into(const Type& t, std::vector<ValType>& out) {
  switch (t.kind()) {
    case TypeKind::s64:
    case TypeKind::u64:
      out.push_back(ValType::i64);
      return;
    case TypeKind::f32:
      out.push_back(ValType::f32);
      return;
    case TypeKind::f64:
      out.push_back(ValType::f64);
      return;
    case TypeKind::string:
    case TypeKind::list:
      out.push_back(ValType::i32);
      out.push_back(ValType::i32);
      return;
    case TypeKind::record:
      for (const auto& f : t.fields()) flatten_into(f.type, out);
      return;
    case TypeKind::tuple:
      for (const auto& e : t.elements()) flatten_into(e, out);
      return;
    case TypeKind::variant:
    case TypeKind::option:
    case TypeKind::result: {
      out.push_back(ValType::i32);
      std::vector<ValType> joined;
      for (const Type* p : case_payloads(t)) {
        if (!p) continue;
        std::vector<ValType> flat;
        flatten_into(*p, flat);
        for (size_t i = 0; i < flat.size(); ++i) {
          if (i < joined.size()) {
            joined[i] = join(joined[i], flat[i]);
          } else {
            joined.push_back(flat[i]);
          }
        }
      }
      out.insert(out.end(), joined.begin(), joined.end());
      return;
    }
    default:
      out.push_back(ValType::i32);
      return;
  }
}

std::vector<ValType> flatten_one(const Type& t) {
  std::vector<ValType> out;
  flatten_into(t, out);
  return out;
}

bool valid_char(uint64_t c) { return c < 0xD800 || (c > 0xDFFF && c < 0x110000); }

std::string expected_but(const Type& t, const Value& v) {
  return "expected a value of type " + t.to_string() + " but got " + kind_name(v.kind()) + " " +
         v.to_string().substr(0, 80);
}

// --- memory ---------------------------------------------------------------------------------

class Memory {
 public:
  explicit Memory(const Options& options) : options_(options) {}

  std::span<uint8_t> view() const {
    if (!options_.memory) trap("the canonical options give no memory for this value");
    size_t size = 0;
    uint8_t* data = options_.store->memory(*options_.memory, &size);
    return {data, size};
  }

  // Checks that [ptr, ptr + len) lies in memory and that ptr is aligned.
  void check(uint64_t ptr, uint64_t len, uint32_t align, const std::string& what) const {
    if (ptr % align != 0)
      trap(std::string(what) + " pointer " + hex(ptr) + " is not " + std::to_string(align) +
           "-byte aligned");
    uint64_t size = view().size();
    if (ptr > size || len > size - ptr) {
      trap(what + " at " + hex(ptr) + " of " + std::to_string(len) +
           " bytes is outside the guest's memory of " + std::to_string(size) + " bytes");
    }
  }

  uint64_t read(uint64_t ptr, size_t n) const {
    auto v = view();
    if (ptr > v.size() || n > v.size() - ptr)
      trap("read outside the guest's memory at " + hex(ptr));
    uint64_t out = 0;
    for (size_t i = 0; i < n; ++i) out |= static_cast<uint64_t>(v[ptr + i]) << (8 * i);
    return out;
  }

  void write(uint64_t ptr, uint64_t value, size_t n) const {
    auto v = view();
    if (ptr > v.size() || n > v.size() - ptr)
      trap("write outside the guest's memory at " + hex(ptr));
    for (size_t i = 0; i < n; ++i) v[ptr + i] = static_cast<uint8_t>(value >> (8 * i));
  }

 private:
  const Options& options_;
};

// --- lifting --------------------------------------------------------------------------------

class FlatSource {
 public:
  virtual ~FlatSource() = default;
  virtual Val next(ValType want) = 0;
};

class PlainSource : public FlatSource {
 public:
  explicit PlainSource(std::span<const Val> values) : values_(values) {}
  Val next(ValType want) override {
    if (pos_ >= values_.size()) trap("too few core values");
    Val v = values_[pos_++];
    if (v.type != want)
      trap(std::string("core value of type ") + core::val_type_name(v.type) + " where " +
           core::val_type_name(want) + " was expected");
    return v;
  }

 private:
  std::span<const Val> values_;
  size_t pos_ = 0;
};

// Reads a variant payload out of the variant's joined core types.
class CoerceSource : public FlatSource {
 public:
  CoerceSource(FlatSource& inner, std::span<const ValType> have) : inner_(inner), have_(have) {}
  Val next(ValType want) override {
    if (pos_ >= have_.size()) trap("variant payload longer than its flat form");
    ValType have = have_[pos_++];
    Val v = inner_.next(have);
    if (have == want) return v;
    uint64_t bits = have == ValType::i64 ? v.i64 : v.i32;
    switch (want) {
      case ValType::i32:
        return Val::make_i32(static_cast<uint32_t>(bits));
      case ValType::f32:
        return Val::make_f32(std::bit_cast<float>(static_cast<uint32_t>(bits)));
      case ValType::f64:
        return Val::make_f64(std::bit_cast<double>(bits));
      default:
        return Val::make_i64(bits);
    }
  }
  void skip_rest() {
    while (pos_ < have_.size()) inner_.next(have_[pos_++]);
  }

 private:
  FlatSource& inner_;
  std::span<const ValType> have_;
  size_t pos_ = 0;
};

float canonical(float f) { return std::isnan(f) ? std::bit_cast<float>(uint32_t{0x7fc00000}) : f; }
double canonical(double f) {
  return std::isnan(f) ? std::bit_cast<double>(uint64_t{0x7ff8000000000000}) : f;
}

using utils::append_utf8;

// The code points of a string already known to be valid UTF-8.
std::vector<uint32_t> code_points(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) out.push_back(*utils::decode_utf8(s, pos));
  return out;
}

class Lifter {
 public:
  explicit Lifter(const Options& options) : options_(options), memory_(options) {}

  Value load(const Type& t, uint64_t ptr) {
    switch (t.kind()) {
      case TypeKind::bool_:
        return Value::bool_(memory_.read(ptr, 1) != 0);
      case TypeKind::s8:
        return Value::s8(static_cast<int8_t>(memory_.read(ptr, 1)));
      case TypeKind::u8:
        return Value::u8(static_cast<uint8_t>(memory_.read(ptr, 1)));
      case TypeKind::s16:
        return Value::s16(static_cast<int16_t>(memory_.read(ptr, 2)));
      case TypeKind::u16:
        return Value::u16(static_cast<uint16_t>(memory_.read(ptr, 2)));
      case TypeKind::s32:
        return Value::s32(static_cast<int32_t>(memory_.read(ptr, 4)));
      case TypeKind::u32:
        return Value::u32(static_cast<uint32_t>(memory_.read(ptr, 4)));
      case TypeKind::s64:
        return Value::s64(static_cast<int64_t>(memory_.read(ptr, 8)));
      case TypeKind::u64:
        return Value::u64(memory_.read(ptr, 8));
      case TypeKind::f32:
        return Value::f32(
            canonical(std::bit_cast<float>(static_cast<uint32_t>(memory_.read(ptr, 4)))));
      case TypeKind::f64:
        return Value::f64(canonical(std::bit_cast<double>(memory_.read(ptr, 8))));
      case TypeKind::char_:
        return to_char(memory_.read(ptr, 4));
      case TypeKind::string:
        return load_string(memory_.read(ptr, 4), memory_.read(ptr + 4, 4));
      case TypeKind::list:
        return load_list(t.element(), memory_.read(ptr, 4), memory_.read(ptr + 4, 4));
      case TypeKind::record: {
        std::vector<Value> items;
        items.reserve(t.fields().size());
        uint64_t p = ptr;
        for (const auto& f : t.fields()) {
          p = align_to(p, f.type.abi_alignment());
          items.push_back(load(f.type, p));
          p += f.type.abi_size();
        }
        charge(items.size() * 32);
        return Value::Builder::record(t, std::move(items));
      }
      case TypeKind::tuple: {
        std::vector<Value> items;
        items.reserve(t.elements().size());
        uint64_t p = ptr;
        for (const auto& e : t.elements()) {
          p = align_to(p, e.abi_alignment());
          items.push_back(load(e, p));
          p += e.abi_size();
        }
        return Value::tuple(std::move(items));
      }
      case TypeKind::variant:
      case TypeKind::enum_:
      case TypeKind::option:
      case TypeKind::result: {
        auto payloads = case_payloads(t);
        size_t disc = discriminant_size(payloads.size());
        uint64_t index = memory_.read(ptr, disc);
        if (index >= payloads.size()) trap(case_out_of_range(t, index));
        std::optional<Value> payload;
        if (const Type* p = payloads[index]) {
          payload = load(*p, align_to(ptr + disc, max_payload_alignment(payloads)));
        }
        return make_case(t, static_cast<uint32_t>(index), std::move(payload));
      }
      case TypeKind::flags:
        return to_flags(t, memory_.read(ptr, static_cast<size_t>(t.abi_size())));
      case TypeKind::own:
      case TypeKind::borrow:
        trap("resource handles are not supported");
    }
    trap("unknown type");
  }

  Value lift_flat(const Type& t, FlatSource& src) {
    switch (t.kind()) {
      case TypeKind::bool_:
        return Value::bool_(src.next(ValType::i32).i32 != 0);
      case TypeKind::s8:
        return Value::s8(static_cast<int8_t>(src.next(ValType::i32).i32));
      case TypeKind::u8:
        return Value::u8(static_cast<uint8_t>(src.next(ValType::i32).i32));
      case TypeKind::s16:
        return Value::s16(static_cast<int16_t>(src.next(ValType::i32).i32));
      case TypeKind::u16:
        return Value::u16(static_cast<uint16_t>(src.next(ValType::i32).i32));
      case TypeKind::s32:
        return Value::s32(static_cast<int32_t>(src.next(ValType::i32).i32));
      case TypeKind::u32:
        return Value::u32(src.next(ValType::i32).i32);
      case TypeKind::s64:
        return Value::s64(static_cast<int64_t>(src.next(ValType::i64).i64));
      case TypeKind::u64:
        return Value::u64(src.next(ValType::i64).i64);
      case TypeKind::f32:
        return Value::f32(canonical(src.next(ValType::f32).f32));
      case TypeKind::f64:
        return Value::f64(canonical(src.next(ValType::f64).f64));
      case TypeKind::char_:
        return to_char(src.next(ValType::i32).i32);
      case TypeKind::string: {
        uint32_t ptr = src.next(ValType::i32).i32;
        uint32_t len = src.next(ValType::i32).i32;
        return load_string(ptr, len);
      }
      case TypeKind::list: {
        uint32_t ptr = src.next(ValType::i32).i32;
        uint32_t len = src.next(ValType::i32).i32;
        return load_list(t.element(), ptr, len);
      }
      case TypeKind::record: {
        std::vector<Value> items;
        items.reserve(t.fields().size());
        for (const auto& f : t.fields()) items.push_back(lift_flat(f.type, src));
        return Value::Builder::record(t, std::move(items));
      }
      case TypeKind::tuple: {
        std::vector<Value> items;
        items.reserve(t.elements().size());
        for (const auto& e : t.elements()) items.push_back(lift_flat(e, src));
        return Value::tuple(std::move(items));
      }
      case TypeKind::variant:
      case TypeKind::enum_:
      case TypeKind::option:
      case TypeKind::result: {
        auto flat = flatten_one(t);
        uint32_t index = src.next(ValType::i32).i32;
        auto payloads = case_payloads(t);
        if (index >= payloads.size()) trap(case_out_of_range(t, index));
        CoerceSource payload_src(src, std::span<const ValType>(flat).subspan(1));
        std::optional<Value> payload;
        if (const Type* p = payloads[index]) payload = lift_flat(*p, payload_src);
        payload_src.skip_rest();
        return make_case(t, index, std::move(payload));
      }
      case TypeKind::flags:
        return to_flags(t, src.next(ValType::i32).i32);
      case TypeKind::own:
      case TypeKind::borrow:
        trap("resource handles are not supported");
    }
    trap("unknown type");
  }

 private:
  void charge(uint64_t n) {
    if (n > budget_) trap("the value is too large to lift (over 1 GiB on the host)");
    budget_ -= n;
  }

  static std::string case_out_of_range(const Type& t, uint64_t index) {
    return "case index " + std::to_string(index) + " out of range for " + t.to_string();
  }

  static Value to_char(uint64_t c) {
    if (!valid_char(c)) trap("invalid char value " + hex(c));
    return Value::char_(static_cast<char32_t>(c));
  }

  static Value to_flags(const Type& t, uint64_t bits) {
    std::vector<std::string> set;
    auto names = t.names();
    for (size_t i = 0; i < names.size(); ++i) {
      if (bits & (uint64_t{1} << i)) set.push_back(names[i]);
    }
    return Value::flags(std::move(set));
  }

  static Value make_case(const Type& t, uint32_t index, std::optional<Value> payload) {
    switch (t.kind()) {
      case TypeKind::variant:
        return Value::Builder::with_case(TypeKind::variant, index, t.cases()[index].name,
                                         std::move(payload));
      case TypeKind::enum_:
        return Value::Builder::with_case(TypeKind::enum_, index, t.names()[index], std::nullopt);
      case TypeKind::option:
        return index == 0 ? Value::none() : Value::some(std::move(*payload));
      default:
        return index == 0 ? Value::ok(std::move(payload)) : Value::err(std::move(payload));
    }
  }

  Value load_string(uint64_t ptr, uint64_t tagged_units) {
    Encoding encoding = options_.encoding;
    uint64_t units = tagged_units;
    uint32_t align = 1;
    bool utf16 = false;
    if (encoding == Encoding::utf16) {
      utf16 = true;
    } else if (encoding == Encoding::latin1_utf16) {
      if (tagged_units & 0x80000000u) {
        utf16 = true;
        units = tagged_units & 0x7fffffffu;
      }
      align = 2;
    }
    uint64_t bytes = utf16 ? units * 2 : units;
    if (utf16) align = 2;
    if (bytes > max_string_bytes) trap("string of " + std::to_string(bytes) + " bytes is too long");
    memory_.check(ptr, bytes, align, "string");
    charge(bytes + 32);
    auto view = memory_.view();
    const uint8_t* data = view.data() + ptr;
    std::string out;
    if (!utf16 && encoding == Encoding::utf8) {
      out.assign(reinterpret_cast<const char*>(data), bytes);
      if (!utils::is_valid_utf8(out)) trap("string is not valid UTF-8");
    } else if (!utf16) {
      out.reserve(bytes);
      for (uint64_t i = 0; i < bytes; ++i) append_utf8(out, data[i]);
    } else {
      out.reserve(bytes);
      for (uint64_t i = 0; i < units; ++i) {
        uint32_t u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
          uint32_t low = data[2 * i + 2] | (data[2 * i + 3] << 8);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++i;
            continue;
          }
        }
        if (u >= 0xD800 && u <= 0xDFFF) trap("string is not valid UTF-16");
        append_utf8(out, u);
      }
    }
    return Value::string(std::move(out));
  }

  Value load_list(const Type& element, uint64_t ptr, uint64_t length) {
    uint64_t size = element.abi_size();
    if (length > max_list_bytes || length * size > max_list_bytes) {
      trap("list of " + std::to_string(length) + " elements is too long");
    }
    memory_.check(ptr, length * size, element.abi_alignment(), "list");
    if (element.kind() == TypeKind::u8) {
      charge(length + 32);
      auto view = memory_.view();
      return Value::Builder::bytes(
          std::string(reinterpret_cast<const char*>(view.data() + ptr), length));
    }
    charge(length * sizeof(Value));
    std::vector<Value> items;
    items.reserve(length);
    for (uint64_t i = 0; i < length; ++i) items.push_back(load(element, ptr + i * size));
    return Value::list(std::move(items));
  }

  const Options& options_;
  Memory memory_;
  uint64_t budget_ = lift_budget;
};

// --- lowering -------------------------------------------------------------------------------

void expect(const Value& v, const Type& t) {
  if (v.kind() != t.kind()) trap(expected_but(t, v));
  switch (t.kind()) {
    case TypeKind::record:
      if (v.items().size() != t.fields().size()) trap(expected_but(t, v));
      return;
    case TypeKind::tuple:
      if (v.items().size() != t.elements().size()) trap(expected_but(t, v));
      return;
    case TypeKind::option:
      if (v.is_some() && !v.payload()) trap(expected_but(t, v));
      return;
    default:
      return;
  }
}

// The value of the i-th field of a record type, found by name.
const Value& field(const Value& v, const Type& t, size_t i) {
  const auto& name = t.fields()[i].name;
  auto names = v.field_names();
  if (i < names.size() && names[i] == name) return v.items()[i];
  if (const Value* f = v.field(name)) return *f;
  trap("record value has no field '" + name + "' for " + t.to_string());
}

uint32_t case_of(const Value& v, const Type& t) {
  switch (t.kind()) {
    case TypeKind::option:
      return v.is_some() ? 1 : 0;
    case TypeKind::result:
      return v.is_ok() ? 0 : 1;
    default:
      break;
  }
  size_t count = t.kind() == TypeKind::enum_ ? t.names().size() : t.cases().size();
  if (!v.case_name().empty()) {
    for (size_t i = 0; i < count; ++i) {
      const auto& name = t.kind() == TypeKind::enum_ ? t.names()[i] : t.cases()[i].name;
      if (name == v.case_name()) return static_cast<uint32_t>(i);
    }
    trap("no case '" + v.case_name() + "' in " + t.to_string());
  }
  if (v.case_index() >= count) {
    trap("case index " + std::to_string(v.case_index()) + " out of range for " + t.to_string());
  }
  return v.case_index();
}

const Value* payload_of(const Value& v, const Type& t, uint32_t index) {
  const Value* p = v.payload();
  if (!p) trap("case " + std::to_string(index) + " of " + t.to_string() + " needs a payload");
  return p;
}

uint32_t char_bits(const Value& v) {
  uint32_t c = static_cast<uint32_t>(v.as_char());
  if (!valid_char(c)) trap("invalid char value " + hex(c));
  return c;
}

uint64_t flag_bits(const Value& v, const Type& t) {
  uint64_t bits = 0;
  auto names = t.names();
  for (const auto& set : v.flag_names()) {
    size_t i = 0;
    while (i < names.size() && names[i] != set) ++i;
    if (i == names.size()) trap("no flag '" + set + "' in " + t.to_string());
    bits |= uint64_t{1} << i;
  }
  return bits;
}

// Checks that a value fits its type before any of it is written to a guest, so that a value
// the host got wrong never leaves a guest half-written.
void check(const Value& v, const Type& t) {
  expect(v, t);
  switch (t.kind()) {
    case TypeKind::char_:
      char_bits(v);
      return;
    case TypeKind::string:
      if (!utils::is_valid_utf8(v.as_string())) trap("string is not valid UTF-8");
      return;
    case TypeKind::list:
      if (v.is_bytes()) {
        if (t.element().kind() != TypeKind::u8) {
          trap("a list of bytes where " + t.element().to_string() + " elements were expected");
        }
        return;
      }
      for (const auto& item : v.items()) check(item, t.element());
      return;
    case TypeKind::record:
      for (size_t i = 0; i < t.fields().size(); ++i) check(field(v, t, i), t.fields()[i].type);
      return;
    case TypeKind::tuple:
      for (size_t i = 0; i < t.elements().size(); ++i) check(v.items()[i], t.elements()[i]);
      return;
    case TypeKind::variant:
    case TypeKind::enum_:
    case TypeKind::option:
    case TypeKind::result: {
      uint32_t index = case_of(v, t);
      if (const Type* p = case_payloads(t)[index]) check(*payload_of(v, t, index), *p);
      return;
    }
    case TypeKind::flags:
      flag_bits(v, t);
      return;
    case TypeKind::own:
    case TypeKind::borrow:
      trap("resource handles are not supported");
    default:
      return;
  }
}

class Lowerer {
 public:
  explicit Lowerer(const Options& options) : options_(options), memory_(options) {}

  uint32_t allocate(uint32_t align, uint64_t size, const char* what) {
    if (!options_.realloc)
      trap(std::string("the canonical options give no realloc to allocate a ") + what);
    if (size > 0xffffffffu) trap(std::string(what) + " is too large");
    std::vector<Val> args = {Val::make_i32(0), Val::make_i32(0), Val::make_i32(align),
                             Val::make_i32(static_cast<uint32_t>(size))};
    std::vector<Val> result;
    std::string error;
    if (!options_.store->call(*options_.realloc, args, &result, &error)) trap(error);
    if (result.size() != 1 || result[0].type != ValType::i32) trap("realloc returned no pointer");
    uint32_t ptr = result[0].i32;
    memory_.check(ptr, size, align, std::string("memory from realloc for a ") + what);
    return ptr;
  }

  // Values are checked beforehand (check_values).
  void store(const Value& v, const Type& t, uint64_t ptr) {
    switch (t.kind()) {
      case TypeKind::bool_:
        memory_.write(ptr, v.as_bool() ? 1 : 0, 1);
        return;
      case TypeKind::s8:
      case TypeKind::u8:
        memory_.write(ptr, v.as_unsigned(), 1);
        return;
      case TypeKind::s16:
      case TypeKind::u16:
        memory_.write(ptr, v.as_unsigned(), 2);
        return;
      case TypeKind::s32:
      case TypeKind::u32:
        memory_.write(ptr, v.as_unsigned(), 4);
        return;
      case TypeKind::s64:
      case TypeKind::u64:
        memory_.write(ptr, v.as_unsigned(), 8);
        return;
      case TypeKind::f32:
        memory_.write(ptr, std::bit_cast<uint32_t>(v.as_f32()), 4);
        return;
      case TypeKind::f64:
        memory_.write(ptr, std::bit_cast<uint64_t>(v.as_f64()), 8);
        return;
      case TypeKind::char_:
        memory_.write(ptr, char_bits(v), 4);
        return;
      case TypeKind::string: {
        auto [p, n] = store_string(v.as_string());
        memory_.write(ptr, p, 4);
        memory_.write(ptr + 4, n, 4);
        return;
      }
      case TypeKind::list: {
        auto [p, n] = store_list(v, t.element());
        memory_.write(ptr, p, 4);
        memory_.write(ptr + 4, n, 4);
        return;
      }
      case TypeKind::record: {
        uint64_t p = ptr;
        size_t i = 0;
        for (const auto& f : t.fields()) {
          p = align_to(p, f.type.abi_alignment());
          store(field(v, t, i++), f.type, p);
          p += f.type.abi_size();
        }
        return;
      }
      case TypeKind::tuple: {
        uint64_t p = ptr;
        size_t i = 0;
        for (const auto& e : t.elements()) {
          p = align_to(p, e.abi_alignment());
          store(v.items()[i++], e, p);
          p += e.abi_size();
        }
        return;
      }
      case TypeKind::variant:
      case TypeKind::enum_:
      case TypeKind::option:
      case TypeKind::result: {
        auto payloads = case_payloads(t);
        uint32_t index = case_of(v, t);
        size_t disc = discriminant_size(payloads.size());
        memory_.write(ptr, index, disc);
        if (const Type* p = payloads[index]) {
          store(*payload_of(v, t, index), *p,
                align_to(ptr + disc, max_payload_alignment(payloads)));
        }
        return;
      }
      case TypeKind::flags:
        memory_.write(ptr, flag_bits(v, t), static_cast<size_t>(t.abi_size()));
        return;
      case TypeKind::own:
      case TypeKind::borrow:
        trap("resource handles are not supported");
    }
  }

  void lower_flat(const Value& v, const Type& t, std::vector<Val>& out) {
    switch (t.kind()) {
      case TypeKind::bool_:
        out.push_back(Val::make_i32(v.as_bool() ? 1 : 0));
        return;
      case TypeKind::s8:
      case TypeKind::s16:
      case TypeKind::s32:
      case TypeKind::u8:
      case TypeKind::u16:
      case TypeKind::u32:
        out.push_back(Val::make_i32(static_cast<uint32_t>(v.as_unsigned())));
        return;
      case TypeKind::s64:
      case TypeKind::u64:
        out.push_back(Val::make_i64(v.as_unsigned()));
        return;
      case TypeKind::f32:
        out.push_back(Val::make_f32(v.as_f32()));
        return;
      case TypeKind::f64:
        out.push_back(Val::make_f64(v.as_f64()));
        return;
      case TypeKind::char_:
        out.push_back(Val::make_i32(char_bits(v)));
        return;
      case TypeKind::string: {
        auto [p, n] = store_string(v.as_string());
        out.push_back(Val::make_i32(p));
        out.push_back(Val::make_i32(n));
        return;
      }
      case TypeKind::list: {
        auto [p, n] = store_list(v, t.element());
        out.push_back(Val::make_i32(p));
        out.push_back(Val::make_i32(n));
        return;
      }
      case TypeKind::record: {
        size_t i = 0;
        for (const auto& f : t.fields()) lower_flat(field(v, t, i++), f.type, out);
        return;
      }
      case TypeKind::tuple: {
        size_t i = 0;
        for (const auto& e : t.elements()) lower_flat(v.items()[i++], e, out);
        return;
      }
      case TypeKind::variant:
      case TypeKind::enum_:
      case TypeKind::option:
      case TypeKind::result: {
        auto flat = flatten_one(t);
        auto payloads = case_payloads(t);
        uint32_t index = case_of(v, t);
        out.push_back(Val::make_i32(index));
        size_t start = out.size();
        if (const Type* p = payloads[index]) {
          std::vector<Val> payload;
          lower_flat(*payload_of(v, t, index), *p, payload);
          for (size_t i = 0; i < payload.size(); ++i)
            out.push_back(coerce(payload[i], flat[1 + i]));
        }
        for (size_t i = out.size() - start + 1; i < flat.size(); ++i) {
          Val zero;
          zero.type = flat[i];
          zero.i64 = 0;
          out.push_back(zero);
        }
        return;
      }
      case TypeKind::flags:
        out.push_back(Val::make_i32(static_cast<uint32_t>(flag_bits(v, t))));
        return;
      case TypeKind::own:
      case TypeKind::borrow:
        trap("resource handles are not supported");
    }
  }

 private:
  static Val coerce(Val v, ValType want) {
    if (v.type == want) return v;
    uint64_t bits = 0;
    switch (v.type) {
      case ValType::i32:
        bits = v.i32;
        break;
      case ValType::f32:
        bits = std::bit_cast<uint32_t>(v.f32);
        break;
      case ValType::f64:
        bits = std::bit_cast<uint64_t>(v.f64);
        break;
      default:
        bits = v.i64;
        break;
    }
    return want == ValType::i32 ? Val::make_i32(static_cast<uint32_t>(bits)) : Val::make_i64(bits);
  }

  std::pair<uint32_t, uint32_t> store_string(const std::string& s) {
    if (s.size() > max_string_bytes) trap("string is too long");
    if (options_.encoding == Encoding::utf8) {
      uint32_t ptr = allocate(1, s.size(), "string");
      if (!s.empty()) std::memcpy(memory_.view().data() + ptr, s.data(), s.size());
      return {ptr, static_cast<uint32_t>(s.size())};
    }
    auto points = code_points(s);
    bool latin1 = options_.encoding == Encoding::latin1_utf16;
    for (uint32_t c : points) latin1 = latin1 && c <= 0xFF;
    if (latin1) {
      uint32_t ptr = allocate(2, points.size(), "string");
      uint8_t* out = memory_.view().data() + ptr;
      for (size_t i = 0; i < points.size(); ++i) out[i] = static_cast<uint8_t>(points[i]);
      return {ptr, static_cast<uint32_t>(points.size())};
    }
    std::vector<uint16_t> units;
    units.reserve(points.size());
    for (uint32_t c : points) {
      if (c >= 0x10000) {
        units.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<uint16_t>(c));
      }
    }
    uint32_t ptr = allocate(2, units.size() * 2, "string");
    uint8_t* out = memory_.view().data() + ptr;
    for (size_t i = 0; i < units.size(); ++i) {
      out[2 * i] = static_cast<uint8_t>(units[i]);
      out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    uint32_t length = static_cast<uint32_t>(units.size());
    if (options_.encoding == Encoding::latin1_utf16) length |= 0x80000000u;
    return {ptr, length};
  }

  std::pair<uint32_t, uint32_t> store_list(const Value& v, const Type& element) {
    uint64_t size = element.abi_size();
    uint64_t length = v.list_size();
    if (length * size > max_list_bytes)
      trap("list of " + std::to_string(length) + " elements is too long");
    uint32_t ptr = allocate(element.abi_alignment(), length * size, "list");
    if (v.is_bytes()) {
      if (element.kind() != TypeKind::u8)
        trap("a list of bytes where " + element.to_string() + " elements were expected");
      auto bytes = v.bytes();
      if (!bytes.empty()) std::memcpy(memory_.view().data() + ptr, bytes.data(), bytes.size());
    } else {
      for (uint64_t i = 0; i < length; ++i) store(v.items()[i], element, ptr + i * size);
    }
    return {ptr, static_cast<uint32_t>(length)};
  }

  const Options& options_;
  Memory memory_;
};

Type tuple_of(std::span<const Type> types) {
  return Type::tuple(std::vector<Type>(types.begin(), types.end()));
}

}  // namespace

std::vector<ValType> flatten(std::span<const Type> types) {
  std::vector<ValType> out;
  for (const auto& t : types) flatten_into(t, out);
  return out;
}

core::FuncType lifted_core_type(const ast::FuncSig& sig) {
  core::FuncType out{flatten(sig.params), flatten(sig.results)};
  if (out.params.size() > max_flat_params) out.params = {ValType::i32};
  if (out.results.size() > max_flat_results) out.results = {ValType::i32};
  return out;
}

core::FuncType lowered_core_type(const ast::FuncSig& sig) {
  core::FuncType out{flatten(sig.params), flatten(sig.results)};
  if (out.params.size() > max_flat_params) out.params = {ValType::i32};
  if (out.results.size() > max_flat_results) {
    out.params.push_back(ValType::i32);
    out.results.clear();
  }
  return out;
}

void check_values(std::span<const Type> types, std::span<const Value> values) {
  if (values.size() != types.size()) {
    trap(std::to_string(types.size()) + " values of types " + to_string(types) + " expected but " +
         std::to_string(values.size()) + " given");
  }
  for (size_t i = 0; i < types.size(); ++i) check(values[i], types[i]);
}

std::vector<Val> lower_values(const Options& options, size_t max_flat, std::span<const Type> types,
                              std::span<const Value> values, std::optional<uint32_t> out_pointer) {
  Lowerer lowerer(options);
  if (flatten(types).size() > max_flat) {
    Type tuple = tuple_of(types);
    Memory memory(options);
    uint32_t ptr = 0;
    if (out_pointer) {
      ptr = *out_pointer;
      memory.check(ptr, tuple.abi_size(), tuple.abi_alignment(), "result area");
    } else {
      ptr = lowerer.allocate(tuple.abi_alignment(), tuple.abi_size(), "argument area");
    }
    lowerer.store(Value::tuple(std::vector<Value>(values.begin(), values.end())), tuple, ptr);
    if (out_pointer) return {};
    return {Val::make_i32(ptr)};
  }
  std::vector<Val> out;
  for (size_t i = 0; i < types.size(); ++i) lowerer.lower_flat(values[i], types[i], out);
  return out;
}

std::vector<Value> lift_values(const Options& options, size_t max_flat, std::span<const Type> types,
                               std::span<const Val> flat) {
  Lifter lifter(options);
  PlainSource src(flat);
  if (flatten(types).size() > max_flat) {
    uint32_t ptr = src.next(ValType::i32).i32;
    Type tuple = tuple_of(types);
    Memory(options).check(ptr, tuple.abi_size(), tuple.abi_alignment(), "value area");
    Value loaded = lifter.load(tuple, ptr);
    return std::move(loaded.items());
  }
  std::vector<Value> out;
  out.reserve(types.size());
  for (const auto& t : types) out.push_back(lifter.lift_flat(t, src));
  return out;
}

bool needs_memory(std::span<const Type> types) {
  struct Walk {
    static bool any(const Type& t) {
      switch (t.kind()) {
        case TypeKind::string:
        case TypeKind::list:
          return true;
        case TypeKind::record:
          for (const auto& f : t.fields()) {
            if (any(f.type)) return true;
          }
          return false;
        case TypeKind::tuple:
          for (const auto& e : t.elements()) {
            if (any(e)) return true;
          }
          return false;
        default:
          for (const Type* p : case_payloads(t)) {
            if (p && any(*p)) return true;
          }
          return false;
      }
    }
  };
  for (const auto& t : types) {
    if (Walk::any(t)) return true;
  }
  return false;
}

}  // namespace abi
}  // namespace corvane::native::wasm
