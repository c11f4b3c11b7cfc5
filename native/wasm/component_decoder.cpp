/*
 * Decodes a component binary in one forward pass into definitions in binary order plus the static
 * types of its imports and exports. Reader hands out bounded bytes and numbers, Scope tracks what
 * the index spaces hold so far, and Decoder dispatches the sections, recursing for nested
 * components and types. Indices are checked before the new item is pushed, so definitions refer
 * backwards, and pushes must follow the order of the definitions. Bad input throws DecodeError,
 * which decode() turns into an error string; some features that can be read but not run are noted
 * in Component::unsupported instead.
 */
#include "native/wasm/component_decoder.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "native/utils/text.h"

namespace corvane::native::wasm::ast {

const char* sort_name(Sort sort) {
  switch (sort) {
    case Sort::core_func:
      return "core func";
    case Sort::core_table:
      return "core table";
    case Sort::core_memory:
      return "core memory";
    case Sort::core_global:
      return "core global";
    case Sort::core_tag:
      return "core tag";
    case Sort::core_type:
      return "core type";
    case Sort::core_module:
      return "core module";
    case Sort::core_instance:
      return "core instance";
    case Sort::func:
      return "func";
    case Sort::value:
      return "value";
    case Sort::type:
      return "type";
    case Sort::component:
      return "component";
    case Sort::instance:
      return "instance";
  }
  return "?";
}

// Relies on the enumerator order in Sort: the core sorts come first and core_instance is the last
// of them. A new core sort has to be placed before func, and this bound moved if it becomes the
// last.
bool is_core(Sort sort) { return sort <= Sort::core_instance; }

namespace {

// Bounds that keep every later walk over a type (comparison, flattening, lifting) small, so
// that a hostile binary cannot make them run out of stack or time.
constexpr uint32_t max_type_depth = 100;
// Nodes are counted as if shared types were copied out, because a small binary can grow a type
// exponentially by reference. Start from u8 (1 node) and let each new tuple hold the previous type
// twice: 3, 7, 15 and so on, 2^(k+1)-1 after k steps. Step 15 gives 65535 and passes; step 16
// gives 131071 and is refused, though its depth is just 17.
constexpr uint32_t max_type_nodes = 100000;
// One counter, Decoder::nesting_, is charged for both, so 30 levels of components, the outermost
// included, leave room for 20 levels of type declarations inside the innermost one.
constexpr int max_nesting = 50;  // nested components and type declarators

// --- the bytes of the binary format, one table per production -------------------------------

// The preamble: the core magic number, then a little-endian version and layer.
constexpr uint8_t magic[] = {0x00, 0x61, 0x73, 0x6d};  // "\0asm"
constexpr unsigned component_version = 0x0d;
enum class Layer : unsigned { core_module = 0x00, component = 0x01 };

enum class SectionId : uint8_t {
  custom = 0,
  core_module = 1,
  core_instance = 2,
  core_type = 3,
  component = 4,
  instance = 5,
  alias = 6,
  type = 7,
  canon = 8,
  start = 9,
  import = 10,
  export_ = 11,
  value = 12,
};

// `core:sort`; its values match the kinds of a core import description.
enum class CoreSort : uint8_t {
  func = 0x00,
  table = 0x01,
  memory = 0x02,
  global = 0x03,
  tag = 0x04,
  type = 0x10,
  module = 0x11,
  instance = 0x12,
};

// `sort`: a component sort, or 0x00 followed by a core sort.
enum class SortCode : uint8_t {
  core = 0x00,
  func = 0x01,
  value = 0x02,
  type = 0x03,
  component = 0x04,
  instance = 0x05,
};

// The forms of `importname'` and `exportname'`.
enum class ExternNameKind : uint8_t {
  plain = 0x00,
  versioned = 0x01,
  with_options = 0x02,
};
// The options a name with options carries; each is a name, read past.
enum class NameOption : uint8_t {
  implements = 0x00,
  version_suffix = 0x01,
  last_known = 0x02,
};

// `core:instanceexpr` and `instanceexpr`.
enum class InstanceExprKind : uint8_t {
  instantiate = 0x00,
  inline_exports = 0x01,
};

// `aliastarget`.
enum class AliasTarget : uint8_t {
  export_ = 0x00,
  core_export = 0x01,
  outer = 0x02,
};
// `core:aliastarget`, the only target a core module type's alias may name.
constexpr uint8_t core_alias_outer = 0x01;

// `<T>?`: an optional immediate; the same two bytes serve as a flag (`async?`, `cancel?`,
// `shared?`) and as a variant case without a refinement.
enum class Presence : uint8_t {
  absent = 0x00,
  present = 0x01,
};

// Core value types, as far as a component's own definitions name them.
enum class CoreValType : uint8_t {
  i32 = 0x7f,
  i64 = 0x7e,
  f32 = 0x7d,
  f64 = 0x7c,
  v128 = 0x7b,
  funcref = 0x70,
  externref = 0x6f,
  ref = 0x64,
  ref_null = 0x63,
};

// The flag bits of core `limits`.
constexpr uint8_t limits_has_max = 0x01;
constexpr uint8_t limits_is64 = 0x04;
constexpr uint8_t limits_known_flags = 0x07;  // has-max, shared, 64-bit

// `core:importdesc`: what a core import or export declares.
enum class CoreImportDesc : uint8_t {
  func = 0x00,
  table = 0x01,
  memory = 0x02,
  global = 0x03,
  tag = 0x04,
};
enum class Mutability : uint8_t { const_ = 0x00, var = 0x01 };
constexpr uint8_t tag_attribute_exception = 0x00;

// `core:deftype` forms: plain function types and module types (the others are of the
// garbage-collection proposal).
enum class CoreTypeForm : uint8_t {
  module = 0x50,
  func = 0x60,
};

// `core:moduledecl`.
enum class CoreModuleDecl : uint8_t {
  import = 0x00,
  type = 0x01,
  alias = 0x02,
  export_ = 0x03,
};

// Type codes are negative s33 numbers written in one byte (0x7f is -1, 0x40 is -64), so that
// the non-negative numbers stay free for type indices.
constexpr uint8_t first_type_code = 0x40;
// Being constexpr lets the table entries serve as case labels against a decoded number. It is
// meant for 0x40 to 0x7f: 0x80 would map to 0, which is a type index.
constexpr int64_t as_s33(uint8_t code) { return static_cast<int64_t>(code) - 0x80; }

// `primvaltype`.
enum class PrimValType : uint8_t {
  bool_ = 0x7f,
  s8 = 0x7e,
  u8 = 0x7d,
  s16 = 0x7c,
  u16 = 0x7b,
  s32 = 0x7a,
  u32 = 0x79,
  s64 = 0x78,
  u64 = 0x77,
  f32 = 0x76,
  f64 = 0x75,
  char_ = 0x74,
  string = 0x73,
};
constexpr int64_t as_s33(PrimValType code) { return as_s33(static_cast<uint8_t>(code)); }

// `defvaltype` forms other than the primitive types.
enum class DefValTypeCode : uint8_t {
  record = 0x72,
  variant = 0x71,
  list = 0x70,
  tuple = 0x6f,
  flags = 0x6e,
  enum_ = 0x6d,
  option = 0x6b,
  result = 0x6a,
  own = 0x69,
  borrow = 0x68,
  fixed_list = 0x67,
  stream = 0x66,
  future = 0x65,
  error_context = 0x64,
  map = 0x63,
};
constexpr int64_t as_s33(DefValTypeCode code) { return as_s33(static_cast<uint8_t>(code)); }

// The `deftype` forms that are not value types.
enum class DefTypeCode : uint8_t {
  async_resource = 0x3e,
  resource = 0x3f,
  func = 0x40,
  component = 0x41,
  instance = 0x42,
  async_func = 0x43,
};

// `resultlist`: one unnamed result, or a list of named ones.
enum class ResultList : uint8_t {
  single = 0x00,
  named = 0x01,
};

// `componentdecl` and `instancedecl`.
enum class DeclKind : uint8_t {
  core_type = 0x00,
  type = 0x01,
  alias = 0x02,
  import = 0x03,
  export_ = 0x04,
};

// `externdesc`.
enum class ExternDescKind : uint8_t {
  core_module = 0x00,
  func = 0x01,
  value = 0x02,
  type = 0x03,
  component = 0x04,
  instance = 0x05,
};

// `typebound`.
enum class TypeBound : uint8_t {
  eq = 0x00,
  sub_resource = 0x01,
};

// `canonopt`.
enum class CanonOpt : uint8_t {
  utf8 = 0x00,
  utf16 = 0x01,
  latin1_utf16 = 0x02,
  memory = 0x03,
  realloc = 0x04,
  post_return = 0x05,
  async = 0x06,
  callback = 0x07,
};

// The byte after the opcode of canon lift and canon lower: the function sort.
constexpr uint8_t canon_func_sort = 0x00;

// `canon`: the opcode of each canonical definition.
enum class CanonOpcode : uint8_t {
  lift = 0x00,
  lower = 0x01,
  resource_new = 0x02,
  resource_drop = 0x03,
  resource_rep = 0x04,
  task_cancel = 0x05,
  subtask_cancel = 0x06,
  task_return = 0x09,
  context_get = 0x0a,
  context_set = 0x0b,
  thread_yield = 0x0c,
  subtask_drop = 0x0d,
  stream_new = 0x0e,
  stream_read = 0x0f,
  stream_write = 0x10,
  stream_cancel_read = 0x11,
  stream_cancel_write = 0x12,
  stream_drop_readable = 0x13,
  stream_drop_writable = 0x14,
  future_new = 0x15,
  future_read = 0x16,
  future_write = 0x17,
  future_cancel_read = 0x18,
  future_cancel_write = 0x19,
  future_drop_readable = 0x1a,
  future_drop_writable = 0x1b,
  error_context_new = 0x1c,
  error_context_debug_message = 0x1d,
  error_context_drop = 0x1e,
  waitable_set_new = 0x1f,
  waitable_set_wait = 0x20,
  waitable_set_poll = 0x21,
  waitable_set_drop = 0x22,
  waitable_join = 0x23,
  backpressure_inc = 0x24,
  backpressure_dec = 0x25,
  thread_index = 0x26,
  thread_new_indirect = 0x27,
  thread_resume_later = 0x28,
  thread_suspend = 0x29,
  thread_suspend_then_resume = 0x2a,
  thread_yield_then_resume = 0x2b,
  thread_suspend_then_promote = 0x2c,
  thread_yield_then_promote = 0x2d,
  thread_spawn_ref = 0x40,
  thread_spawn_indirect = 0x41,
  thread_available_parallelism = 0x42,
};

// Thrown from any depth of the recursive reading and caught in decode(), so the methods in between
// return plain results. Partly filled scopes and components are released by unwinding.
struct DecodeError {
  std::string message;
};

// A cursor over a borrowed span; the bytes must outlive it. Nested readers are made from a
// sub-span plus the absolute offset where it starts, so messages give positions in the whole
// binary. A sub-reader advances separately: the parent has already moved past the sub-span when it
// was cut off.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t base) : bytes_(bytes), base_(base) {}

