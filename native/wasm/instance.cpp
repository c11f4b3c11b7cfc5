/*
 * Builds a running instance by replaying a component's definitions in order in one store; entries
 * go into index spaces, where later definitions find them by number. Host imports are matched
 * against the linker before that, and a failure on the way becomes the Error of
 * Instance::instantiate. Later calls go through Func::invoke: a lifted function lowers the
 * arguments, runs guest code and lifts the results, while a lowered one does the reverse when
 * guest code calls out. Functions lifted by one Instantiator share an EntryState, and nested
 * component instances share the store and its TrapRecord.
 */
#include "native/wasm/instance.h"

#include <map>
#include <unordered_map>

#include "native/wasm/canonical_abi.h"
#include "native/wasm/component_ast.h"
#include "native/wasm/core_runtime.h"

namespace corvane::native::wasm {

namespace detail {

// A component-level function: a host function or one lifted out of a guest.
struct Func {
  virtual ~Func() = default;
  std::shared_ptr<const ast::FuncSig> sig;
  // Throws abi::Trap.
  virtual std::vector<Value> invoke(std::span<const Value> args) = 0;
};

struct InstanceExports;

// One exported item of a component-level instance.
struct Item {
  // Tells which pointer below counts: push reads only the one that matches it, and a type item
  // carries none.
  ast::Sort sort = ast::Sort::func;
  std::shared_ptr<Func> func;
  std::shared_ptr<const InstanceExports> instance;
  std::shared_ptr<const ast::Component> component;
  std::shared_ptr<const core::Module> module;
};

struct InstanceExports {
  std::vector<std::pair<std::string, Item>> items;
  std::unordered_map<std::string, size_t> index;  // the first item of each name

  void add(std::string name, Item item) {
    // This must come before the append, while items.size() is still the new item's position.
    // emplace keeps an existing entry: after adding a, b, a the index holds 0 for a and 1 for b,
    // and the second a is found only by walking items.
    index.emplace(name, items.size());
    items.emplace_back(std::move(name), std::move(item));
  }
  const Item* find(std::string_view name) const {
    auto it = index.find(std::string(name));
    // The pointer goes into the vector, so a later add may leave it dangling.
    return it == index.end() ? nullptr : &items[it->second].second;
  }
};

// The first trap of any call into the component instances of one store.
struct TrapRecord {
  std::optional<std::string> message;
};

// Members are destroyed in reverse order, so the exports, whose functions hold a plain pointer to
// the store, are let go before the store itself.
struct InstanceState {
  std::unique_ptr<core::Store> store;
  std::shared_ptr<const InstanceExports> exports;
  std::shared_ptr<TrapRecord> trap = std::make_shared<TrapRecord>();
};

}  // namespace detail

namespace {

using detail::Func;
using detail::InstanceExports;
using detail::Item;
using detail::TrapRecord;

// Lets code at any depth, nested components included, give up with a message;
// Instance::instantiate catches it.
struct InstantiateError {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw InstantiateError{std::move(message)}; }

// Puts a linker's host function behind the same invoke as guest functions, with a failed result
// turned into a trap.
class HostFunc : public Func {
 public:
  HostFunc(std::shared_ptr<const ast::FuncSig> s, HostFunction function)
      : function_(std::move(function)) {
    sig = std::move(s);
  }
  std::vector<Value> invoke(std::span<const Value> args) override {
    auto result = function_(args);
    if (!result) throw abi::Trap{result.error().message};
    // Only the number of results is compared here; their types are checked by the callback made
    // for CanonLowerDef.
    if (result->size() != sig->results.size()) {
      throw abi::Trap{"host function returned " + std::to_string(result->size()) +
                      " values where " + std::to_string(sig->results.size()) + " were declared"};
    }
    return std::move(*result);
  }

 private:
  HostFunction function_;
};

// Whether a component instance may be entered: not while one of its calls runs (a host
// function it called calling back into it), and never again once a call into it trapped,
// since its memory may be left half-updated.
struct EntryState {
  bool busy = false;
  bool poisoned = false;
};

class LiftedFunc : public Func {
 public:
  LiftedFunc(std::shared_ptr<const ast::FuncSig> s, abi::Options options, core::Extern callee,
             std::optional<core::Extern> post_return, std::shared_ptr<EntryState> entry,
             std::shared_ptr<TrapRecord> trap)
      : options_(options),
        callee_(callee),
        post_return_(post_return),
        entry_(std::move(entry)),
        trap_(std::move(trap)) {
    sig = std::move(s);
  }

