#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "native/wasm/core_runtime.h"
#include "native/wasm/types.h"

// The decoded form of a component binary: its definitions in binary order (index spaces are
// built by replaying them) and the static types of its imports and exports.
namespace corvane::native::wasm::ast {

// Index spaces. The core ones are numbered by their binary sort byte where that is small.
enum class Sort : uint8_t {
  core_func,
  core_table,
  core_memory,
  core_global,
  core_tag,
  core_type,
  core_module,
  core_instance,
  func,
  value,
  type,
  component,
  instance,
};

const char* sort_name(Sort sort);
bool is_core(Sort sort);

struct FuncSig {
  std::vector<std::string> param_names;
  std::vector<Type> params;
  std::vector<Type> results;
};

struct Desc;
struct NamedList;

// The static type of an item of a component-level index space.
struct Desc {
  enum class Kind : uint8_t { value_type, func, instance, component, resource, core_module };
  Kind kind = Kind::value_type;
  Type value;                                // value_type
  std::shared_ptr<const FuncSig> func;       // func
  std::shared_ptr<const NamedList> exports;  // instance, component
  std::shared_ptr<const NamedList> imports;  // component
  uint32_t resource = 0;                     // resource
  // value_type: the depth and node count of the type, bounded while decoding.
  uint32_t depth = 0;
  uint32_t nodes = 0;
};

struct NamedDesc {
  std::string name;
  Sort sort = Sort::func;
  Desc desc;
};

// Imports or exports in order, with names unique and found without a scan (a hostile binary
// may list many).
struct NamedList {
  std::vector<NamedDesc> items;
  std::unordered_map<std::string, size_t> index;

  const NamedDesc* find(const std::string& name) const {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &items[it->second];
  }
  // False, and nothing added, when the name is taken.
  bool add(NamedDesc item) {
    if (!index.emplace(item.name, items.size()).second) return false;
    items.push_back(std::move(item));
    return true;
  }
};

struct CanonOptions {
  enum class Encoding : uint8_t { utf8, utf16, latin1_utf16 };
  Encoding encoding = Encoding::utf8;
  std::optional<uint32_t> memory;       // core memory index
  std::optional<uint32_t> realloc;      // core func index
  std::optional<uint32_t> post_return;  // core func index
};

struct SortIdx {
  Sort sort = Sort::func;
  uint32_t index = 0;
};

struct Named {
  std::string name;
  SortIdx item;
};

struct Component;

// One definition; each adds at most one item to one index space.
struct CoreModuleDef {
  std::shared_ptr<const core::Module> module;
};
struct CoreInstantiateDef {
  uint32_t module = 0;
  std::vector<std::pair<std::string, uint32_t>> args;  // name -> core instance
};
struct CoreInlineExportsDef {
  std::vector<Named> exports;  // core sorts
};
struct ComponentDef {
  std::shared_ptr<const Component> component;
};
struct InstantiateDef {
  uint32_t component = 0;
  std::vector<Named> args;
};
struct InlineExportsDef {
  std::vector<Named> exports;
};
struct AliasExportDef {
  Sort sort = Sort::func;
  uint32_t instance = 0;
  std::string name;
};
struct AliasCoreExportDef {
  Sort sort = Sort::core_func;
  uint32_t instance = 0;
  std::string name;
};
// An outer alias of a core module or component, resolved while decoding (types need nothing
// at run time).
struct AliasOuterDef {
  Sort sort = Sort::component;
  std::shared_ptr<const core::Module> module;
  std::shared_ptr<const Component> component;
};
struct CanonLiftDef {
  uint32_t core_func = 0;
  CanonOptions options;
  std::shared_ptr<const FuncSig> sig;
};
struct CanonLowerDef {
  uint32_t func = 0;
  CanonOptions options;
};
// A canonical built-in this runtime does not provide (resources, tasks, streams, ...): it
// fills a core function slot and fails instantiation.
struct CanonUnsupportedDef {
  std::string what;
};
struct ImportDef {
  std::string name;
  Sort sort = Sort::func;
  Desc desc;
};
struct ExportDef {
  std::string name;
  SortIdx item;
};
// Type definitions, type imports and exports, type aliases and core types: static only.
struct StaticDef {
  Sort sort = Sort::type;
};

using Def = std::variant<CoreModuleDef, CoreInstantiateDef, CoreInlineExportsDef, ComponentDef,
                         InstantiateDef, InlineExportsDef, AliasExportDef, AliasCoreExportDef,
                         AliasOuterDef, CanonLiftDef, CanonLowerDef, CanonUnsupportedDef, ImportDef,
                         ExportDef, StaticDef>;

struct Component {
  std::vector<Def> defs;
  NamedList imports;
  NamedList exports;
  // Why this component cannot be instantiated here, if it cannot (resource types, ...).
  std::string unsupported;
};

}  // namespace corvane::native::wasm::ast