  bool done() const { return pos_ >= bytes_.size(); }
  size_t offset() const { return base_ + pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }

  [[noreturn]] void fail(const std::string& message) const {
    // The offset is where the cursor stands now, so after a rejected byte has been consumed it
    // points one past that byte.
    throw DecodeError{"at byte " + std::to_string(offset()) + ": " + message};
  }

  uint8_t byte() {
    if (pos_ >= bytes_.size()) fail("unexpected end of data");
    return bytes_[pos_++];
  }

  uint8_t peek() const {
    if (pos_ >= bytes_.size()) fail("unexpected end of data");
    return bytes_[pos_];
  }

  // One byte read as a member of one of the format's byte tables.
  template <class Code>
  Code code() {
    return static_cast<Code>(byte());
  }
  template <class Code>
  Code peek_code() const {
    return static_cast<Code>(peek());
  }

  // Reads a little-endian base-128 number of at most `bits` bits: 0x80 0x01 gives 0 | 1 << 7 =
  // 128. Padding such as 0x80 0x00 for zero is accepted while it fits the byte limit.
  uint64_t leb_unsigned(unsigned bits) {
    uint64_t result = 0;
    unsigned shift = 0;
    while (true) {
      uint8_t b = byte();
      uint64_t low = b & 0x7f;
      // Takes effect on the last byte that can still hold bits. For 32 bits that is the fifth, at
      // shift 28: it may not continue, and low >> 4 must be zero, so 0x0f is the largest value
      // allowed. For 64 bits it is the tenth, at shift 63, which may add one bit. Checking before
      // the shift keeps the shift amount below the width of the type.
      if (shift + 7 > bits && ((b & 0x80) || (low >> (bits - shift)) != 0)) {
        fail("integer too large");
      }
      result |= low << shift;
      if ((b & 0x80) == 0) return result;
      shift += 7;
    }
  }

  uint32_t u32() { return static_cast<uint32_t>(leb_unsigned(32)); }
  uint64_t u64() { return leb_unsigned(64); }

  // A signed 33-bit number: type indices and negative type codes share this encoding.
  int64_t s33() {
    // Bit 0x40 of the last byte is the sign. The single byte 0x73 gives 115, and 115 - 128 = -13,
    // the code of string in as_s33 form. Type index 64 therefore needs two bytes, 0xc0 0x00, since
    // 0x40 alone reads as -64.
    int64_t result = 0;
    unsigned shift = 0;
    uint8_t b = 0;
    do {
      // At most five bytes are taken, 35 bits in all, two more than the format allows, so the
      // range check after the loop still has to refuse values outside -2^32 to 2^32 - 1.
      if (shift >= 35) fail("integer representation too long");
      b = byte();
      result |= static_cast<int64_t>(b & 0x7f) << shift;
      shift += 7;
    } while (b & 0x80);
    if (b & 0x40) result -= static_cast<int64_t>(1) << shift;
    if (result < -(static_cast<int64_t>(1) << 32) || result >= (static_cast<int64_t>(1) << 32)) {
      fail("integer too large");
    }
    return result;
  }