  std::vector<Value> invoke(std::span<const Value> args) override {
    if (entry_->poisoned) {
      throw abi::Trap{"cannot enter the component instance: an earlier call into it trapped"};
    }
    if (entry_->busy) {
      throw abi::Trap{"the component instance cannot be entered again while it is running"};
    }
    // Arguments that do not fit are the caller's fault and leave the instance as it was.
    abi::check_values(sig->params, args);
    // Raised only after the checks above. If Leave already existed when a re-entry is refused, its
    // destructor would clear the flag of the call still running.
    entry_->busy = true;
    struct Leave {
      EntryState& entry;
      ~Leave() { entry.busy = false; }
    } leave{*entry_};
    try {
      // Lowering, the call, lifting and post-return all run where the guest code runs.
      std::vector<Value> values;
      options_.store->run([&] { values = run(args); });
      return values;
    } catch (const abi::Trap& trap) {
      // This covers a trap at any stage of run, lifting and post-return included, and shuts out
      // each function that shares entry_.
      entry_->poisoned = true;
      // Only the first text is kept. When a nested instance traps and so makes its caller trap
      // too, the record still shows the inner trap, where the trouble began.
      if (!trap_->message) trap_->message = trap.message;
      throw;
    }
  }

 private:
  // Results are lifted before post-return runs, because post-return may free the guest memory they
  // point into. Lowering can itself run guest code, as it gets its space from the guest's realloc.
  std::vector<Value> run(std::span<const Value> args) {
    auto flat = abi::lower_values(options_, abi::max_flat_params, sig->params, args);
    std::vector<core::Val> results;
    std::string error;
    if (!options_.store->call(callee_, flat, &results, &error)) throw abi::Trap{error};
    auto values = abi::lift_values(options_, abi::max_flat_results, sig->results, results);
    if (post_return_) {
      std::vector<core::Val> none;
      // Post-return receives the same core results the callee gave and returns nothing, which the
      // lift definition has checked.
      if (!options_.store->call(*post_return_, results, &none, &error)) throw abi::Trap{error};
    }
    return values;
  }

 private:
  abi::Options options_;
  core::Extern callee_;
  std::optional<core::Extern> post_return_;
  std::shared_ptr<EntryState> entry_;
  std::shared_ptr<TrapRecord> trap_;
};

// Filled from an instantiated module or from a list of inline exports, and shared as const from
// then on.
struct CoreInstance {
  std::unordered_map<std::string, core::Extern> exports;  // the first item of each name

  void add(const std::string& name, core::Extern item) { exports.emplace(name, item); }
  std::optional<core::Extern> find(const std::string& name) const {
    auto it = exports.find(name);
    if (it == exports.end()) return std::nullopt;
    return it->second;
  }
};

// Gives nullopt for a sort that has no place in core_space; both callers turn that into a failure.
std::optional<core::ExternKind> extern_kind(ast::Sort sort) {
  switch (sort) {
    case ast::Sort::core_func:
      return core::ExternKind::func;
    case ast::Sort::core_table:
      return core::ExternKind::table;
    case ast::Sort::core_memory:
      return core::ExternKind::memory;
    case ast::Sort::core_global:
      return core::ExternKind::global;
    case ast::Sort::core_tag:
      return core::ExternKind::tag;
    default:
      return std::nullopt;
  }
}

std::string describe(const ast::FuncSig& sig) {
  return "func" + to_string(sig.params) + " -> " + to_string(sig.results);
}

// Replays one component's definitions in a store.
class Instantiator {
 public:
  // A new EntryState for each Instantiator gives every component instance its own busy and
  // poisoned flags, while the trap record comes from the caller. The imports are kept by reference
  // and must outlive run.
  Instantiator(core::Store& store, const std::map<std::string, Item, std::less<>>& imports,
               std::shared_ptr<TrapRecord> trap)
      : store_(store),
        imports_(imports),
        entry_(std::make_shared<EntryState>()),
        trap_(std::move(trap)) {}

