/*
 * Describes component types as trees of shared, immutable nodes and works out their memory layout
 * once, while they are built. A factory fills a new node, derives its size, alignment and resource
 * flag from children that are already finished, then gives it up as a pointer to const, so the
 * accessors only read stored results. Primitive kinds need no factory call here and share one
 * prebuilt node per kind. Equality and printing walk the tree recursively, taking from a node just
 * what its kind uses.
 */
#include "native/wasm/types.h"

#include <algorithm>
#include <array>

namespace corvane::native::wasm {

// The kind decides which members carry meaning; the others keep their empty or zero defaults,
// which lets operator== compare them without looking at the kind again. Size, alignment and
// has_resource are derived from the rest and must be set before the node is wrapped in a Type,
// because it is const from then on.
struct Type::Node {
  TypeKind kind = TypeKind::bool_;
  std::vector<Type> types;  // list and option: the element; tuple: the elements
  std::vector<Field> fields;
  std::vector<Case> cases;
  std::vector<std::string> names;
  std::optional<Type> ok;
  std::optional<Type> err;
  uint32_t resource = 0;
  bool has_resource = false;
  uint64_t size = 1;
  uint32_t align = 1;
};

namespace {

// Nested records can multiply sizes at each level. Cutting a finished record or variant to 2^40
// bytes means the next level starts its 64-bit sums from bounded numbers.
constexpr uint64_t size_cap = uint64_t{1} << 40;

// Rounds up to the next multiple: 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8, and 8 stays 8. The
// alignment must not be zero; layouts start theirs at 1.
uint64_t align_to(uint64_t n, uint32_t align) { return (n + align - 1) / align * align; }

// Case indexes start at 0, so 256 cases end at index 255 and still fit one byte; the 257th needs
// two.
uint64_t discriminant_size(size_t cases) { return cases <= 256 ? 1 : cases <= 65536 ? 2 : 4; }

// Expects a kind no later than string. The default branch covers the four-byte ones: s32, u32, f32
// and char. A string is stored as a pointer and a length of four bytes each, hence size 8 but
// alignment 4.
void set_primitive_layout(Type::Node& node) {
  switch (node.kind) {
    case TypeKind::bool_:
    case TypeKind::s8:
    case TypeKind::u8:
      node.size = node.align = 1;
      break;
    case TypeKind::s16:
    case TypeKind::u16:
      node.size = node.align = 2;
      break;
    case TypeKind::s64:
    case TypeKind::u64:
    case TypeKind::f64:
      node.size = node.align = 8;
      break;
    case TypeKind::string:
      node.size = 8;
      node.align = 4;
      break;
    default:
      node.size = node.align = 4;
      break;
  }
}

// A record's layout from its members' layouts.
void set_record_layout(Type::Node& node, const std::vector<const Type*>& members) {
  // Places members in order, padding before each one. For u8, u32, u8 the size goes 1, then 4 + 4
  // = 8, then 9, and the final rounding to alignment 4 makes it 12. No members give size 0 and
  // alignment 1.
  uint64_t size = 0;
  uint32_t align = 1;
  for (const Type* t : members) {
    size = align_to(size, t->abi_alignment()) + t->abi_size();
    align = std::max(align, t->abi_alignment());
  }
  // The tail is padded so that records laid end to end in a list all start aligned.
  node.size = std::min(align_to(size, align), size_cap);
  node.align = align;
}

// A variant's layout from its case count and payloads.
void set_variant_layout(Type::Node& node, size_t cases, const std::vector<const Type*>& payloads) {
  // Payloads share one area behind the discriminant, so only the largest size and strictest
  // alignment count. For option<u64> the discriminant takes 1 byte, the payload starts at 8 and
  // the total is 16 with alignment 8.
  uint64_t disc = discriminant_size(cases);
  uint32_t payload_align = 1;
  uint64_t payload_size = 0;
  for (const Type* t : payloads) {
    payload_align = std::max(payload_align, t->abi_alignment());
    payload_size = std::max(payload_size, t->abi_size());
  }
  // The discriminant has a say in the alignment too: an enum of 300 cases has no payload but gets
  // size 2 and alignment 2.
  node.align = std::max(static_cast<uint32_t>(disc), payload_align);
  node.size =
      std::min(align_to(align_to(disc, payload_align) + payload_size, node.align), size_cap);
}

// Valid only for bool_ through string, as the kind is used directly as an index. This relies on
// TypeKind listing the primitives first and string last among them; a new primitive has to go
// before string.
const std::shared_ptr<const Type::Node>& primitive_node(TypeKind kind) {
  // Built once, on first use. Since equal primitives then point at the same node, operator==
  // settles them by comparing pointers.
  static const auto nodes = [] {
    std::array<std::shared_ptr<const Type::Node>, static_cast<size_t>(TypeKind::string) + 1> all;
    for (size_t i = 0; i < all.size(); ++i) {
      auto node = std::make_shared<Type::Node>();
      node->kind = static_cast<TypeKind>(i);
      set_primitive_layout(*node);
      all[i] = std::move(node);
    }
    return all;
  }();
  return nodes[static_cast<size_t>(kind)];
}

// Gives elements() an empty vector that outlives the call, so the span it returns has something
// lasting to refer to.
const std::vector<Type>& no_types() {
  static const std::vector<Type> none;
  return none;
}

}  // namespace

const char* kind_name(TypeKind kind) {
  switch (kind) {
    case TypeKind::bool_:
      return "bool";
    case TypeKind::s8:
      return "s8";
    case TypeKind::u8:
      return "u8";
    case TypeKind::s16:
      return "s16";
    case TypeKind::u16:
      return "u16";
    case TypeKind::s32:
      return "s32";
    case TypeKind::u32:
      return "u32";
    case TypeKind::s64:
      return "s64";
    case TypeKind::u64:
      return "u64";
    case TypeKind::f32:
      return "f32";
    case TypeKind::f64:
      return "f64";
    case TypeKind::char_:
      return "char";
    case TypeKind::string:
      return "string";
    case TypeKind::list:
      return "list";
    case TypeKind::record:
      return "record";
    case TypeKind::tuple:
      return "tuple";
    case TypeKind::variant:
      return "variant";
    case TypeKind::enum_:
      return "enum";
    case TypeKind::option:
      return "option";
    case TypeKind::result:
      return "result";
    case TypeKind::flags:
      return "flags";
    case TypeKind::own:
      return "own";
    case TypeKind::borrow:
      return "borrow";
  }
  // Reached only for a number that is not an enumerator. With no default in the switch, a compiler
  // can warn when a new kind is left out.
  return "?";
}

Type::Type() : node_(primitive_node(TypeKind::bool_)) {}

Type::Type(TypeKind kind) : node_(primitive_node(kind)) {}

// The element does not influence the layout: a list is a pointer and a length in its parent, with
// the elements stored elsewhere.
Type Type::list(Type element) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::list;
  node->size = 8;
  node->align = 4;
  // Must come before the move below, which leaves `element` without a node to ask.
  node->has_resource = element.contains_resource();
  node->types.push_back(std::move(element));
  return Type(std::move(node));
}

