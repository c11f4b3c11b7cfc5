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

bool is_core(Sort sort) { return sort <= Sort::core_instance; }

namespace {

// Bounds that keep every later walk over a type (comparison, flattening, lifting) small, so
// that a hostile binary cannot make them run out of stack or time.
constexpr uint32_t max_type_depth = 100;
constexpr uint32_t max_type_nodes = 100000;
constexpr int max_nesting = 50;  // nested components and type declarators

struct DecodeError {
  std::string message;
};

class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t base) : bytes_(bytes), base_(base) {}

  bool done() const { return pos_ >= bytes_.size(); }
  size_t offset() const { return base_ + pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }

  [[noreturn]] void fail(const std::string& message) const {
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

  uint64_t leb_unsigned(unsigned bits) {
    uint64_t result = 0;
    unsigned shift = 0;
    while (true) {
      uint8_t b = byte();
      uint64_t low = b & 0x7f;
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
    int64_t result = 0;
    unsigned shift = 0;
    uint8_t b = 0;
    do {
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
    if (n > remaining()) fail("unexpected end of data");
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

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
  Scope* parent = nullptr;
  bool is_component = true;
  std::vector<Desc> funcs;
  std::vector<Desc> types;
  std::vector<Desc> instances;
  std::vector<Desc> components;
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
      size_t start = r.offset();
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
    static constexpr uint8_t magic[] = {0x00, 0x61, 0x73, 0x6d};
    if (r.remaining() < 8) r.fail("too short to be a WebAssembly component");
    auto head = r.bytes(8);
    if (!std::equal(head.begin(), head.begin() + 4, magic)) {
      throw DecodeError{"not a WebAssembly binary (bad magic number)"};
    }
    if (head[6] == 0x00 && head[7] == 0x00) {
      throw DecodeError{"a core WebAssembly module, not a component"};
    }
    if (head[6] != 0x01 || head[7] != 0x00) throw DecodeError{"unknown WebAssembly binary layer"};
    if (head[4] != 0x0d || head[5] != 0x00) {
      throw DecodeError{"unsupported component binary version " +
                        std::to_string(head[4] | (head[5] << 8))};
    }
  }

  void unsupported(Component& out, const std::string& what) {
    if (out.unsupported.empty()) out.unsupported = what;
  }

  void section(Reader& r, uint8_t id, Scope& scope, Component& out) {
    switch (id) {
      case 0:  // custom: names and producers, nothing that changes behaviour
        r.name();
        r.bytes(r.remaining());
        return;
      case 1: {
        auto bytes = r.bytes(r.remaining());
        std::shared_ptr<const core::Module> module;
        if (options_.compile_modules) {
          std::string error;
          module = core::Module::compile(bytes.data(), bytes.size(), &error);
          if (!module) r.fail("invalid core module: " + error);
        }
        scope.push(Sort::core_module, {}, module);
        out.defs.push_back(CoreModuleDef{module});
        return;
      }
      case 2:
        for (uint32_t n = r.count(); n > 0; --n) core_instance(r, scope, out);
        return;
      case 3:
        for (uint32_t n = r.count(); n > 0; --n) {
          core_type(r, scope);
          out.defs.push_back(StaticDef{Sort::core_type});
        }
        return;
      case 4: {
        size_t start = r.offset();
        Reader nested(r.bytes(r.remaining()), start);
        auto component = this->component(nested, &scope);
        Desc desc;
        desc.kind = Desc::Kind::component;
        desc.imports = std::make_shared<NamedList>(component->imports);
        desc.exports = std::make_shared<NamedList>(component->exports);
        scope.push(Sort::component, desc, nullptr, component);
        out.defs.push_back(ComponentDef{component});
        return;
      }
      case 5:
        for (uint32_t n = r.count(); n > 0; --n) instance(r, scope, out);
        return;
      case 6:
        for (uint32_t n = r.count(); n > 0; --n) out.defs.push_back(alias(r, scope));
        return;
      case 7:
        for (uint32_t n = r.count(); n > 0; --n) {
          scope.push(Sort::type, deftype(r, scope, out));
          out.defs.push_back(StaticDef{Sort::type});
        }
        return;
      case 8:
        for (uint32_t n = r.count(); n > 0; --n) canon(r, scope, out);
        return;
      case 9:
        r.fail("component start functions are not supported");
      case 10:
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
      case 11:
        for (uint32_t n = r.count(); n > 0; --n) {
          std::string name = extern_name(r);
          SortIdx item = sort_idx(r, scope);
          if (is_core(item.sort) && item.sort != Sort::core_module) {
            r.fail("a component cannot export a " + std::string(sort_name(item.sort)));
          }
          Desc desc = scope.desc(item.sort, item.index);
          uint8_t has_type = r.byte();
          if (has_type > 1) r.fail("bad optional type marker");
          if (has_type == 0x01) {
            auto [sort, ascribed] = extern_type(r, scope);
            if (sort != item.sort)
              r.fail("export '" + name + "' is ascribed a type of another sort");
            if (item.sort != Sort::type || ascribed.kind != Desc::Kind::resource) desc = ascribed;
          }
          if (!scope.exports.add({name, item.sort, desc}))
            r.fail("duplicate export '" + name + "'");
          scope.push(item.sort, desc);
          out.defs.push_back(ExportDef{name, item});
        }
        return;
      case 12:
        r.fail("component value definitions are not supported");
      default:
        r.fail("unknown section id " + std::to_string(id));
    }
  }

  // --- sorts and names ----------------------------------------------------------------------

  static Sort core_sort(Reader& r) {
    switch (uint8_t b = r.byte()) {
      case 0x00:
        return Sort::core_func;
      case 0x01:
        return Sort::core_table;
      case 0x02:
        return Sort::core_memory;
      case 0x03:
        return Sort::core_global;
      case 0x04:
        return Sort::core_tag;
      case 0x10:
        return Sort::core_type;
      case 0x11:
        return Sort::core_module;
      case 0x12:
        return Sort::core_instance;
      default:
        r.fail("unknown core sort " + std::to_string(b));
    }
  }

  static Sort sort(Reader& r) {
    switch (uint8_t b = r.byte()) {
      case 0x00:
        return core_sort(r);
      case 0x01:
        return Sort::func;
      case 0x02:
        return Sort::value;
      case 0x03:
        return Sort::type;
      case 0x04:
        return Sort::component;
      case 0x05:
        return Sort::instance;
      default:
        r.fail("unknown sort " + std::to_string(b));
    }
  }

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
    uint8_t kind = r.byte();
    if (kind > 0x02) r.fail("unknown name kind " + std::to_string(kind));
    std::string name = r.name();
    if (name.empty()) r.fail("empty import or export name");
    if (kind == 0x02) {
      for (uint32_t n = r.count(); n > 0; --n) {
        uint8_t attr = r.byte();
        if (attr > 0x02) r.fail("unknown name attribute " + std::to_string(attr));
        r.name();
      }
    }
    return name;
  }

  // --- instances ----------------------------------------------------------------------------

  void core_instance(Reader& r, Scope& scope, Component& out) {
    uint8_t kind = r.byte();
    if (kind == 0x00) {
      CoreInstantiateDef def;
      def.module = index(r, scope, Sort::core_module);
      for (uint32_t n = r.count(); n > 0; --n) {
        std::string name = r.name();
        if (r.byte() != 0x12) r.fail("core instantiation arguments must be instances");
        def.args.emplace_back(std::move(name), index(r, scope, Sort::core_instance));
      }
      out.defs.push_back(std::move(def));
    } else if (kind == 0x01) {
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
    if (kind == 0x00) {
      InstantiateDef def;
      def.component = index(r, scope, Sort::component);
      for (uint32_t n = r.count(); n > 0; --n) {
        std::string name = r.name();
        def.args.push_back({std::move(name), sort_idx(r, scope)});
      }
      const Desc& component = scope.components[def.component];
      desc.exports = component.exports;
      out.defs.push_back(std::move(def));
    } else if (kind == 0x01) {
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
    Sort s = sort(r);
    uint8_t kind = r.byte();
    if (kind == 0x00) {
      uint32_t i = index(r, scope, Sort::instance);
      std::string name = r.name();
      const Desc& inst = scope.instances[i];
      const NamedDesc* item = inst.exports ? inst.exports->find(name) : nullptr;
      if (!item) r.fail("instance " + std::to_string(i) + " has no export '" + name + "'");
      if (item->sort != s) {
        r.fail("export '" + name + "' is a " + sort_name(item->sort) + ", not a " + sort_name(s));
      }
      scope.push(s, item->desc);
      if (s == Sort::type) return StaticDef{s};
      return AliasExportDef{s, i, std::move(name)};
    }
    if (kind == 0x01) {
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
    if (kind == 0x02) {
      uint32_t count = r.u32();
      uint32_t i = r.u32();
      Scope* target = &scope;
      for (uint32_t k = 0; k < count; ++k) {
        if (!target->parent) r.fail("outer alias reaches beyond the outermost scope");
        target = target->parent;
      }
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
    switch (b) {
      case 0x7f:
      case 0x7e:
      case 0x7d:
      case 0x7c:
      case 0x7b:
      case 0x70:
      case 0x6f:
        return;
      case 0x63:
      case 0x64:
        r.s33();
        return;  // (ref null? heaptype)
      default:
        r.fail("unknown core value type " + std::to_string(b));
    }
  }

  static void limits(Reader& r) {
    uint8_t flags = r.byte();
    if (flags > 0x07) r.fail("unknown limits flags " + std::to_string(flags));
    bool is64 = flags & 0x04;
    is64 ? r.u64() : r.u32();
    if (flags & 0x01) is64 ? r.u64() : r.u32();
  }

  static void core_extern_type(Reader& r) {
    switch (uint8_t b = r.byte()) {
      case 0x00:
        r.u32();
        return;
      case 0x01:
        core_val_type(r);
        limits(r);
        return;
      case 0x02:
        limits(r);
        return;
      case 0x03:
        core_val_type(r);
        if (r.byte() > 1) r.fail("bad global mutability");
        return;
      case 0x04:
        if (r.byte() != 0) r.fail("bad tag attribute");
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

  void core_type_body(Reader& r) {
    uint8_t b = r.byte();
    if (b == 0x60) {
      for (uint32_t n = r.count(); n > 0; --n) core_val_type(r);
      for (uint32_t n = r.count(); n > 0; --n) core_val_type(r);
    } else if (b == 0x50) {
      if (++nesting_ > max_nesting) r.fail("types nested too deeply");
      for (uint32_t n = r.count(); n > 0; --n) {
        switch (uint8_t decl = r.byte()) {
          case 0x00:
            r.name();
            r.name();
            core_extern_type(r);
            break;
          case 0x01:
            if (r.peek() == 0x50) r.fail("module types cannot nest");
            core_type_body(r);
            break;
          case 0x02:
            if (r.byte() != 0x10 || r.byte() != 0x01) r.fail("bad core alias in a module type");
            r.u32();
            r.u32();
            break;
          case 0x03:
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

  static std::optional<Type> primitive(int64_t code) {
    switch (code) {
      case -0x01:
        return Type::bool_();
      case -0x02:
        return Type::s8();
      case -0x03:
        return Type::u8();
      case -0x04:
        return Type::s16();
      case -0x05:
        return Type::u16();
      case -0x06:
        return Type::s32();
      case -0x07:
        return Type::u32();
      case -0x08:
        return Type::s64();
      case -0x09:
        return Type::u64();
      case -0x0a:
        return Type::f32();
      case -0x0b:
        return Type::f64();
      case -0x0c:
        return Type::char_();
      case -0x0d:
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
    int64_t code = r.s33();
    if (code < 0) {
      auto prim = primitive(code);
      if (!prim) {
        if (code == -0x1c) r.fail("error-context types are not supported");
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
    uint32_t depth = 0;
    uint64_t nodes = 1;
    void add(const Desc& d) {
      depth = std::max(depth, d.depth);
      nodes += d.nodes;
    }
  };

  static Desc finish(Reader& r, Type type, const Measure& m) {
    if (m.depth + 1 > max_type_depth) r.fail("type nested too deeply");
    if (m.nodes > max_type_nodes) r.fail("type too large");
    return value_desc(std::move(type), m.depth + 1, static_cast<uint32_t>(m.nodes));
  }

  static std::string label(Reader& r, std::set<std::string>& seen, const char* what) {
    std::string l = r.name();
    if (l.empty()) r.fail(std::string("empty ") + what + " name");
    if (!seen.insert(l).second) r.fail(std::string("duplicate ") + what + " name '" + l + "'");
    return l;
  }

  static std::optional<Desc> optional_val_type(Reader& r, const Scope& scope) {
    switch (r.byte()) {
      case 0x00:
        return std::nullopt;
      case 0x01:
        return val_type(r, scope);
      default:
        r.fail("bad optional type marker");
    }
  }

  Desc def_val_type(Reader& r, const Scope& scope, Component& out) {
    uint8_t code = r.byte();
    Measure m;
    std::set<std::string> seen;
    switch (code) {
      case 0x72: {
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
      case 0x71: {
        std::vector<Case> cases;
        for (uint32_t n = r.count(); n > 0; --n) {
          std::string name = label(r, seen, "case");
          auto t = optional_val_type(r, scope);
          if (t) m.add(*t);
          if (r.byte() != 0x00) r.fail("variant case refinements are not supported");
          cases.push_back({std::move(name), t ? std::optional<Type>(t->value) : std::nullopt});
        }
        if (cases.empty()) r.fail("a variant needs at least one case");
        return finish(r, Type::variant(std::move(cases)), m);
      }
      case 0x70: {
        Desc t = val_type(r, scope);
        m.add(t);
        return finish(r, Type::list(t.value), m);
      }
      case 0x67:
        r.fail("fixed-length lists are not supported");
      case 0x6f: {
        std::vector<Type> elements;
        for (uint32_t n = r.count(); n > 0; --n) {
          Desc t = val_type(r, scope);
          m.add(t);
          elements.push_back(t.value);
        }
        if (elements.empty()) r.fail("a tuple needs at least one element");
        return finish(r, Type::tuple(std::move(elements)), m);
      }
      case 0x6e:
      case 0x6d: {
        std::vector<std::string> names;
        for (uint32_t n = r.count(); n > 0; --n)
          names.push_back(label(r, seen, code == 0x6e ? "flag" : "enum case"));
        if (names.empty())
          r.fail(code == 0x6e ? "flags need at least one name" : "an enum needs at least one case");
        if (code == 0x6e && names.size() > 32)
          r.fail("flags with more than 32 names are not supported");
        m.nodes += names.size();
        return finish(
            r, code == 0x6e ? Type::flags(std::move(names)) : Type::enum_(std::move(names)), m);
      }
      case 0x6b: {
        Desc t = val_type(r, scope);
        m.add(t);
        return finish(r, Type::option(t.value), m);
      }
      case 0x6a: {
        auto ok = optional_val_type(r, scope);
        auto err = optional_val_type(r, scope);
        if (ok) m.add(*ok);
        if (err) m.add(*err);
        return finish(r,
                      Type::result(ok ? std::optional<Type>(ok->value) : std::nullopt,
                                   err ? std::optional<Type>(err->value) : std::nullopt),
                      m);
      }
      case 0x69:
      case 0x68: {
        uint32_t i = index(r, scope, Sort::type);
        const Desc& res = scope.types[i];
        if (res.kind != Desc::Kind::resource)
          r.fail("handle to type " + std::to_string(i) + ", which is not a resource");
        unsupported(out, "resource types are not supported");
        return finish(r, code == 0x69 ? Type::own(res.resource) : Type::borrow(res.resource), m);
      }
      case 0x66:
        r.fail("stream types are not supported");
      case 0x65:
        r.fail("future types are not supported");
      case 0x64:
        r.fail("error-context types are not supported");
      case 0x63:
        r.fail("map types are not supported");
      default: {
        auto prim = code >= 0x40 ? primitive(static_cast<int64_t>(code) - 0x80) : std::nullopt;
        if (!prim) r.fail("unknown type form " + std::to_string(code));
        return value_desc(*prim, 1, 1);
      }
    }
  }

  std::shared_ptr<const FuncSig> func_type(Reader& r, const Scope& scope) {
    auto sig = std::make_shared<FuncSig>();
    std::set<std::string> seen;
    for (uint32_t n = r.count(); n > 0; --n) {
      sig->param_names.push_back(label(r, seen, "parameter"));
      sig->params.push_back(val_type(r, scope).value);
    }
    uint8_t results = r.byte();
    if (results == 0x00) {
      sig->results.push_back(val_type(r, scope).value);
    } else if (results == 0x01) {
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
    uint8_t code = r.peek();
    switch (code) {
      case 0x40: {
        r.byte();
        Desc d;
        d.kind = Desc::Kind::func;
        d.func = func_type(r, scope);
        return d;
      }
      case 0x43:
        r.fail("async function types are not supported");
      case 0x41:
      case 0x42: {
        r.byte();
        if (++nesting_ > max_nesting) r.fail("types nested too deeply");
        Scope decl;
        decl.parent = &scope;
        decl.is_component = false;
        for (uint32_t n = r.count(); n > 0; --n) declaration(r, decl, out, code == 0x41);
        --nesting_;
        Desc d;
        d.kind = code == 0x41 ? Desc::Kind::component : Desc::Kind::instance;
        d.exports = std::make_shared<NamedList>(std::move(decl.exports));
        if (code == 0x41) d.imports = std::make_shared<NamedList>(std::move(decl.imports));
        return d;
      }
      case 0x3f: {
        r.byte();
        if (r.byte() != 0x7f) r.fail("resource representations other than i32 are not supported");
        if (r.byte() == 0x01) index(r, scope, Sort::core_func);
        unsupported(out, "resource types are not supported");
        Desc d;
        d.kind = Desc::Kind::resource;
        d.resource = next_resource_++;
        return d;
      }
      case 0x3e:
        r.fail("async resource types are not supported");
      default:
        return def_val_type(r, scope, out);
    }
  }

  void declaration(Reader& r, Scope& decl, Component& out, bool component_type) {
    uint8_t kind = r.byte();
    switch (kind) {
      case 0x00:
        core_type(r, decl);
        return;
      case 0x01: {
        if (r.peek() == 0x3f) r.fail("resource definitions are not allowed in type declarations");
        decl.push(Sort::type, deftype(r, decl, out));
        return;
      }
      case 0x02: {
        Def def = alias(r, decl);
        if (std::holds_alternative<AliasExportDef>(def) &&
            std::get<AliasExportDef>(def).sort != Sort::instance) {
          r.fail("type declarations may only alias instances and types");
        }
        return;
      }
      case 0x03:
      case 0x04: {
        if (kind == 0x03 && !component_type) r.fail("imports are not allowed in instance types");
        std::string name = extern_name(r);
        auto [sort, desc] = extern_type(r, decl);
        auto& list = kind == 0x03 ? decl.imports : decl.exports;
        if (!list.add({name, sort, desc})) r.fail("duplicate name '" + name + "'");
        decl.push(sort, desc);
        return;
      }
      default:
        r.fail("unknown declaration kind " + std::to_string(kind));
    }
  }

  std::pair<Sort, Desc> extern_type(Reader& r, Scope& scope) {
    uint8_t kind = r.byte();
    switch (kind) {
      case 0x00: {
        if (r.byte() != 0x11) r.fail("bad core module type");
        index(r, scope, Sort::core_type);
        Desc d;
        d.kind = Desc::Kind::core_module;
        return {Sort::core_module, d};
      }
      case 0x01: {
        uint32_t i = index(r, scope, Sort::type);
        if (scope.types[i].kind != Desc::Kind::func)
          r.fail("type " + std::to_string(i) + " is not a function type");
        return {Sort::func, scope.types[i]};
      }
      case 0x02:
        r.fail("component values are not supported");
      case 0x03: {
        uint8_t bound = r.byte();
        if (bound == 0x00) return {Sort::type, scope.types[index(r, scope, Sort::type)]};
        if (bound == 0x01) {
          Desc d;
          d.kind = Desc::Kind::resource;
          d.resource = next_resource_++;
          return {Sort::type, d};
        }
        r.fail("unknown type bound " + std::to_string(bound));
      }
      case 0x04:
      case 0x05: {
        uint32_t i = index(r, scope, Sort::type);
        auto want = kind == 0x04 ? Desc::Kind::component : Desc::Kind::instance;
        if (scope.types[i].kind != want) {
          r.fail("type " + std::to_string(i) + " is not a " +
                 (kind == 0x04 ? "component" : "instance") + " type");
        }
        return {kind == 0x04 ? Sort::component : Sort::instance, scope.types[i]};
      }
      default:
        r.fail("unknown extern type kind " + std::to_string(kind));
    }
  }

  // --- canonical definitions ----------------------------------------------------------------

  struct Options {
    CanonOptions options;
    bool async = false;
  };

  static Options canon_options(Reader& r, const Scope& scope) {
    Options out;
    bool encoding = false, callback = false;
    for (uint32_t n = r.count(); n > 0; --n) {
      uint8_t opt = r.byte();
      switch (opt) {
        case 0x00:
        case 0x01:
        case 0x02:
          if (encoding) r.fail("string encoding given twice");
          encoding = true;
          out.options.encoding = static_cast<CanonOptions::Encoding>(opt);
          break;
        case 0x03:
          if (out.options.memory) r.fail("memory given twice");
          out.options.memory = index(r, scope, Sort::core_memory);
          break;
        case 0x04:
          if (out.options.realloc) r.fail("realloc given twice");
          out.options.realloc = index(r, scope, Sort::core_func);
          break;
        case 0x05:
          if (out.options.post_return) r.fail("post-return given twice");
          out.options.post_return = index(r, scope, Sort::core_func);
          break;
        case 0x06:
          if (out.async) r.fail("async given twice");
          out.async = true;
          break;
        case 0x07:
          if (callback) r.fail("callback given twice");
          callback = true;
          index(r, scope, Sort::core_func);
          break;
        default:
          r.fail("unknown canonical option " + std::to_string(opt));
      }
    }
    if (out.options.realloc && !out.options.memory) r.fail("realloc needs a memory");
    return out;
  }

  void canon(Reader& r, Scope& scope, Component& out) {
    uint8_t op = r.byte();
    auto builtin = [&](const char* what) {
      scope.push(Sort::core_func, {});
      out.defs.push_back(CanonUnsupportedDef{what});
      unsupported(out, std::string("the canonical built-in ") + what + " is not supported");
    };
    auto flag = [&] {
      if (r.byte() > 1) r.fail("bad flag byte");
    };
    switch (op) {
      case 0x00: {
        if (r.byte() != 0x00) r.fail("canon lift must name a core function");
        uint32_t core_func = index(r, scope, Sort::core_func);
        Options opts = canon_options(r, scope);
        uint32_t t = index(r, scope, Sort::type);
        if (scope.types[t].kind != Desc::Kind::func)
          r.fail("canon lift of type " + std::to_string(t) + ", which is not a function type");
        if (opts.async) unsupported(out, "async functions are not supported");
        scope.push(Sort::func, scope.types[t]);
        out.defs.push_back(CanonLiftDef{core_func, opts.options, scope.types[t].func});
        return;
      }
      case 0x01: {
        if (r.byte() != 0x00) r.fail("canon lower must name a function");
        uint32_t func = index(r, scope, Sort::func);
        Options opts = canon_options(r, scope);
        if (opts.async) {
          builtin("lower async");
          return;
        }
        scope.push(Sort::core_func, {});
        out.defs.push_back(CanonLowerDef{func, opts.options});
        return;
      }
      case 0x02:
        index(r, scope, Sort::type);
        return builtin("resource.new");
      case 0x03:
        index(r, scope, Sort::type);
        return builtin("resource.drop");
      case 0x04:
        index(r, scope, Sort::type);
        return builtin("resource.rep");
      case 0x24:
        return builtin("backpressure.inc");
      case 0x25:
        return builtin("backpressure.dec");
      case 0x09: {
        uint8_t results = r.byte();
        if (results == 0x00) {
          val_type(r, scope);
        } else if (results != 0x01 || r.byte() != 0x00) {
          r.fail("bad result list");
        }
        canon_options(r, scope);
        return builtin("task.return");
      }
      case 0x05:
        return builtin("task.cancel");
      case 0x0a:
        core_val_type(r);
        r.u32();
        return builtin("context.get");
      case 0x0b:
        core_val_type(r);
        r.u32();
        return builtin("context.set");
      case 0x06:
        flag();
        return builtin("subtask.cancel");
      case 0x0d:
        return builtin("subtask.drop");
      case 0x0e:
      case 0x13:
      case 0x14:
      case 0x15:
      case 0x1a:
      case 0x1b:
        index(r, scope, Sort::type);
        return builtin("stream or future");
      case 0x0f:
      case 0x10:
      case 0x16:
      case 0x17:
        index(r, scope, Sort::type);
        canon_options(r, scope);
        return builtin("stream or future");
      case 0x11:
      case 0x12:
      case 0x18:
      case 0x19:
        index(r, scope, Sort::type);
        flag();
        return builtin("stream or future");
      case 0x1c:
      case 0x1d:
        canon_options(r, scope);
        return builtin("error-context");
      case 0x1e:
        return builtin("error-context.drop");
      case 0x1f:
      case 0x22:
      case 0x23:
        return builtin("waitable");
      case 0x20:
      case 0x21:
        flag();
        index(r, scope, Sort::core_memory);
        return builtin("waitable-set");
      case 0x26:
      case 0x28:
        return builtin("thread");
      case 0x27:
        index(r, scope, Sort::core_type);
        index(r, scope, Sort::core_table);
        return builtin("thread");
      case 0x0c:
      case 0x29:
      case 0x2a:
      case 0x2b:
      case 0x2c:
      case 0x2d:
        flag();
        return builtin("thread");
      case 0x40:
        flag();
        index(r, scope, Sort::core_type);
        return builtin("thread.spawn-ref");
      case 0x41:
        flag();
        index(r, scope, Sort::core_type);
        index(r, scope, Sort::core_table);
        return builtin("thread.spawn-indirect");
      case 0x42:
        flag();
        return builtin("thread.available-parallelism");
      default:
        r.fail("unknown canonical definition " + std::to_string(op));
    }
  }

  const DecodeOptions& options_;
  uint32_t next_resource_ = 1;
  int nesting_ = 0;
};

}  // namespace

std::expected<std::shared_ptr<const Component>, std::string> decode(std::span<const uint8_t> bytes,
                                                                    const DecodeOptions& options) {
  try {
    Decoder decoder(options);
    Reader reader(bytes, 0);
    return decoder.component(reader, nullptr);
  } catch (const DecodeError& e) {
    return std::unexpected(e.message);
  }
}

}  // namespace corvane::native::wasm::ast