  std::shared_ptr<const InstanceExports> run(const ast::Component& component) {
    auto exports = std::make_shared<InstanceExports>();
    // The order matters: a definition can refer only to entries that earlier ones have pushed, and
    // a forward reference fails in at.
    for (const auto& def : component.defs) {
      // The type of the definition picks the apply overload; only the one for ExportDef writes to
      // exports.
      std::visit([&](const auto& d) { this->apply(d, *exports); }, def);
    }
    return exports;
  }

 private:
  // Turns a bad index into a failure: with two core modules, index 2 gives "core module 2 is not
  // available". The reference points into the vector, so it holds only until the next push to that
  // space.
  template <typename T>
  static const T& at(const std::vector<T>& space, uint32_t index, const char* what) {
    if (index >= space.size())
      fail(std::string(what) + " " + std::to_string(index) + " is not available");
    return space[index];
  }

  std::vector<core::Extern>& core_space(core::ExternKind kind) {
    switch (kind) {
      case core::ExternKind::func:
        return core_funcs_;
      case core::ExternKind::table:
        return core_tables_;
      case core::ExternKind::memory:
        return core_memories_;
      case core::ExternKind::global:
        return core_globals_;
      case core::ExternKind::tag:
        return core_tags_;
    }
    return core_funcs_;
  }

  void apply(const ast::CoreModuleDef& d, InstanceExports&) {
    if (!d.module) fail("core module was not compiled");
    core_modules_.push_back(d.module);
  }

  void apply(const ast::CoreInstantiateDef& d, InstanceExports&) {
    const auto& module = at(core_modules_, d.module, "core module");
    if (!module) fail("core module " + std::to_string(d.module) + " is not available");
    std::vector<core::Extern> imports;
    // Collected in the order the module declares its imports, since the store receives them as a
    // plain list without names.
    for (const auto& want : module->imports()) {
      const CoreInstance* from = nullptr;
      for (const auto& [name, index] : d.args) {
        // The loop does not stop at a match, so of two arguments with the same name the last one
        // counts.
        if (name == want.module) from = at(core_instances_, index, "core instance").get();
      }
      if (!from)
        fail("core module import \"" + want.module + "\" \"" + want.name + "\" is not supplied");
      auto item = from->find(want.name);
      if (!item)
        fail("core module import \"" + want.module + "\" \"" + want.name + "\" is not supplied");
      // Only the kind is compared here; the store may still refuse the imports, and its text then
      // becomes the failure.
      if (item->kind != want.kind) {
        fail("core module import \"" + want.module + "\" \"" + want.name + "\" must be a " +
             core::extern_kind_name(want.kind) + ", not a " + core::extern_kind_name(item->kind));
      }
      imports.push_back(*item);
    }
    std::vector<core::Extern> exports;
    std::string error;
    if (!store_.instantiate(*module, imports, &exports, &error)) fail(error);
    auto instance = std::make_shared<CoreInstance>();
    // exports[i] is the item named by module->exports()[i], so both lists have to agree in order
    // and length.
    for (size_t i = 0; i < exports.size(); ++i) {
      instance->add(module->exports()[i].name, exports[i]);
    }
    core_instances_.push_back(std::move(instance));
  }

  // Runs no guest code: it only gives names to core items that exist already, so that a later core
  // instantiation can take them as one argument.
  void apply(const ast::CoreInlineExportsDef& d, InstanceExports&) {
    auto instance = std::make_shared<CoreInstance>();
    for (const auto& e : d.exports) {
      auto kind = extern_kind(e.item.sort);
      if (!kind)
        fail(std::string("a core instance cannot export a ") + ast::sort_name(e.item.sort));
      instance->add(e.name, at(core_space(*kind), e.item.index, ast::sort_name(e.item.sort)));
    }
    core_instances_.push_back(std::move(instance));
  }

  void apply(const ast::ComponentDef& d, InstanceExports&) { components_.push_back(d.component); }

  Item item_of(const ast::SortIdx& idx) {
    Item item;
    item.sort = idx.sort;
    switch (idx.sort) {
      case ast::Sort::func:
        item.func = at(funcs_, idx.index, "function");
        break;
      case ast::Sort::instance:
        item.instance = at(instances_, idx.index, "instance");
        break;
      case ast::Sort::component:
        item.component = at(components_, idx.index, "component");
        break;
      case ast::Sort::core_module:
        item.module = at(core_modules_, idx.index, "core module");
        break;
      // Types have no index space here, so the item carries its sort and nothing else.
      case ast::Sort::type:
        break;
      default:
        fail(std::string("cannot pass a ") + ast::sort_name(idx.sort));
    }
    return item;
  }

