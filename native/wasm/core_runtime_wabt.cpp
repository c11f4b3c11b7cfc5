/*
 * Compiles and runs core WebAssembly modules with the wabt interpreter, behind the backend's
 * Module and Store interfaces. Compilation parses the bytes into a wabt module description and
 * keeps it beside import and export lists in the backend's own types. A store then instantiates
 * that description, resolving imports to objects it already holds and handing each export back as
 * a kind plus an index into its item table. Calls convert values on the way in and out, and host
 * functions do the same in the opposite direction. Host callbacks record the running guest thread
 * in the store's shared state, so a call made from inside one continues on that thread.
 */
#include <optional>
#include <utility>

#include "native/wasm/core_backend.h"
#include "wabt/binary-reader.h"
#include "wabt/error-formatter.h"
#include "wabt/interp/binary-reader-interp.h"
#include "wabt/interp/interp.h"

namespace corvane::native::wasm::core {

namespace interp = wabt::interp;

namespace {

// Yields nullopt for a wabt type that has no ValType counterpart, leaving the fallback to the
// caller.
std::optional<ValType> val_type_of(wabt::Type type) {
  switch (type) {
    case wabt::Type::I32:
      return ValType::i32;
    case wabt::Type::I64:
      return ValType::i64;
    case wabt::Type::F32:
      return ValType::f32;
    case wabt::Type::F64:
      return ValType::f64;
    case wabt::Type::V128:
      return ValType::v128;
    case wabt::Type::FuncRef:
      return ValType::funcref;
    case wabt::Type::ExternRef:
      return ValType::externref;
    default:
      return std::nullopt;
  }
}

wabt::Type to_wabt(ValType type) {
  switch (type) {
    case ValType::i32:
      return wabt::Type::I32;
    case ValType::i64:
      return wabt::Type::I64;
    case ValType::f32:
      return wabt::Type::F32;
    case ValType::f64:
      return wabt::Type::F64;
    case ValType::v128:
      return wabt::Type::V128;
    case ValType::funcref:
      return wabt::Type::FuncRef;
    case ValType::externref:
      return wabt::Type::ExternRef;
  }
  // Reached only when the value is none of the listed enumerators, since each case returns. With
  // no default label, the compiler can warn here when ValType gains a member.
  return wabt::Type::I32;
}

// A type without a counterpart becomes externref instead of being dropped, so positions and counts
// stay true to the wabt signature: (i32, unknown) turns into (i32, externref), still two
// parameters. The argument count check in call() relies on that.
FuncType from_wabt(const interp::FuncType& type) {
  FuncType out;
  for (auto t : type.params) out.params.push_back(val_type_of(t).value_or(ValType::externref));
  for (auto t : type.results) out.results.push_back(val_type_of(t).value_or(ValType::externref));
  return out;
}

ExternKind kind_of(wabt::ExternalKind kind) {
  switch (kind) {
    case wabt::ExternalKind::Func:
      return ExternKind::func;
    case wabt::ExternalKind::Table:
      return ExternKind::table;
    case wabt::ExternalKind::Memory:
      return ExternKind::memory;
    case wabt::ExternalKind::Global:
      return ExternKind::global;
    case wabt::ExternalKind::Tag:
      return ExternKind::tag;
  }
  return ExternKind::func;
}

// v.type selects which payload field is read, so the tag must be right before this is called. Only
// the four numeric types carry a payload across; any other type is passed as a null reference.
interp::Value to_wabt(const Val& v) {
  switch (v.type) {
    case ValType::i32:
      return interp::Value::Make(v.i32);
    case ValType::i64:
      return interp::Value::Make(v.i64);
    case ValType::f32:
      return interp::Value::Make(v.f32);
    case ValType::f64:
      return interp::Value::Make(v.f64);
    default:
      return interp::Value::Make(interp::Ref::Null);
  }
}

// A wabt value carries no usable tag of its own, so the caller supplies the type from the function
// signature. For a non-numeric type the result holds just the type tag.
Val from_wabt(const interp::Value& v, ValType type) {
  switch (type) {
    case ValType::i32:
      return Val::make_i32(v.Get<uint32_t>());
    case ValType::i64:
      return Val::make_i64(v.Get<uint64_t>());
    case ValType::f32:
      return Val::make_f32(v.Get<float>());
    case ValType::f64:
      return Val::make_f64(v.Get<double>());
    default: {
      Val out;
      out.type = type;
      return out;
    }
  }
}

}  // namespace

namespace {

// Keeps the parsed description next to the converted lists held by the base class. The interpreter
// tag given to Module is what instantiate() checks before it casts back to this class.
class InterpretedModule : public Module {
 public:
  InterpretedModule(interp::ModuleDesc desc, std::vector<ImportDesc> imports,
                    std::vector<ExportDesc> exports)
      : Module(CoreRuntime::interpreter, std::move(imports), std::move(exports)),
        desc(std::move(desc)) {}
  interp::ModuleDesc desc;
};

}  // namespace

// Returns null and fills *error on failure; on success *error is left untouched. The bytes are
// parsed once here, and instances are later made from the stored description.
std::shared_ptr<const Module> compile_interpreted(const uint8_t* bytes, size_t size,
                                                  std::string* error) {
  struct {
    interp::ModuleDesc desc;
  } parsed;
  auto* impl = &parsed;
  wabt::Features features;  // the interpreter's defaults: multi-value, bulk memory, ...
  wabt::ReadBinaryOptions options(features, nullptr, /*read_debug_names=*/false,
                                  /*stop_on_first_error=*/true,
                                  /*fail_on_custom_section_error=*/false);
  wabt::Errors errors;
  if (wabt::Failed(wabt::interp::ReadBinaryInterp("core module", bytes, size, options, &errors,
                                                  &impl->desc))) {
    std::string message;
    // Joins the messages with a separator only between them, so "a" and "b" give "a; b".
    for (const auto& e : errors) {
      if (!message.empty()) message += "; ";
      message += e.message;
    }
    if (message.empty()) message = "invalid core module";
    *error = message;
    return nullptr;
  }
  // Both lists follow the order of the description, because instantiate() pairs imports and
  // exports by position. They must be filled before the description is moved into the module
  // below.
  std::vector<ImportDesc> imports;
  std::vector<ExportDesc> exports;
  for (const auto& import : impl->desc.imports) {
    imports.push_back({import.type.module, import.type.name, kind_of(import.type.type->kind)});
  }
  for (const auto& e : impl->desc.exports) {
    exports.push_back({e.type.name, kind_of(e.type.type->kind)});
  }
  return std::make_shared<InterpretedModule>(std::move(impl->desc), std::move(imports),
                                             std::move(exports));
}

namespace {

// Everything a store owns, kept on the heap so that host function wrappers can hold a plain
// pointer to it.
struct InterpreterState {
  // Must stay the first member: members are destroyed in reverse order, and the references and the
  // thread below need the store while they are being released.
  interp::Store store;
  struct Item {
    interp::Extern::Ptr ref;  // keeps the object alive
    // Same object as ref, held as a plain pointer for casting to Func or Memory; valid for as long
    // as ref is.
    interp::Extern* object = nullptr;
    FuncType func_type;  // functions only
  };
  // Only ever appended to, because an Extern handle is an index into this list. Removing or
  // reordering entries would make handles already given out name other objects.
  std::vector<Item> items;
  std::vector<interp::Instance::Ptr> instances;
  // Guest threads currently inside a host callback, innermost last.
  std::vector<interp::Thread*> threads;
  // The thread for calls from outside any guest, kept between calls (making one sets up its
  // stacks) and dropped after a trap, which leaves it unwound only partly.
  std::unique_ptr<interp::Thread> outer_thread;