Type Type::record(std::vector<Field> fields) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::record;
  // Borrows the field types from the parameter for the layout pass, so no handles are copied.
  std::vector<const Type*> members;
  for (const auto& f : fields) {
    node->has_resource |= f.type.contains_resource();
    members.push_back(&f.type);
  }
  set_record_layout(*node, members);
  node->fields = std::move(fields);
  return Type(std::move(node));
}

Type Type::tuple(std::vector<Type> elements) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::tuple;
  std::vector<const Type*> members;
  for (const auto& t : elements) {
    node->has_resource |= t.contains_resource();
    members.push_back(&t);
  }
  set_record_layout(*node, members);
  node->types = std::move(elements);
  return Type(std::move(node));
}

Type Type::variant(std::vector<Case> cases) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::variant;
  std::vector<const Type*> payloads;
  for (const auto& c : cases) {
    node->has_resource |= c.payload && c.payload->contains_resource();
    // A case without payload still counts towards the discriminant but adds nothing to the payload
    // area. Three cases of which one holds a u32 give size 8, alignment 4.
    if (c.payload) payloads.push_back(&*c.payload);
  }
  set_variant_layout(*node, cases.size(), payloads);
  node->cases = std::move(cases);
  return Type(std::move(node));
}

Type Type::enum_(std::vector<std::string> names) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::enum_;
  set_variant_layout(*node, names.size(), {});
  node->names = std::move(names);
  return Type(std::move(node));
}

Type Type::option(Type payload) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::option;
  // Two cases, none and some, of which only some has a payload. The layout reads `payload` through
  // a pointer, so it has to be done before the move empties that handle.
  set_variant_layout(*node, 2, {&payload});
  node->has_resource = payload.contains_resource();
  node->types.push_back(std::move(payload));
  return Type(std::move(node));
}

// Either side may be absent. With both absent only the one-byte discriminant remains; result<u32,
// string> takes the larger payload, 8 bytes at offset 4, for a size of 12.
Type Type::result(std::optional<Type> ok, std::optional<Type> err) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::result;
  node->has_resource = (ok && ok->contains_resource()) || (err && err->contains_resource());
  std::vector<const Type*> payloads;
  if (ok) payloads.push_back(&*ok);
  if (err) payloads.push_back(&*err);
  set_variant_layout(*node, 2, payloads);
  node->ok = std::move(ok);
  node->err = std::move(err);
  return Type(std::move(node));
}

Type Type::flags(std::vector<std::string> names) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::flags;
  // One bit per name, in the smallest of three widths: 8 names fit one byte, 9 need two and 17
  // need four. An empty set still takes one byte.
  node->size = node->align = names.size() <= 8 ? 1 : names.size() <= 16 ? 2 : 4;
  node->names = std::move(names);
  return Type(std::move(node));
}