  // Gives the item the next index in the space of its sort. Definitions refer to items by
  // position, so a push left out or made twice would shift every later index of that sort.
  void push(const Item& item) {
    switch (item.sort) {
      case ast::Sort::func:
        funcs_.push_back(item.func);
        break;
      case ast::Sort::instance:
        instances_.push_back(item.instance);
        break;
      case ast::Sort::component:
        components_.push_back(item.component);
        break;
      case ast::Sort::core_module:
        core_modules_.push_back(item.module);
        break;
      default:
        break;
    }
  }

  void apply(const ast::InstantiateDef& d, InstanceExports&) {
    const auto& component = at(components_, d.component, "component");
    if (!component) fail("component " + std::to_string(d.component) + " is not available");
    std::map<std::string, Item, std::less<>> args;
    // Assignment lets the last of two equal names win, unlike exports, where the first one does.
    for (const auto& arg : d.args) args[arg.name] = item_of(arg.item);
    // The inner Instantiator refers to args only while it runs, so a local map is enough. It works
    // in the same store and reports to the same trap record, but starts with empty index spaces.
    instances_.push_back(instantiate(store_, *component, args, trap_));
  }

  void apply(const ast::InlineExportsDef& d, InstanceExports&) {
    auto instance = std::make_shared<InstanceExports>();
    for (const auto& e : d.exports) instance->add(e.name, item_of(e.item));
    instances_.push_back(std::move(instance));
  }

  void apply(const ast::AliasExportDef& d, InstanceExports&) {
    const auto& instance = at(instances_, d.instance, "instance");
    const Item* item = instance->find(d.name);
    if (!item || item->sort != d.sort) {
      fail("instance " + std::to_string(d.instance) + " has no " + ast::sort_name(d.sort) +
           " export '" + d.name + "'");
    }
    push(*item);
  }

  void apply(const ast::AliasCoreExportDef& d, InstanceExports&) {
    const auto& instance = at(core_instances_, d.instance, "core instance");
    auto kind = extern_kind(d.sort);
    auto item = instance->find(d.name);
    // kind and item are tested before they are dereferenced, so the order of these conditions must
    // stay.
    if (!kind || !item || item->kind != *kind) {
      fail("core instance " + std::to_string(d.instance) + " has no " + ast::sort_name(d.sort) +
           " export \"" + d.name + "\"");
    }
    core_space(*kind).push_back(*item);
  }

  // The definition carries the module or component itself, so no enclosing Instantiator has to be
  // consulted.
  void apply(const ast::AliasOuterDef& d, InstanceExports&) {
    Item item;
    item.sort = d.sort;
    item.module = d.module;
    item.component = d.component;
    if (!d.module && !d.component)
      fail("outer aliases of imported modules or components are not supported");
    push(item);
  }

  // Resolves the option indices once, when the function is defined, so that calls use the handles
  // directly. The store is held as a plain pointer and must outlive every call made with these
  // options.
  abi::Options options(const ast::CanonOptions& o) {
    abi::Options out;
    out.store = &store_;
    out.encoding = o.encoding;
    if (o.memory) {
      out.memory = at(core_memories_, *o.memory, "core memory");
      if (!store_.is_memory32(*out.memory)) fail("64-bit memories are not supported");
    }
    if (o.realloc) {
      out.realloc = at(core_funcs_, *o.realloc, "core function");
      // The canonical ABI's realloc takes the old address, old size, alignment and new size and
      // returns the new address; all are i32 because memories are 32-bit.
      core::FuncType want{
          {core::ValType::i32, core::ValType::i32, core::ValType::i32, core::ValType::i32},
          {core::ValType::i32}};
      if (*store_.func_type(*out.realloc) != want) {
        fail("realloc has type " + core::to_string(*store_.func_type(*out.realloc)) +
             ", expected " + core::to_string(want));
      }
    }
    return out;
  }