  explicit InterpreterState(const wabt::Features& features) : store(features) {}

  // Registers an object and returns its handle: with three items present, the new one gets index
  // 3. The signature is converted once here, so later calls can check arguments without asking
  // wabt.
  Extern add(interp::Extern::Ptr ref, ExternKind kind) {
    Item item{std::move(ref), nullptr, {}};
    item.object = item.ref.get();
    if (kind == ExternKind::func) {
      item.func_type = from_wabt(item.ref.As<interp::Func>()->type());
    }
    items.push_back(std::move(item));
    return Extern{kind, static_cast<uint32_t>(items.size() - 1)};
  }
};

// The wabt-backed store. Its handles are indices into its own item list, so they mean something
// only to the store that issued them.
class InterpreterStore : public Store {
 public:
  InterpreterStore()
      : Store(CoreRuntime::interpreter), impl_(std::make_unique<Impl>(wabt::Features{})) {}
  bool instantiate(const Module& module, const std::vector<Extern>& imports,
                   std::vector<Extern>* exports, std::string* error) override;
  Extern host_func(FuncType type, HostCallback callback) override;
  const FuncType* func_type(Extern func) const override;
  bool call(Extern func, const std::vector<Val>& args, std::vector<Val>* results,
            std::string* error) override;
  uint8_t* memory(Extern memory, size_t* size) override;
  bool is_memory32(Extern memory) const override;