Type Type::own(uint32_t resource) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::own;
  node->size = node->align = 4;
  // The number takes part in equality, so own(1) and own(2) differ; own(1) and borrow(1) differ by
  // kind.
  node->resource = resource;
  node->has_resource = true;
  return Type(std::move(node));
}

Type Type::borrow(uint32_t resource) {
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::borrow;
  node->size = node->align = 4;
  node->resource = resource;
  node->has_resource = true;
  return Type(std::move(node));
}

TypeKind Type::kind() const { return node_->kind; }

// Types that store no element yield bool instead of failing, so check kind() before relying on the
// answer. The reference points into the shared node and lasts as long as some Type holds it.
const Type& Type::element() const {
  static const Type fallback;
  return node_->types.empty() ? fallback : node_->types.front();
}

std::span<const Field> Type::fields() const { return node_->fields; }

std::span<const Type> Type::elements() const {
  // The kind is checked because lists and options keep their element in the same vector and would
  // otherwise look like one-element tuples.
  return node_->kind == TypeKind::tuple ? std::span<const Type>(node_->types)
                                        : std::span<const Type>(no_types());
}

std::span<const Case> Type::cases() const { return node_->cases; }

std::span<const std::string> Type::names() const { return node_->names; }

const std::optional<Type>& Type::ok() const { return node_->ok; }

const std::optional<Type>& Type::err() const { return node_->err; }

uint32_t Type::resource() const { return node_->resource; }

bool Type::contains_resource() const { return node_->has_resource; }

uint64_t Type::abi_size() const { return node_->size; }

uint32_t Type::abi_alignment() const { return node_->align; }

bool operator==(const Type& a, const Type& b) {
  // Handles copied from one another share a node, which spares the walk through the whole tree.
  if (a.node_ == b.node_) return true;
  const auto& x = *a.node_;
  const auto& y = *b.node_;
  if (x.kind != y.kind) return false;
  // Recurses through the nested types. Names and order matter: record { a: u32 } and record { b:
  // u32 } have the same layout but are not equal.
  return x.types == y.types && x.fields == y.fields && x.cases == y.cases && x.names == y.names &&
         x.ok == y.ok && x.err == y.err && x.resource == y.resource;
}

namespace {

void append_list(std::string& out, std::span<const std::string> names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
}

// Writes into one string throughout the recursion. Primitives end in the default branch, which
// prints the kind's name.
void append(std::string& out, const Type& t) {
  switch (t.kind()) {
    case TypeKind::list:
      out += "list<";
      append(out, t.element());
      out += '>';
      return;
    case TypeKind::option:
      out += "option<";
      append(out, t.element());
      out += '>';
      return;
    case TypeKind::tuple: {
      out += "tuple<";
      auto elements = t.elements();
      for (size_t i = 0; i < elements.size(); ++i) {
        if (i) out += ", ";
        append(out, elements[i]);
      }
      out += '>';
      return;
    }
    case TypeKind::record: {
      out += "record { ";
      auto fields = t.fields();
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i].name;
        out += ": ";
        append(out, fields[i].type);
      }
      out += " }";
      return;
    }
    case TypeKind::variant: {
      out += "variant { ";
      auto cases = t.cases();
      for (size_t i = 0; i < cases.size(); ++i) {
        if (i) out += ", ";
        out += cases[i].name;
        if (cases[i].payload) {
          out += '(';
          append(out, *cases[i].payload);
          out += ')';
        }
      }
      out += " }";
      return;
    }
    case TypeKind::enum_:
    case TypeKind::flags:
      out += t.kind() == TypeKind::enum_ ? "enum { " : "flags { ";
      append_list(out, t.names());
      out += " }";
      return;
    case TypeKind::result:
      out += "result";
      // Gives "result" with no payloads, "result<u32>" with only ok, and "result<_, string>" with
      // only err, where the underscore keeps the error in second place.
      if (!t.ok() && !t.err()) return;
      out += '<';
      if (t.ok()) {
        append(out, *t.ok());
      } else {
        out += '_';
      }
      if (t.err()) {
        out += ", ";
        append(out, *t.err());
      }
      out += '>';
      return;
    case TypeKind::own:
    case TypeKind::borrow:
      out += kind_name(t.kind());
      out += "<resource ";
      out += std::to_string(t.resource());
      out += '>';
      return;
    default:
      out += kind_name(t.kind());
      return;
  }
}

}  // namespace

std::string Type::to_string() const {
  std::string out;
  append(out, *this);
  return out;
}

std::string to_string(std::span<const Type> types) {
  std::string out = "[";
  for (size_t i = 0; i < types.size(); ++i) {
    if (i) out += ", ";
    append(out, types[i]);
  }
  out += ']';
  return out;
}

}  // namespace corvane::native::wasm