  void apply(const ast::CanonLiftDef& d, InstanceExports&) {
    const auto& sig = *d.sig;
    core::Extern callee = at(core_funcs_, d.core_func, "core function");
    core::FuncType want = abi::lifted_core_type(sig);
    const core::FuncType& have = *store_.func_type(callee);
    // The match must be exact, because LiftedFunc::run later passes and reads core values without
    // looking at the core type again.
    if (have != want) {
      fail("a core function of type " + core::to_string(have) + " cannot be lifted to " +
           describe(sig) + ", which needs " + core::to_string(want));
    }
    abi::Options opts = options(d.options);
    bool params_in_memory = abi::flatten(sig.params).size() > abi::max_flat_params;
    bool results_in_memory = abi::flatten(sig.results).size() > abi::max_flat_results;
    // Arguments travel into the guest, so strings, lists or a parameter list too long to pass flat
    // need space that only the guest's realloc can provide.
    if ((abi::needs_memory(sig.params) || params_in_memory) && !opts.realloc) {
      fail("lifting " + describe(sig) + " needs a realloc option");
    }
    // Results travel out: the guest has already placed them, so lifting needs the memory to read
    // from but no realloc.
    if ((abi::needs_memory(sig.results) || results_in_memory) && !opts.memory) {
      fail("lifting " + describe(sig) + " needs a memory option");
    }
    std::optional<core::Extern> post_return;
    if (d.options.post_return) {
      post_return = at(core_funcs_, *d.options.post_return, "core function");
      // Post-return takes exactly what the callee returned. A string result flattens to two core
      // values, above the one the canonical ABI returns flat, so the callee returns one i32
      // address and post-return must be of type (i32) -> ().
      core::FuncType post_want{want.results, {}};
      if (*store_.func_type(*post_return) != post_want) {
        fail("post-return function has type " + core::to_string(*store_.func_type(*post_return)) +
             ", expected " + core::to_string(post_want));
      }
    }
    // Passing the shared entry_ is what makes a trap in this function close the others of the same
    // component instance.
    funcs_.push_back(std::make_shared<LiftedFunc>(d.sig, opts, callee, post_return, entry_, trap_));
  }

  // Wraps a component function as a core function that guest code can import. Here the options
  // belong to the calling guest, whose memory holds the arguments and receives the results.
  void apply(const ast::CanonLowerDef& d, InstanceExports&) {
    std::shared_ptr<Func> func = at(funcs_, d.func, "function");
    const auto& sig = *func->sig;
    abi::Options opts = options(d.options);
    bool params_in_memory = abi::flatten(sig.params).size() > abi::max_flat_params;
    bool results_in_memory = abi::flatten(sig.results).size() > abi::max_flat_results;
    if ((abi::needs_memory(sig.params) || params_in_memory || results_in_memory) && !opts.memory) {
      fail("lowering " + describe(sig) + " needs a memory option");
    }
    // Results that merely overflow the flat limit need no realloc, since the caller passes the
    // address to write them to. Strings and lists inside them still need fresh space.
    if (abi::needs_memory(sig.results) && !opts.realloc) {
      fail("lowering " + describe(sig) + " needs a realloc option");
    }
    core::FuncType type = abi::lowered_core_type(sig);
    // Counts the core parameters that carry arguments; the result address, if there is one,
    // follows them. For (u32, u32) -> string the core parameters are three i32: param_count is 2
    // and params[2] is the address.
    size_t param_count = params_in_memory ? 1 : abi::flatten(sig.params).size();
    // The callback outlives this apply, so it captures copies. Holding func keeps the signature
    // alive as well, which is why it is read through func and not through the local sig.
    auto callback = [func, opts, param_count, results_in_memory](
                        const std::vector<core::Val>& params, std::vector<core::Val>& results,
                        std::string* error) {
      // A trap is handed to the store as false and a text, not as an exception.
      try {
        auto args = abi::lift_values(opts, abi::max_flat_params, func->sig->params,
                                     std::span<const core::Val>(params).first(param_count));
        auto values = func->invoke(args);
        // A host function's values have had only their number checked, so their types are verified
        // before anything is written to guest memory.
        abi::check_values(func->sig->results, values);
        if (results_in_memory) {
          abi::lower_values(opts, abi::max_flat_results, func->sig->results, values,
                            params[param_count].i32);
        } else {
          auto flat = abi::lower_values(opts, abi::max_flat_results, func->sig->results, values);
          for (size_t i = 0; i < flat.size() && i < results.size(); ++i) results[i] = flat[i];
        }
        return true;
      } catch (const abi::Trap& trap) {
        *error = trap.message;
        return false;
      }
    };
    core_funcs_.push_back(store_.host_func(std::move(type), std::move(callback)));
  }