 private:
  using Impl = InterpreterState;
  std::unique_ptr<Impl> impl_;
};

bool InterpreterStore::instantiate(const Module& module, const std::vector<Extern>& imports,
                                   std::vector<Extern>* exports, std::string* error) {
  // This check makes the static_cast below valid, as only InterpretedModule carries the
  // interpreter tag in this code.
  if (module.runtime() != CoreRuntime::interpreter) {
    *error = "the module was compiled for another runtime";
    return false;
  }
  const auto& desc = static_cast<const InterpretedModule&>(module).desc;
  if (imports.size() != desc.imports.size()) {
    *error = "module needs " + std::to_string(desc.imports.size()) + " imports but " +
             std::to_string(imports.size()) + " were given";
    return false;
  }
  interp::RefVec refs;
  refs.reserve(imports.size());
  for (size_t i = 0; i < imports.size(); ++i) {
    const auto& want = module.imports()[i];
    // The index is checked before it is used further down. Comparing kinds here gives a message
    // with the import's names; finer matching, such as function signatures, is left to
    // Instantiate.
    if (imports[i].index >= impl_->items.size()) {
      *error = "invalid import";
      return false;
    }
    if (imports[i].kind != want.kind) {
      *error = "import \"" + want.module + "\" \"" + want.name + "\" must be a " +
               extern_kind_name(want.kind) + ", not a " + extern_kind_name(imports[i].kind);
      return false;
    }
    refs.push_back(impl_->items[imports[i].index].ref.ref());
  }
  auto wabt_module = interp::Module::New(impl_->store, desc);
  interp::Trap::Ptr trap;
  auto instance = interp::Instance::Instantiate(impl_->store, wabt_module.ref(), refs, &trap);
  if (!instance) {
    *error = trap ? trap->message() : std::string("instantiation failed");
    return false;
  }
  // Cleared only after instantiation has succeeded, so a failure leaves the caller's list as it
  // was.
  exports->clear();
  const auto& export_refs = instance->exports();
  // Export i of the instance corresponds to entry i of the module's list, which supplies the kind
  // for the handle.
  for (size_t i = 0; i < export_refs.size() && i < module.exports().size(); ++i) {
    exports->push_back(impl_->add(impl_->store.UnsafeGet<interp::Extern>(export_refs[i]),
                                  module.exports()[i].kind));
  }
  impl_->instances.push_back(std::move(instance));
  return true;
}

Extern InterpreterStore::host_func(FuncType type, HostCallback callback) {
  interp::FuncType wabt_type({}, {});
  for (auto t : type.params) wabt_type.params.push_back(to_wabt(t));
  for (auto t : type.results) wabt_type.results.push_back(to_wabt(t));
  // The wrapper is stored inside the wabt store, which this state owns, so it captures a raw
  // pointer; an owning one would form a cycle.
  InterpreterState* impl = impl_.get();
  auto wrapper = [impl, type, callback = std::move(callback)](
                     interp::Thread& thread, const interp::Values& params, interp::Values& results,
                     interp::Trap::Ptr* out_trap) -> wabt::Result {
    std::vector<Val> args;
    args.reserve(params.size());
    for (size_t i = 0; i < params.size() && i < type.params.size(); ++i) {
      args.push_back(from_wabt(params[i], type.params[i]));
    }
    // Results start out with their declared types, so the callback can see what is expected of it.
    std::vector<Val> outs(type.results.size());
    for (size_t i = 0; i < outs.size(); ++i) outs[i].type = type.results[i];
    // While the callback runs, call() finds this thread at the back of the list. The guard removes
    // it on every way out, including the error return and an exception.
    impl->threads.push_back(&thread);
    struct Pop {
      InterpreterState* impl;
      ~Pop() { impl->threads.pop_back(); }
    } pop{impl};
    std::string error;
    if (!callback(args, outs, &error)) {
      *out_trap = interp::Trap::New(thread.store(), error);
      return wabt::Result::Error;
    }
    results.resize(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      // The declared type is set again because the callback may have changed it, and to_wabt reads
      // the payload by tag. A result declared i64 is therefore always taken from the i64 field.
      outs[i].type = type.results[i];
      results[i] = to_wabt(outs[i]);
    }
    return wabt::Result::Ok;
  };
  auto func = interp::HostFunc::New(impl_->store, wabt_type, std::move(wrapper));
  return impl_->add(func, ExternKind::func);
}

const FuncType* InterpreterStore::func_type(Extern func) const {
  if (func.kind != ExternKind::func || func.index >= impl_->items.size()) return nullptr;
  return &impl_->items[func.index].func_type;
}

// Count and types are checked before the interpreter is entered, since to_wabt trusts each
// argument's own tag. *out is replaced only on success.
bool InterpreterStore::call(Extern func, const std::vector<Val>& args, std::vector<Val>* out,
                 std::string* error) {
  const FuncType* type = func_type(func);
  if (!type) {
    *error = "not a function";
    return false;
  }
  if (args.size() != type->params.size()) {
    *error = "function " + to_string(*type) + " called with " + std::to_string(args.size()) +
             " arguments";
    return false;
  }
  interp::Values params;
  params.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].type != type->params[i]) {
      *error = "argument " + std::to_string(i + 1) + " of " + to_string(*type) + " is a " +
               val_type_name(args[i].type);
      return false;
    }
    params.push_back(to_wabt(args[i]));
  }
  auto* callee = static_cast<interp::Func*>(impl_->items[func.index].object);
  interp::Values results;
  interp::Trap::Ptr trap;
  wabt::Result result;
  // An empty list means no guest is waiting on a host callback, so the kept thread is used.
  // Otherwise the call runs on the innermost waiting thread, stacking its frames above those of
  // the suspended guest: guest, callback, then this callee.
  if (impl_->threads.empty()) {
    if (!impl_->outer_thread) impl_->outer_thread = std::make_unique<interp::Thread>(impl_->store);
    result = callee->Call(*impl_->outer_thread, params, results, &trap);
    if (wabt::Failed(result)) impl_->outer_thread.reset();
  } else {
    result = callee->Call(*impl_->threads.back(), params, results, &trap);
  }
  if (wabt::Failed(result)) {
    *error = trap ? trap->message() : std::string("call failed");
    return false;
  }
  out->clear();
  for (size_t i = 0; i < type->results.size() && i < results.size(); ++i) {
    out->push_back(from_wabt(results[i], type->results[i]));
  }
  return true;
}

// Gives null and size 0 for a handle that is not a memory. The pointer and size describe the
// memory as it is now; growing it can move the data, so fetch both again after guest code has run.
uint8_t* InterpreterStore::memory(Extern memory, size_t* size) {
  *size = 0;
  if (memory.kind != ExternKind::memory || memory.index >= impl_->items.size()) return nullptr;
  auto* mem = static_cast<interp::Memory*>(impl_->items[memory.index].object);
  *size = static_cast<size_t>(mem->ByteSize());
  return mem->UnsafeData();
}

// False also covers a handle that is not a memory, so it does not by itself mean a 64-bit one.
bool InterpreterStore::is_memory32(Extern memory) const {
  if (memory.kind != ExternKind::memory || memory.index >= impl_->items.size()) return false;
  auto* mem = static_cast<interp::Memory*>(impl_->items[memory.index].object);
  return !mem->type().limits.is_64;
}

}  // namespace

// The store class is local to this file, so other code obtains one here and uses it through the
// Store interface.
std::unique_ptr<Store> new_interpreter_store() { return std::make_unique<InterpreterStore>(); }

}  // namespace corvane::native::wasm::core