  std::span<const uint8_t> bytes(size_t n) {
    // Comparing with remaining() instead of adding n to pos_ keeps a huge length from wrapping
    // around. The returned span points into the input and is not a copy.
    if (n > remaining()) fail("unexpected end of data");
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  // An empty name is accepted here; callers that need a non-empty one, such as extern_name and
  // label, check for it themselves. The result is a copy, so names outlive the input.
  std::string name() {
    uint32_t n = u32();
    auto raw = bytes(n);
    std::string out(raw.begin(), raw.end());
    if (!utils::is_valid_utf8(out)) fail("name is not valid UTF-8");
    return out;
  }

  // A vector count; each element takes at least one byte, which bounds what a count can claim.
  uint32_t count() {
    uint32_t n = u32();
    if (n > remaining()) fail("count " + std::to_string(n) + " exceeds the remaining data");
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t base_;
  size_t pos_ = 0;
};

// The static picture of one scope (a component, or a component or instance type) while its
// definitions are read.
struct Scope {
  // Points at the enclosing scope, which belongs to a caller that is still reading it, so it stays
  // valid for the life of this one. Null for the outermost component; outer aliases follow this
  // chain.
  Scope* parent = nullptr;
  // False for the scopes of component and instance types, where an alias of a core instance export
  // is refused.
  bool is_component = true;
  std::vector<Desc> funcs;
  std::vector<Desc> types;
  std::vector<Desc> instances;
  std::vector<Desc> components;
  // Grows in step with `components`, so one index serves both. The entry is null for a component
  // known by type alone, such as an imported one.
  std::vector<std::shared_ptr<const Component>> component_defs;   // null unless defined here
  std::vector<std::shared_ptr<const core::Module>> core_modules;  // null unless defined here
  uint32_t values = 0;
  uint32_t core_funcs = 0;
  uint32_t core_tables = 0;
  uint32_t core_memories = 0;
  uint32_t core_globals = 0;
  uint32_t core_tags = 0;
  uint32_t core_types = 0;
  uint32_t core_instances = 0;
  NamedList imports;
  NamedList exports;

  // The size is the index the next pushed item will get, and the exclusive bound for an index read
  // now.
  uint32_t size(Sort sort) const {
    switch (sort) {
      case Sort::core_func:
        return core_funcs;
      case Sort::core_table:
        return core_tables;
      case Sort::core_memory:
        return core_memories;
      case Sort::core_global:
        return core_globals;
      case Sort::core_tag:
        return core_tags;
      case Sort::core_type:
        return core_types;
      case Sort::core_module:
        return static_cast<uint32_t>(core_modules.size());
      case Sort::core_instance:
        return core_instances;
      case Sort::func:
        return static_cast<uint32_t>(funcs.size());
      case Sort::value:
        return values;
      case Sort::type:
        return static_cast<uint32_t>(types.size());
      case Sort::component:
        return static_cast<uint32_t>(components.size());
      case Sort::instance:
        return static_cast<uint32_t>(instances.size());
    }
    return 0;
  }

  // Adds one item; `desc` is ignored for the core sorts.
  void push(Sort sort, const Desc& desc, std::shared_ptr<const core::Module> module = nullptr,
            std::shared_ptr<const Component> component = nullptr) {
    // Called once for each item a definition adds, after its operands have been read and checked.
    // A missed or extra push shifts the numbering of later items, and indices in the rest of the
    // binary would then resolve to the wrong definition.
    switch (sort) {
      case Sort::core_func:
        ++core_funcs;
        break;
      case Sort::core_table:
        ++core_tables;
        break;
      case Sort::core_memory:
        ++core_memories;
        break;
      case Sort::core_global:
        ++core_globals;
        break;
      case Sort::core_tag:
        ++core_tags;
        break;
      case Sort::core_type:
        ++core_types;
        break;
      case Sort::core_module:
        core_modules.push_back(std::move(module));
        break;
      case Sort::core_instance:
        ++core_instances;
        break;
      case Sort::func:
        funcs.push_back(desc);
        break;
      case Sort::value:
        ++values;
        break;
      case Sort::type:
        types.push_back(desc);
        break;
      case Sort::component:
        components.push_back(desc);
        component_defs.push_back(std::move(component));
        break;
      case Sort::instance:
        instances.push_back(desc);
        break;
    }
  }

  // No range check: the index must have been tested against size() for the same scope and sort.
  // The sorts without a stored Desc share one default Desc, so callers have to look at the sort
  // before they use its kind.
  const Desc& desc(Sort sort, uint32_t index) const {
    switch (sort) {
      case Sort::func:
        return funcs[index];
      case Sort::type:
        return types[index];
      case Sort::component:
        return components[index];
      case Sort::instance:
        return instances[index];
      default: {
        static const Desc none;
        return none;
      }
    }
  }
};

class Decoder {
 public:
  // Keeps a reference, so the options must outlive the decoder. One decoder serves one decode()
  // call: a thrown error leaves nesting_ raised.
  explicit Decoder(const DecodeOptions& options) : options_(options) {}

  std::shared_ptr<const Component> component(Reader& r, Scope* parent) {
    if (++nesting_ > max_nesting) r.fail("components nested too deeply");
    preamble(r);
    auto out = std::make_shared<Component>();
    Scope scope;
    scope.parent = parent;
    while (!r.done()) {
      uint8_t id = r.byte();
      uint32_t size = r.u32();
      // Taken after the size and before the payload, so it is the absolute position of the
      // payload's first byte.
      size_t start = r.offset();
      // The section gets a reader confined to its declared size, so a bad count or name inside it
      // cannot run into the next section. The check after the call covers the other direction:
      // bytes a section leaves unread are an error, not silently skipped.
      Reader section(r.bytes(size), start);
      this->section(section, id, scope, *out);
      if (!section.done()) section.fail("section " + std::to_string(id) + " has trailing bytes");
    }
    out->imports = std::move(scope.imports);
    out->exports = std::move(scope.exports);
    --nesting_;
    return out;
  }

 private:
  static void preamble(Reader& r) {
    if (r.remaining() < 8) r.fail("too short to be a WebAssembly component");
    auto head = r.bytes(8);
    if (!std::equal(head.begin(), head.begin() + 4, magic)) {
      throw DecodeError{"not a WebAssembly binary (bad magic number)"};
    }
    // Both fields are two bytes, low byte first: 0d 00 01 00 reads as version 13 and layer 1. A
    // core module has 01 00 00 00 here, version 1 and layer 0, which is why the layer is tested
    // first: it gets its own message and not a version complaint.
    const unsigned version = head[4] | (head[5] << 8);
    const auto layer = static_cast<Layer>(head[6] | (head[7] << 8));
    if (layer == Layer::core_module) {
      throw DecodeError{"a core WebAssembly module, not a component"};
    }
    if (layer != Layer::component) throw DecodeError{"unknown WebAssembly binary layer"};
    if (version != component_version) {
      throw DecodeError{"unsupported component binary version " + std::to_string(version)};
    }
  }

  // For features that can be read past but not run. Decoding goes on, so the component's imports
  // and exports can still be listed, and the first reason is kept. The reason is stored on the
  // component whose section is being read; a nested component carries its own.
  void unsupported(Component& out, const std::string& what) {
    if (out.unsupported.empty()) out.unsupported = what;
  }

  // Handles one section whose reader holds exactly its payload. Sections may come in any order and
  // repeat, since they are just dispatched by id; what restricts the order is that an index must
  // already exist when it is used.
  void section(Reader& r, uint8_t id, Scope& scope, Component& out) {
    switch (static_cast<SectionId>(id)) {
      case SectionId::custom:  // names and producers, nothing that changes behaviour
        r.name();
        // Consumes the rest so that the trailing-bytes check in component() passes.
        r.bytes(r.remaining());
        return;
      case SectionId::core_module: {
        auto bytes = r.bytes(r.remaining());
        std::shared_ptr<const core::Module> module;
        // Without compile_modules the slot is still filled, with a null module, so later module
        // indices keep their meaning.
        if (options_.compile_modules) {
          std::string error;
          module = core::Module::compile(options_.runtime, bytes.data(), bytes.size(), &error);
          if (!module && options_.runtime == CoreRuntime::compiler) {
            // The interpreter is the reference: a module it rejects too is invalid, with its
            // text; one only the compiler refuses makes the whole component run interpreted.
            std::string reference;
            if (!core::Module::compile(CoreRuntime::interpreter, bytes.data(), bytes.size(),
                                       &reference)) {
              r.fail("invalid core module: " + reference);
            }
            // Filled in before the throw, because Component::from_bytes tells by this text that a
            // second decode with the interpreter is worthwhile. An invalid module leaves it
            // untouched and is reported right away.
            if (options_.compiler_refusal) *options_.compiler_refusal = error;
            r.fail("the compiler cannot take a core module: " + error);
          }
          if (!module) r.fail("invalid core module: " + error);
        }
        scope.push(Sort::core_module, {}, module);
        out.defs.push_back(CoreModuleDef{module});
        return;
      }
      case SectionId::core_instance:
        for (uint32_t n = r.count(); n > 0; --n) core_instance(r, scope, out);
        return;
      case SectionId::core_type:
        for (uint32_t n = r.count(); n > 0; --n) {
          core_type(r, scope);
          out.defs.push_back(StaticDef{Sort::core_type});
        }
        return;
      case SectionId::component: {
        size_t start = r.offset();
        // The nested component keeps absolute offsets, and gets this scope as its parent so that
        // its outer aliases can reach the items defined up to now.
        Reader nested(r.bytes(r.remaining()), start);
        auto component = this->component(nested, &scope);
        Desc desc;
        desc.kind = Desc::Kind::component;
        // The Desc gets its own copies of the two lists; instances made from the component later
        // share the export list through this pointer.
        desc.imports = std::make_shared<NamedList>(component->imports);
        desc.exports = std::make_shared<NamedList>(component->exports);
        scope.push(Sort::component, desc, nullptr, component);
        out.defs.push_back(ComponentDef{component});
        return;
      }
      case SectionId::instance:
        for (uint32_t n = r.count(); n > 0; --n) instance(r, scope, out);
        return;
      case SectionId::alias:
        for (uint32_t n = r.count(); n > 0; --n) out.defs.push_back(alias(r, scope));
        return;
      case SectionId::type:
        for (uint32_t n = r.count(); n > 0; --n) {
          // deftype runs before the push, so a type cannot name its own index: with 5 types
          // defined, the sixth may refer to 0 through 4. That rules out recursive types, for which
          // a depth and node count could not be computed.
          scope.push(Sort::type, deftype(r, scope, out));
          out.defs.push_back(StaticDef{Sort::type});
        }
        return;
      case SectionId::canon:
        for (uint32_t n = r.count(); n > 0; --n) canon(r, scope, out);
        return;
      case SectionId::start:
        r.fail("component start functions are not supported");
      case SectionId::import:
        for (uint32_t n = r.count(); n > 0; --n) {
          std::string name = extern_name(r);
          auto [sort, desc] = extern_type(r, scope);
          if (sort == Sort::core_module)
            unsupported(out, "imports of core modules are not supported");
          if (sort == Sort::component) unsupported(out, "imports of components are not supported");
          if (desc.kind == Desc::Kind::resource)
            unsupported(out, "resource types are not supported");
          if (!scope.imports.add({name, sort, desc})) r.fail("duplicate import '" + name + "'");
          scope.push(sort, desc);
          out.defs.push_back(ImportDef{name, sort, desc});
        }
        return;
      case SectionId::export_:
        for (uint32_t n = r.count(); n > 0; --n) {
          std::string name = extern_name(r);
          SortIdx item = sort_idx(r, scope);
          if (is_core(item.sort) && item.sort != Sort::core_module) {
            r.fail("a component cannot export a " + std::string(sort_name(item.sort)));
          }
          // Copied, not referenced: the push further down appends to the same vector, and an
          // ascribed type may replace the value first.
          Desc desc = scope.desc(item.sort, item.index);
          const auto has_type = r.code<Presence>();
          if (has_type > Presence::present) r.fail("bad optional type marker");
          if (has_type == Presence::present) {
            auto [sort, ascribed] = extern_type(r, scope);
            if (sort != item.sort)
              r.fail("export '" + name + "' is ascribed a type of another sort");
            // The ascribed type replaces the inferred one, except where it is a resource: a `sub
            // resource` bound makes a new resource number in extern_type, and taking it would cut
            // the export off from the type it exports.
            if (item.sort != Sort::type || ascribed.kind != Desc::Kind::resource) desc = ascribed;
          }
          if (!scope.exports.add({name, item.sort, desc}))
            r.fail("duplicate export '" + name + "'");
          // An export also defines a new item: with three functions present, exporting function 1
          // adds function 3 with the export's type. Later sections may use either index.
          scope.push(item.sort, desc);
          out.defs.push_back(ExportDef{name, item});
        }
        return;
      case SectionId::value:
        r.fail("component value definitions are not supported");
      default:
        r.fail("unknown section id " + std::to_string(id));
    }
  }

  // --- sorts and names ----------------------------------------------------------------------

  static Sort core_sort(Reader& r) {
    switch (uint8_t b = r.byte(); static_cast<CoreSort>(b)) {
      case CoreSort::func:
        return Sort::core_func;
      case CoreSort::table:
        return Sort::core_table;
      case CoreSort::memory:
        return Sort::core_memory;
      case CoreSort::global:
        return Sort::core_global;
      case CoreSort::tag:
        return Sort::core_tag;
      case CoreSort::type:
        return Sort::core_type;
      case CoreSort::module:
        return Sort::core_module;
      case CoreSort::instance:
        return Sort::core_instance;
      default:
        r.fail("unknown core sort " + std::to_string(b));
    }
  }

  static Sort sort(Reader& r) {
    switch (uint8_t b = r.byte(); static_cast<SortCode>(b)) {
      case SortCode::core:
        return core_sort(r);
      case SortCode::func:
        return Sort::func;
      case SortCode::value:
        return Sort::value;
      case SortCode::type:
        return Sort::type;
      case SortCode::component:
        return Sort::component;
      case SortCode::instance:
        return Sort::instance;
      default:
        r.fail("unknown sort " + std::to_string(b));
    }
  }

  // Gate for indices taken from the binary: the vectors of Scope are read without checks, so a new
  // use of an index has to come through here first. val_type and the outer aliases make the same
  // comparison themselves. The bound is the size at this moment, so an item cannot refer to itself
  // or to later ones.
  static uint32_t index(Reader& r, const Scope& scope, Sort sort) {
    uint32_t i = r.u32();
    if (i >= scope.size(sort)) {
      r.fail(std::string(sort_name(sort)) + " index " + std::to_string(i) + " out of range");
    }
    return i;
  }

  static SortIdx sort_idx(Reader& r, const Scope& scope) {
    Sort s = sort(r);
    if (s == Sort::value) r.fail("component values are not supported");
    return {s, index(r, scope, s)};
  }

  static SortIdx core_sort_idx(Reader& r, const Scope& scope) {
    Sort s = core_sort(r);
    return {s, index(r, scope, s)};
  }

  // An import or export name with its optional attributes, of which only the name matters.
  static std::string extern_name(Reader& r) {
    // Kinds 0 and 1 are read alike. Kind 2 is followed by a counted list of attributes, each a
    // byte and a name; these names are read and dropped, since skipping the read would leave the
    // cursor inside the list.
    uint8_t kind = r.byte();
    if (static_cast<ExternNameKind>(kind) > ExternNameKind::with_options) {
      r.fail("unknown name kind " + std::to_string(kind));
    }
    std::string name = r.name();
    if (name.empty()) r.fail("empty import or export name");
    if (static_cast<ExternNameKind>(kind) == ExternNameKind::with_options) {
      for (uint32_t n = r.count(); n > 0; --n) {
        uint8_t attr = r.byte();
        if (static_cast<NameOption>(attr) > NameOption::last_known) {
          r.fail("unknown name attribute " + std::to_string(attr));
        }
        r.name();
      }
    }
    return name;
  }

  // --- instances ----------------------------------------------------------------------------

  void core_instance(Reader& r, Scope& scope, Component& out) {
    // Both forms end with one push of a core instance. Core instances have no static export list
    // here, so whether an aliased core export really exists is not decided while decoding.
    uint8_t kind = r.byte();
    if (static_cast<InstanceExprKind>(kind) == InstanceExprKind::instantiate) {
      CoreInstantiateDef def;
      def.module = index(r, scope, Sort::core_module);
      for (uint32_t n = r.count(); n > 0; --n) {
        std::string name = r.name();
        if (r.code<CoreSort>() != CoreSort::instance)
          r.fail("core instantiation arguments must be instances");
        def.args.emplace_back(std::move(name), index(r, scope, Sort::core_instance));
      }
      out.defs.push_back(std::move(def));
    } else if (static_cast<InstanceExprKind>(kind) == InstanceExprKind::inline_exports) {
      CoreInlineExportsDef def;
      for (uint32_t n = r.count(); n > 0; --n) {
        std::string name = r.name();
        def.exports.push_back({std::move(name), core_sort_idx(r, scope)});
      }
      out.defs.push_back(std::move(def));
    } else {
      r.fail("unknown core instance kind " + std::to_string(kind));
    }
    scope.push(Sort::core_instance, {});
  }

  void instance(Reader& r, Scope& scope, Component& out) {
    uint8_t kind = r.byte();
    Desc desc;
    desc.kind = Desc::Kind::instance;
    if (static_cast<InstanceExprKind>(kind) == InstanceExprKind::instantiate) {
      InstantiateDef def;
      def.component = index(r, scope, Sort::component);
      for (uint32_t n = r.count(); n > 0; --n) {
        std::string name = r.name();
        def.args.push_back({std::move(name), sort_idx(r, scope)});
      }
      // Reads a description, not the component itself, so this also works for a component known by
      // type alone. The export list is shared through the pointer. Arguments are recorded by name,
      // sort and index; they are not compared with the component's imports here.
      const Desc& component = scope.components[def.component];
      desc.exports = component.exports;
      out.defs.push_back(std::move(def));
    } else if (static_cast<InstanceExprKind>(kind) == InstanceExprKind::inline_exports) {
      InlineExportsDef def;
      auto exports = std::make_shared<NamedList>();
      for (uint32_t n = r.count(); n > 0; --n) {
        std::string name = extern_name(r);
        SortIdx item = sort_idx(r, scope);
        if (is_core(item.sort) && item.sort != Sort::core_module) {
          r.fail("an instance cannot export a " + std::string(sort_name(item.sort)));
        }
        if (!exports->add({name, item.sort, scope.desc(item.sort, item.index)})) {
          r.fail("duplicate export '" + name + "'");
        }
        def.exports.push_back({std::move(name), item});
      }
      desc.exports = std::move(exports);
      out.defs.push_back(std::move(def));
    } else {
      r.fail("unknown instance kind " + std::to_string(kind));
    }
    if (!desc.exports) desc.exports = std::make_shared<NamedList>();
    scope.push(Sort::instance, desc);
  }

  // --- aliases ------------------------------------------------------------------------------

  // Reads one alias into `scope`; in a component the returned definition replays it.
  Def alias(Reader& r, Scope& scope) {
    // The sort comes first in the binary, before the kind of target, so it has to be checked
    // against the target afterwards, in a way that differs by branch.
    Sort s = sort(r);
    uint8_t kind = r.byte();
    const auto target_kind = static_cast<AliasTarget>(kind);
    if (target_kind == AliasTarget::export_) {
      uint32_t i = index(r, scope, Sort::instance);
      std::string name = r.name();
      const Desc& inst = scope.instances[i];
      const NamedDesc* item = inst.exports ? inst.exports->find(name) : nullptr;
      if (!item) r.fail("instance " + std::to_string(i) + " has no export '" + name + "'");
      // The name alone is not enough: the pushed item lands in the index space of the sort that
      // was read, so a function found under a type alias would put its Desc among the types.
      if (item->sort != s) {
        r.fail("export '" + name + "' is a " + sort_name(item->sort) + ", not a " + sort_name(s));
      }
      scope.push(s, item->desc);
      if (s == Sort::type) return StaticDef{s};
      return AliasExportDef{s, i, std::move(name)};
    }
    if (target_kind == AliasTarget::core_export) {
      if (!scope.is_component) r.fail("core export aliases are not allowed in type declarations");
      if (!is_core(s) || s == Sort::core_type || s == Sort::core_module ||
          s == Sort::core_instance) {
        r.fail("cannot alias a core export as a " + std::string(sort_name(s)));
      }
      uint32_t i = index(r, scope, Sort::core_instance);
      std::string name = r.name();
      scope.push(s, {});
      return AliasCoreExportDef{s, i, std::move(name)};
    }
    if (target_kind == AliasTarget::outer) {
      uint32_t count = r.u32();
      uint32_t i = r.u32();
      Scope* target = &scope;
      // A count of 0 means this very scope, 1 its parent, and so on, with type scopes counted as
      // well as components. A huge count costs little, as the walk fails at the first scope
      // without a parent.
      for (uint32_t k = 0; k < count; ++k) {
        if (!target->parent) r.fail("outer alias reaches beyond the outermost scope");
        target = target->parent;
      }
      // The bound is what the target scope has defined up to now, so a nested component sees items
      // that precede its own section and none that follow it.
      if (i >= target->size(s)) {
        r.fail(std::string("outer ") + sort_name(s) + " index " + std::to_string(i) +
               " out of range");
      }
      switch (s) {
        case Sort::type:
          scope.push(s, target->types[i]);
          return StaticDef{s};
        case Sort::core_type:
          scope.push(s, {});
          return StaticDef{s};
        case Sort::core_module: {
          auto module = target->core_modules[i];
          scope.push(s, {}, module);
          return AliasOuterDef{s, module, nullptr};
        }
        case Sort::component: {
          auto component = target->component_defs[i];
          scope.push(s, target->components[i], nullptr, component);
          return AliasOuterDef{s, nullptr, component};
        }
        default:
          r.fail(std::string("cannot alias an outer ") + sort_name(s));
      }
    }
    r.fail("unknown alias kind " + std::to_string(kind));
  }

  // --- types --------------------------------------------------------------------------------

  static void core_val_type(Reader& r) {
    uint8_t b = r.byte();
    switch (static_cast<CoreValType>(b)) {
      case CoreValType::i32:
      case CoreValType::i64:
      case CoreValType::f32:
      case CoreValType::f64:
      case CoreValType::v128:
      case CoreValType::funcref:
      case CoreValType::externref:
        return;
      case CoreValType::ref_null:
      case CoreValType::ref:
        // Reference types carry a heap type after the code, a signed number like other type
        // references; it is read to move the cursor and its value is dropped.
        r.s33();
        return;  // (ref null? heaptype)
      default:
        r.fail("unknown core value type " + std::to_string(b));
    }
  }

  // Reads a minimum, then a maximum if its bit is set, both in 64-bit form if that bit is set:
  // flags 0x05 means two 64-bit numbers, 0x00 a single 32-bit one. The shared bit, 0x02, is
  // accepted and has no number of its own.
  static void limits(Reader& r) {
    uint8_t flags = r.byte();
    if (flags > limits_known_flags) r.fail("unknown limits flags " + std::to_string(flags));
    bool is64 = flags & limits_is64;
    is64 ? r.u64() : r.u32();
    if (flags & limits_has_max) is64 ? r.u64() : r.u32();
  }

  static void core_extern_type(Reader& r) {
    switch (uint8_t b = r.byte(); static_cast<CoreImportDesc>(b)) {
      case CoreImportDesc::func:
        // The type index is read but not checked, since it counts in the module type's own index
        // space, which is not tracked here.
        r.u32();
        return;
      case CoreImportDesc::table:
        core_val_type(r);
        limits(r);
        return;
      case CoreImportDesc::memory:
        limits(r);
        return;
      case CoreImportDesc::global:
        core_val_type(r);
        if (r.code<Mutability>() > Mutability::var) r.fail("bad global mutability");
        return;
      case CoreImportDesc::tag:
        if (r.byte() != tag_attribute_exception) r.fail("bad tag attribute");
        r.u32();
        return;
      default:
        r.fail("unknown core import kind " + std::to_string(b));
    }
  }

  // Core types only need to be read past: the interpreter checks core modules on its own.
  void core_type(Reader& r, Scope& scope) {
    core_type_body(r);
    scope.push(Sort::core_type, {});
  }

  // Recurses at most one level: a module type may hold type declarations, but the peek below turns
  // away a module type among them.
  void core_type_body(Reader& r) {
    uint8_t b = r.byte();
    if (static_cast<CoreTypeForm>(b) == CoreTypeForm::func) {
      for (uint32_t n = r.count(); n > 0; --n) core_val_type(r);
      for (uint32_t n = r.count(); n > 0; --n) core_val_type(r);
    } else if (static_cast<CoreTypeForm>(b) == CoreTypeForm::module) {
      if (++nesting_ > max_nesting) r.fail("types nested too deeply");
      for (uint32_t n = r.count(); n > 0; --n) {
        switch (uint8_t decl = r.byte(); static_cast<CoreModuleDecl>(decl)) {
          case CoreModuleDecl::import:
            r.name();
            r.name();
            core_extern_type(r);
            break;
          case CoreModuleDecl::type:
            if (r.peek_code<CoreTypeForm>() == CoreTypeForm::module) {
              r.fail("module types cannot nest");
            }
            core_type_body(r);
            break;
          case CoreModuleDecl::alias:
            if (r.code<CoreSort>() != CoreSort::type ||
                r.byte() != core_alias_outer) {
              r.fail("bad core alias in a module type");
            }
            r.u32();
            r.u32();
            break;
          case CoreModuleDecl::export_:
            r.name();
            core_extern_type(r);
            break;
          default:
            r.fail("unknown module type declaration " + std::to_string(decl));
        }
      }
      --nesting_;
    } else {
      r.fail("unsupported core type form " + std::to_string(b) + " (garbage-collected types)");
    }
  }

  // Works on the signed code so that it serves both val_type, which reads an s33, and
  // def_val_type, which converts its single byte. An empty result means another form and leaves it
  // to the caller to decide whether that is an error.
  static std::optional<Type> primitive(int64_t code) {
    switch (code) {
      case as_s33(PrimValType::bool_):
        return Type::bool_();
      case as_s33(PrimValType::s8):
        return Type::s8();
      case as_s33(PrimValType::u8):
        return Type::u8();
      case as_s33(PrimValType::s16):
        return Type::s16();
      case as_s33(PrimValType::u16):
        return Type::u16();
      case as_s33(PrimValType::s32):
        return Type::s32();
      case as_s33(PrimValType::u32):
        return Type::u32();
      case as_s33(PrimValType::s64):
        return Type::s64();
      case as_s33(PrimValType::u64):
        return Type::u64();
      case as_s33(PrimValType::f32):
        return Type::f32();
      case as_s33(PrimValType::f64):
        return Type::f64();
      case as_s33(PrimValType::char_):
        return Type::char_();
      case as_s33(PrimValType::string):
        return Type::string();
      default:
        return std::nullopt;
    }
  }

  static Desc value_desc(Type type, uint32_t depth, uint32_t nodes) {
    Desc d;
    d.kind = Desc::Kind::value_type;
    d.value = std::move(type);
    d.depth = depth;
    d.nodes = nodes;
    return d;
  }

  // A value type by code or index, with its depth and node count.
  static Desc val_type(Reader& r, const Scope& scope) {
    // Negative numbers are primitive codes, others indices: 0x79 reads as -7 and gives u32, 0x05
    // is type 5. Composite types cannot be written in place; they have to be defined first and
    // referred to by index, which is what keeps this method free of recursion.
    int64_t code = r.s33();
    if (code < 0) {
      auto prim = primitive(code);
      if (!prim) {
        if (code == as_s33(DefValTypeCode::error_context))
          r.fail("error-context types are not supported");
        r.fail("unknown value type code " + std::to_string(code));
      }
      return value_desc(*prim, 1, 1);
    }
    if (code >= scope.size(Sort::type))
      r.fail("type index " + std::to_string(code) + " out of range");
    const Desc& d = scope.types[static_cast<size_t>(code)];
    if (d.kind != Desc::Kind::value_type)
      r.fail("type " + std::to_string(code) + " is not a value type");
    return d;
  }

  struct Measure {
    // Depth keeps the deepest part seen, while `nodes` sums them and starts at 1 for the type
    // itself. The sum is 64-bit because a long list of large parts can pass 2^32 before finish()
    // looks at it: 50000 fields of 100000 nodes make 5000000001.
    uint32_t depth = 0;
    uint64_t nodes = 1;
    void add(const Desc& d) {
      depth = std::max(depth, d.depth);
      nodes += d.nodes;
    }
  };

  // Closes a composite type, one level deeper than its deepest part. For record { a: u8, b:
  // list<string> } the list has depth 2 and 2 nodes, so the record gets depth max(1, 2) + 1 = 3
  // and 1 + 1 + 2 = 4 nodes. The cast loses nothing once the node limit has been tested.
  static Desc finish(Reader& r, Type type, const Measure& m) {
    if (m.depth + 1 > max_type_depth) r.fail("type nested too deeply");
    if (m.nodes > max_type_nodes) r.fail("type too large");
    return value_desc(std::move(type), m.depth + 1, static_cast<uint32_t>(m.nodes));
  }

  // `seen` belongs to the list being read, so the same name may appear in two different types.
  // `what` is just a word for the messages.
  static std::string label(Reader& r, std::set<std::string>& seen, const char* what) {
    std::string l = r.name();
    if (l.empty()) r.fail(std::string("empty ") + what + " name");
    if (!seen.insert(l).second) r.fail(std::string("duplicate ") + what + " name '" + l + "'");
    return l;
  }

  static std::optional<Desc> optional_val_type(Reader& r, const Scope& scope) {
    switch (r.code<Presence>()) {
      case Presence::absent:
        return std::nullopt;
      case Presence::present:
        return val_type(r, scope);
      default:
        r.fail("bad optional type marker");
    }
  }

  Desc def_val_type(Reader& r, const Scope& scope, Component& out) {
    uint8_t code = r.byte();
    Measure m;
    std::set<std::string> seen;
    switch (static_cast<DefValTypeCode>(code)) {
      case DefValTypeCode::record: {
        std::vector<Field> fields;
        for (uint32_t n = r.count(); n > 0; --n) {
          std::string name = label(r, seen, "field");
          Desc t = val_type(r, scope);
          m.add(t);
          fields.push_back({std::move(name), t.value});
        }
        if (fields.empty()) r.fail("a record needs at least one field");
        return finish(r, Type::record(std::move(fields)), m);
      }
      case DefValTypeCode::variant: {
        std::vector<Case> cases;
        for (uint32_t n = r.count(); n > 0; --n) {
          std::string name = label(r, seen, "case");
          auto t = optional_val_type(r, scope);
          if (t) m.add(*t);
          // The refinement marker follows the payload type of each case and must be read even
          // though it has to be absent.
          if (r.code<Presence>() != Presence::absent)
            r.fail("variant case refinements are not supported");
          cases.push_back({std::move(name), t ? std::optional<Type>(t->value) : std::nullopt});
        }
        if (cases.empty()) r.fail("a variant needs at least one case");
        return finish(r, Type::variant(std::move(cases)), m);
      }
      case DefValTypeCode::list: {
        Desc t = val_type(r, scope);
        m.add(t);
        return finish(r, Type::list(t.value), m);
      }
      case DefValTypeCode::fixed_list:
        r.fail("fixed-length lists are not supported");
      case DefValTypeCode::tuple: {
        std::vector<Type> elements;
        for (uint32_t n = r.count(); n > 0; --n) {
          Desc t = val_type(r, scope);
          m.add(t);
          elements.push_back(t.value);
        }
        if (elements.empty()) r.fail("a tuple needs at least one element");
        return finish(r, Type::tuple(std::move(elements)), m);
      }
      case DefValTypeCode::flags:
      case DefValTypeCode::enum_: {
        const bool flags = static_cast<DefValTypeCode>(code) == DefValTypeCode::flags;
        std::vector<std::string> names;
        for (uint32_t n = r.count(); n > 0; --n)
          names.push_back(label(r, seen, flags ? "flag" : "enum case"));
        if (names.empty())
          r.fail(flags ? "flags need at least one name" : "an enum needs at least one case");
        if (flags && names.size() > 32) r.fail("flags with more than 32 names are not supported");
        // Names count as nodes here, so a long enum is charged by its length: an enum of 3 cases
        // has 4 nodes and depth 1.
        m.nodes += names.size();
        return finish(r, flags ? Type::flags(std::move(names)) : Type::enum_(std::move(names)),
                      m);
      }
      case DefValTypeCode::option: {
        Desc t = val_type(r, scope);
        m.add(t);
        return finish(r, Type::option(t.value), m);
      }
      case DefValTypeCode::result: {
        // Two separate statements keep the byte order, success type before error type; as
        // arguments of one call they could be evaluated in either order. Either or both may be
        // absent.
        auto ok = optional_val_type(r, scope);
        auto err = optional_val_type(r, scope);
        if (ok) m.add(*ok);
        if (err) m.add(*err);
        return finish(r,
                      Type::result(ok ? std::optional<Type>(ok->value) : std::nullopt,
                                   err ? std::optional<Type>(err->value) : std::nullopt),
                      m);
      }
      case DefValTypeCode::own:
      case DefValTypeCode::borrow: {
        // The index must name a resource type; the handle stores its resource number, not the
        // index, so handles made through an alias of the type carry the same number.
        uint32_t i = index(r, scope, Sort::type);
        const Desc& res = scope.types[i];
        if (res.kind != Desc::Kind::resource)
          r.fail("handle to type " + std::to_string(i) + ", which is not a resource");
        unsupported(out, "resource types are not supported");
        return finish(r,
                      static_cast<DefValTypeCode>(code) == DefValTypeCode::own
                          ? Type::own(res.resource) : Type::borrow(res.resource), m);
      }
      case DefValTypeCode::stream:
        r.fail("stream types are not supported");
      case DefValTypeCode::future:
        r.fail("future types are not supported");
      case DefValTypeCode::error_context:
        r.fail("error-context types are not supported");
      case DefValTypeCode::map:
        r.fail("map types are not supported");
      default: {
        // A single-byte form can also be a plain primitive, giving it a type index of its own.
        // Bytes under 0x40 are excluded before the conversion, since they are not type codes.
        auto prim = code >= first_type_code ? primitive(as_s33(code)) : std::nullopt;
        if (!prim) r.fail("unknown type form " + std::to_string(code));
        return value_desc(*prim, 1, 1);
      }
    }
  }

  std::shared_ptr<const FuncSig> func_type(Reader& r, const Scope& scope) {
    auto sig = std::make_shared<FuncSig>();
    std::set<std::string> seen;
    for (uint32_t n = r.count(); n > 0; --n) {
      // Name, then type, as separate statements, because both read from the same cursor. Just the
      // value type is kept; its depth and node count were bounded when it was defined.
      sig->param_names.push_back(label(r, seen, "parameter"));
      sig->params.push_back(val_type(r, scope).value);
    }
    const auto results = r.code<ResultList>();
    // The bytes 0x00 0x79 mean one u32 result, while 0x01 0x00, the named form with a count of
    // zero, leaves `results` empty.
    if (results == ResultList::single) {
      sig->results.push_back(val_type(r, scope).value);
    } else if (results == ResultList::named) {
      // Older binaries list named results here; an empty list is "no result".
      std::set<std::string> result_names;
      for (uint32_t n = r.count(); n > 0; --n) {
        label(r, result_names, "result");
        sig->results.push_back(val_type(r, scope).value);
      }
    } else {
      r.fail("bad result list");
    }
    return sig;
  }

  Desc deftype(Reader& r, Scope& scope, Component& out) {
    // Peeked, not consumed: the default branch leaves the byte to def_val_type, which reads it
    // itself, and the branches that build another kind of type start by consuming it.
    const auto code = r.peek_code<DefTypeCode>();
    switch (code) {
      case DefTypeCode::func: {
        r.byte();
        Desc d;
        d.kind = Desc::Kind::func;
        d.func = func_type(r, scope);
        return d;
      }
      case DefTypeCode::async_func:
        r.fail("async function types are not supported");
      case DefTypeCode::component:
      case DefTypeCode::instance: {
        r.byte();
        if (++nesting_ > max_nesting) r.fail("types nested too deeply");
        // The declarations get a scope of their own, numbered from 0; items from outside enter it
        // through outer aliases.
        Scope decl;
        decl.parent = &scope;
        decl.is_component = false;
        for (uint32_t n = r.count(); n > 0; --n)
          declaration(r, decl, out, code == DefTypeCode::component);
        --nesting_;
        Desc d;
        d.kind = code == DefTypeCode::component ? Desc::Kind::component : Desc::Kind::instance;
        d.exports = std::make_shared<NamedList>(std::move(decl.exports));
        if (code == DefTypeCode::component)
          d.imports = std::make_shared<NamedList>(std::move(decl.imports));
        return d;
      }
      case DefTypeCode::resource: {
        r.byte();
        if (r.code<CoreValType>() != CoreValType::i32) {
          r.fail("resource representations other than i32 are not supported");
        }
        if (r.code<Presence>() == Presence::present) index(r, scope, Sort::core_func);
        unsupported(out, "resource types are not supported");
        Desc d;
        d.kind = Desc::Kind::resource;
        // A definition gets a new number, so two resource types of the same shape stay different;
        // copies of the Desc keep the number.
        d.resource = next_resource_++;
        return d;
      }
      case DefTypeCode::async_resource:
        r.fail("async resource types are not supported");
      default:
        return def_val_type(r, scope, out);
    }
  }

  void declaration(Reader& r, Scope& decl, Component& out, bool component_type) {
    uint8_t kind = r.byte();
    switch (static_cast<DeclKind>(kind)) {
      case DeclKind::core_type:
        core_type(r, decl);
        return;
      case DeclKind::type: {
        // Tested before deftype, which would accept the form: an abstract resource enters a type
        // declaration through the type bound in extern_type.
        if (r.peek_code<DefTypeCode>() == DefTypeCode::resource)
          r.fail("resource definitions are not allowed in type declarations");
        decl.push(Sort::type, deftype(r, decl, out));
        return;
      }
      case DeclKind::alias: {
        // alias() pushes into `decl` by itself, so the returned definition has no use beyond the
        // check: declarations are not replayed.
        Def def = alias(r, decl);
        if (std::holds_alternative<AliasExportDef>(def) &&
            std::get<AliasExportDef>(def).sort != Sort::instance) {
          r.fail("type declarations may only alias instances and types");
        }
        return;
      }
      case DeclKind::import:
      case DeclKind::export_: {
        const bool import = static_cast<DeclKind>(kind) == DeclKind::import;
        if (import && !component_type) r.fail("imports are not allowed in instance types");
        std::string name = extern_name(r);
        auto [sort, desc] = extern_type(r, decl);
        auto& list = import ? decl.imports : decl.exports;
        if (!list.add({name, sort, desc})) r.fail("duplicate name '" + name + "'");
        // As in a component, the named item joins the index space, and the declarations after it
        // can refer to it.
        decl.push(sort, desc);
        return;
      }
      default:
        r.fail("unknown declaration kind " + std::to_string(kind));
    }
  }

  std::pair<Sort, Desc> extern_type(Reader& r, Scope& scope) {
    // Returns the declared sort and Desc without pushing them; the callers add the item after they
    // have checked the name. Type indices count in `scope`, where the import or export is
    // declared.
    uint8_t kind = r.byte();
    switch (static_cast<ExternDescKind>(kind)) {
      case ExternDescKind::core_module: {
        if (r.code<CoreSort>() != CoreSort::module) r.fail("bad core module type");
        index(r, scope, Sort::core_type);
        Desc d;
        d.kind = Desc::Kind::core_module;
        return {Sort::core_module, d};
      }
      case ExternDescKind::func: {
        uint32_t i = index(r, scope, Sort::type);
        if (scope.types[i].kind != Desc::Kind::func)
          r.fail("type " + std::to_string(i) + " is not a function type");
        return {Sort::func, scope.types[i]};
      }
      case ExternDescKind::value:
        r.fail("component values are not supported");
      case ExternDescKind::type: {
        uint8_t bound = r.byte();
        // With `eq` the item takes over the Desc of an existing type, resource number included;
        // with `sub resource` it is a new resource of unknown make and gets a fresh number.
        if (static_cast<TypeBound>(bound) == TypeBound::eq)
          return {Sort::type, scope.types[index(r, scope, Sort::type)]};
        if (static_cast<TypeBound>(bound) == TypeBound::sub_resource) {
          Desc d;
          d.kind = Desc::Kind::resource;
          d.resource = next_resource_++;
          return {Sort::type, d};
        }
        r.fail("unknown type bound " + std::to_string(bound));
      }
      case ExternDescKind::component:
      case ExternDescKind::instance: {
        uint32_t i = index(r, scope, Sort::type);
        const bool component = static_cast<ExternDescKind>(kind) == ExternDescKind::component;
        auto want = component ? Desc::Kind::component : Desc::Kind::instance;
        if (scope.types[i].kind != want) {
          r.fail("type " + std::to_string(i) + " is not a " +
                 (component ? "component" : "instance") + " type");
        }
        return {component ? Sort::component : Sort::instance, scope.types[i]};
      }
      default:
        r.fail("unknown extern type kind " + std::to_string(kind));
    }
  }

  // --- canonical definitions ----------------------------------------------------------------

  struct Options {
    CanonOptions options;
    // Kept beside the options because CanonOptions has no field for it; canon() decides what an
    // async lift or lower means.
    bool async = false;
  };

  static Options canon_options(Reader& r, const Scope& scope) {
    Options out;
    // These remember what has been seen: utf8 is also the default, so the stored encoding cannot
    // tell a repeated option from a first one, and a callback is not stored at all.
    bool encoding = false, callback = false;
    for (uint32_t n = r.count(); n > 0; --n) {
      uint8_t opt = r.byte();
      switch (static_cast<CanonOpt>(opt)) {
        case CanonOpt::utf8:
        case CanonOpt::utf16:
        case CanonOpt::latin1_utf16:
          if (encoding) r.fail("string encoding given twice");
          encoding = true;
          // Converts the byte straight to the enum, which works because utf8, utf16 and
          // latin1_utf16 are 0, 1 and 2 in both CanonOpt and CanonOptions::Encoding. The two have
          // to stay in step.
          out.options.encoding = static_cast<CanonOptions::Encoding>(opt);
          break;
        case CanonOpt::memory:
          if (out.options.memory) r.fail("memory given twice");
          out.options.memory = index(r, scope, Sort::core_memory);
          break;
        case CanonOpt::realloc:
          if (out.options.realloc) r.fail("realloc given twice");
          out.options.realloc = index(r, scope, Sort::core_func);
          break;
        case CanonOpt::post_return:
          if (out.options.post_return) r.fail("post-return given twice");
          out.options.post_return = index(r, scope, Sort::core_func);
          break;
        case CanonOpt::async:
          if (out.async) r.fail("async given twice");
          out.async = true;
          break;
        case CanonOpt::callback:
          if (callback) r.fail("callback given twice");
          callback = true;
          index(r, scope, Sort::core_func);
          break;
        default:
          r.fail("unknown canonical option " + std::to_string(opt));
      }
    }
    // Tested after the loop, because options may come in any order and realloc may precede its
    // memory.
    if (out.options.realloc && !out.options.memory) r.fail("realloc needs a memory");
    return out;
  }

  void canon(Reader& r, Scope& scope, Component& out) {
    uint8_t op = r.byte();
    // Takes the slot in the core function space although the built-in cannot run, so later core
    // function indices still match the binary. It must be called last in a branch, after the
    // immediates are read: an immediate left behind would be taken for the next definition.
    auto builtin = [&](const char* what) {
      scope.push(Sort::core_func, {});
      out.defs.push_back(CanonUnsupportedDef{what});
      unsupported(out, std::string("the canonical built-in ") + what + " is not supported");
    };
    auto flag = [&] {
      if (r.code<Presence>() > Presence::present) r.fail("bad flag byte");
    };
    switch (static_cast<CanonOpcode>(op)) {
      case CanonOpcode::lift: {
        if (r.byte() != canon_func_sort) r.fail("canon lift must name a core function");
        uint32_t core_func = index(r, scope, Sort::core_func);
        Options opts = canon_options(r, scope);
        uint32_t t = index(r, scope, Sort::type);
        if (scope.types[t].kind != Desc::Kind::func)
          r.fail("canon lift of type " + std::to_string(t) + ", which is not a function type");
        // Lifting an async function still adds the function and its definition, so it can be
        // exported and listed with its signature.
        if (opts.async) unsupported(out, "async functions are not supported");
        scope.push(Sort::func, scope.types[t]);
        out.defs.push_back(CanonLiftDef{core_func, opts.options, scope.types[t].func});
        return;
      }
      case CanonOpcode::lower: {
        if (r.byte() != canon_func_sort) r.fail("canon lower must name a function");
        uint32_t func = index(r, scope, Sort::func);
        Options opts = canon_options(r, scope);
        // Treated as one of the built-ins, with a definition that fails instantiation, since a
        // plain CanonLowerDef would lose the async marker.
        if (opts.async) {
          builtin("lower async");
          return;
        }
        scope.push(Sort::core_func, {});
        out.defs.push_back(CanonLowerDef{func, opts.options});
        return;
      }
      case CanonOpcode::resource_new:
        index(r, scope, Sort::type);
        return builtin("resource.new");
      case CanonOpcode::resource_drop:
        index(r, scope, Sort::type);
        return builtin("resource.drop");
      case CanonOpcode::resource_rep:
        index(r, scope, Sort::type);
        return builtin("resource.rep");
      case CanonOpcode::backpressure_inc:
        return builtin("backpressure.inc");
      case CanonOpcode::backpressure_dec:
        return builtin("backpressure.dec");
      case CanonOpcode::task_return: {
        const auto results = r.code<ResultList>();
        // The result type and the options are validated, then dropped. The empty form is 0x01
        // 0x00; the || consumes the second byte just when the first was `named`.
        if (results == ResultList::single) {
          val_type(r, scope);
        } else if (results != ResultList::named || r.byte() != 0x00) {  // only an empty list
          r.fail("bad result list");
        }
        canon_options(r, scope);
        return builtin("task.return");
      }
      case CanonOpcode::task_cancel:
        return builtin("task.cancel");
      case CanonOpcode::context_get:
        // The value type and the number after it are immediates of the opcode, read to get past
        // them.
        core_val_type(r);
        r.u32();
        return builtin("context.get");
      case CanonOpcode::context_set:
        core_val_type(r);
        r.u32();
        return builtin("context.set");
      case CanonOpcode::subtask_cancel:
        flag();
        return builtin("subtask.cancel");
      case CanonOpcode::subtask_drop:
        return builtin("subtask.drop");
      case CanonOpcode::stream_new:
      case CanonOpcode::stream_drop_readable:
      case CanonOpcode::stream_drop_writable:
      case CanonOpcode::future_new:
      case CanonOpcode::future_drop_readable:
      case CanonOpcode::future_drop_writable:
        index(r, scope, Sort::type);
        return builtin("stream or future");
      case CanonOpcode::stream_read:
      case CanonOpcode::stream_write:
      case CanonOpcode::future_read:
      case CanonOpcode::future_write:
        index(r, scope, Sort::type);
        canon_options(r, scope);
        return builtin("stream or future");
      case CanonOpcode::stream_cancel_read:
      case CanonOpcode::stream_cancel_write:
      case CanonOpcode::future_cancel_read:
      case CanonOpcode::future_cancel_write:
        index(r, scope, Sort::type);
        flag();
        return builtin("stream or future");
      case CanonOpcode::error_context_new:
      case CanonOpcode::error_context_debug_message:
        canon_options(r, scope);
        return builtin("error-context");
      case CanonOpcode::error_context_drop:
        return builtin("error-context.drop");
      case CanonOpcode::waitable_set_new:
      case CanonOpcode::waitable_set_drop:
      case CanonOpcode::waitable_join:
        return builtin("waitable");
      case CanonOpcode::waitable_set_wait:
      case CanonOpcode::waitable_set_poll:
        flag();
        index(r, scope, Sort::core_memory);
        return builtin("waitable-set");
      case CanonOpcode::thread_index:
      case CanonOpcode::thread_resume_later:
        return builtin("thread");
      case CanonOpcode::thread_new_indirect:
        index(r, scope, Sort::core_type);
        index(r, scope, Sort::core_table);
        return builtin("thread");
      case CanonOpcode::thread_yield:
      case CanonOpcode::thread_suspend:
      case CanonOpcode::thread_suspend_then_resume:
      case CanonOpcode::thread_yield_then_resume:
      case CanonOpcode::thread_suspend_then_promote:
      case CanonOpcode::thread_yield_then_promote:
        flag();
        return builtin("thread");
      case CanonOpcode::thread_spawn_ref:
        flag();
        index(r, scope, Sort::core_type);
        return builtin("thread.spawn-ref");
      case CanonOpcode::thread_spawn_indirect:
        flag();
        index(r, scope, Sort::core_type);
        index(r, scope, Sort::core_table);
        return builtin("thread.spawn-indirect");
      case CanonOpcode::thread_available_parallelism:
        flag();
        return builtin("thread.available-parallelism");
      default:
        // Without knowing the opcode there is no telling how many immediates follow, so reading
        // cannot continue past it.
        r.fail("unknown canonical definition " + std::to_string(op));
    }
  }

  const DecodeOptions& options_;
  // Lives in the decoder, not in Scope, so numbers are unique across nested components and types
  // of one decode. It starts at 1, which leaves 0, the default of Desc::resource, unused.
  uint32_t next_resource_ = 1;
  int nesting_ = 0;
};

}  // namespace

std::expected<std::shared_ptr<const Component>, std::string> decode(std::span<const uint8_t> bytes,
                                                                    const DecodeOptions& options) {
  try {
    // A decoder and a reader are made for each call, so calls share no state through them. The
    // outermost component has no parent, and its reader starts at offset 0, which makes reported
    // positions absolute.
    Decoder decoder(options);
    Reader reader(bytes, 0);
    return decoder.component(reader, nullptr);
  } catch (const DecodeError& e) {
    return std::unexpected(e.message);
  }
}

}  // namespace corvane::native::wasm::ast