  void apply(const ast::CanonUnsupportedDef& d, InstanceExports&) {
    fail("the canonical built-in " + d.what + " is not supported");
  }

  void apply(const ast::ImportDef& d, InstanceExports&) {
    // resolve_imports leaves types out of its map, so they must be passed over before the lookup.
    if (d.sort == ast::Sort::type) return;
    // For the outermost component the map comes from the linker; for a nested one it holds the
    // arguments of its InstantiateDef, which can be of another sort than the import asks for.
    auto it = imports_.find(d.name);
    if (it == imports_.end()) fail("import '" + d.name + "' is not supplied");
    if (it->second.sort != d.sort) {
      fail("import '" + d.name + "' must be a " + ast::sort_name(d.sort) + ", not a " +
           ast::sort_name(it->second.sort));
    }
    push(it->second);
  }

  void apply(const ast::ExportDef& d, InstanceExports& exports) {
    if (d.item.sort == ast::Sort::type) return;
    Item item = item_of(d.item);
    exports.add(d.name, item);
    // An export is also a new entry: with three functions defined, exporting function 0 makes it
    // function 3 too, and later definitions may use either number.
    push(item);
  }

  // Has no effect at run time, but std::visit needs an overload for every kind of definition.
  void apply(const ast::StaticDef&, InstanceExports&) {}

 public:
  static std::shared_ptr<const InstanceExports> instantiate(
      core::Store& store, const ast::Component& component,
      const std::map<std::string, Item, std::less<>>& imports, std::shared_ptr<TrapRecord> trap) {
    // Tested before any definition is applied, so none of this component's start functions has run
    // when it is refused.
    if (!component.unsupported.empty()) fail(component.unsupported);
    Instantiator inner(store, imports, std::move(trap));
    return inner.run(component);
  }

 private:
  core::Store& store_;
  const std::map<std::string, Item, std::less<>>& imports_;
  std::shared_ptr<EntryState> entry_;
  std::shared_ptr<TrapRecord> trap_;
  // The index spaces: an entry's position is its index. Entries are only appended, so an index
  // stays valid for the whole run.
  std::vector<core::Extern> core_funcs_, core_tables_, core_memories_, core_globals_, core_tags_;
  std::vector<std::shared_ptr<const core::Module>> core_modules_;
  std::vector<std::shared_ptr<const CoreInstance>> core_instances_;
  std::vector<std::shared_ptr<Func>> funcs_;
  std::vector<std::shared_ptr<const ast::Component>> components_;
  std::vector<std::shared_ptr<const InstanceExports>> instances_;
};

// Finds the host's definition of one imported function; an empty interface name stands for a
// function the component imports on its own.
std::shared_ptr<Func> host_func(const Linker& linker, const std::string& interface_name,
                                const ast::NamedDesc& import) {
  const auto& sig = import.desc.func;
  const HostDefinition* def = linker.find(interface_name, import.name);
  std::string what = interface_name.empty()
                         ? "function '" + import.name + "'"
                         : "function '" + import.name + "' of '" + interface_name + "'";
  if (!def) fail("the component imports " + what + ", which the host does not define");
  // Parameter and result types must be equal, with no conversion between similar ones. Parameter
  // names are not compared.
  if (def->params != sig->params || def->results != sig->results) {
    fail("the component imports " + what + " as " + describe(*sig) +
         " but the host defines it as func" + to_string(def->params) + " -> " +
         to_string(def->results));
  }
  // The component's own signature is used, so the parameter names are those of the import.
  return std::make_shared<HostFunc>(sig, def->function);
}

// Runs before the first definition is applied, so a missing or mismatched host function is
// reported before guest code has run.
std::map<std::string, Item, std::less<>> resolve_imports(const ast::Component& component,
                                                         const Linker& linker) {
  std::map<std::string, Item, std::less<>> out;
  for (const auto& import : component.imports.items) {
    Item item;
    item.sort = import.sort;
    switch (import.sort) {
      case ast::Sort::func:
        item.func = host_func(linker, "", import);
        break;
      case ast::Sort::instance: {
        // Any member that is not a type sets this. An interface of types alone needs nothing from
        // the host and becomes an empty instance.
        bool has_functions = false;
        for (const auto& member : import.desc.exports->items)
          has_functions |= member.sort != ast::Sort::type;
        if (has_functions && !linker.has_interface(import.name)) {
          fail("the component imports the interface '" + import.name +
               "', which the host does not define");
        }
        auto exports = std::make_shared<InstanceExports>();
        for (const auto& member : import.desc.exports->items) {
          if (member.sort == ast::Sort::type) continue;
          if (member.sort != ast::Sort::func) {
            fail("the interface '" + import.name + "' exports a " + ast::sort_name(member.sort) +
                 " '" + member.name + "', which the host cannot supply");
          }
          Item f;
          f.sort = ast::Sort::func;
          f.func = host_func(linker, import.name, member);
          exports->add(member.name, std::move(f));
        }
        item.instance = std::move(exports);
        break;
      }
      case ast::Sort::type:
        // Skips the emplace below as well, which fits ImportDef passing over types.
        continue;
      default:
        fail(std::string("imports of a ") + ast::sort_name(import.sort) + " are not supported");
    }
    out.emplace(import.name, std::move(item));
  }
  return out;
}

}  // namespace

// The spans point into the signature that func_ keeps alive, so they must not outlive the Func.
std::span<const std::string> Function::param_names() const { return func_->sig->param_names; }
std::span<const Type> Function::param_types() const { return func_->sig->params; }
std::span<const Type> Function::result_types() const { return func_->sig->results; }

std::expected<std::vector<Value>, Error> Function::call(std::span<const Value> args) const {
  try {
    // The refusals for a busy or poisoned instance are traps too and reach the caller as an Error
    // in the same way.
    return func_->invoke(args);
  } catch (const abi::Trap& trap) {
    return std::unexpected(Error{trap.message});
  }
}

std::optional<Function> ExportedInterface::function(std::string_view name) const {
  const Item* item = exports_->find(name);
  if (!item || item->sort != ast::Sort::func) return std::nullopt;
  // The Function shares ownership of the Func, but not of the store that guest code runs in; that
  // stays with the Instance.
  return Function(std::string(name), item->func);
}

std::vector<std::string> ExportedInterface::function_names() const {
  std::vector<std::string> out;
  // Walks items instead of the index, so names come in export order and a repeated name is listed
  // each time.
  for (const auto& [name, item] : exports_->items) {
    if (item.sort == ast::Sort::func) out.push_back(name);
  }
  return out;
}

Instance::Instance(std::unique_ptr<detail::InstanceState> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, where InstanceState is incomplete and unique_ptr could not
// destroy it.
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;
Instance::~Instance() = default;

std::expected<Instance, Error> Instance::instantiate(const Component& component,
                                                     const Linker& linker) {
  // Kept on the heap, so moving the Instance does not move the store that lifted functions point
  // to.
  auto state = std::make_unique<detail::InstanceState>();
  state->store = core::Store::create(component.core_runtime());
  std::optional<Error> error;
  // Where the store's guest code runs, in one hand-over.
  state->store->run([&] {
    // Both kinds of failure are caught inside the callback and carried out through error, so
    // neither has to cross the store's run as an exception.
    try {
      if (!component.ast().unsupported.empty()) fail(component.ast().unsupported);
      auto imports = resolve_imports(component.ast(), linker);
      state->exports =
          Instantiator::instantiate(*state->store, component.ast(), imports, state->trap);
    } catch (const InstantiateError& e) {
      error = Error{e.message};
    } catch (const abi::Trap& trap) {
      error = Error{trap.message};
    }
  });
  // Returning here destroys state, and with it the store and whatever was built before the
  // failure.
  if (error) return std::unexpected(std::move(*error));
  return Instance(std::move(state));
}

const std::optional<std::string>& Instance::trap() const { return state_->trap->message; }

std::optional<ExportedInterface> Instance::exported_interface(std::string_view name) const {
  // An Instance is only made after instantiation succeeded, so exports is set and needs no null
  // check.
  const Item* item = state_->exports->find(name);
  if (!item || item->sort != ast::Sort::instance) return std::nullopt;
  return ExportedInterface(item->instance);
}

std::optional<Function> Instance::exported_function(std::string_view name) const {
  const Item* item = state_->exports->find(name);
  if (!item || item->sort != ast::Sort::func) return std::nullopt;
  return Function(std::string(name), item->func);
}

}  // namespace corvane::native::wasm
