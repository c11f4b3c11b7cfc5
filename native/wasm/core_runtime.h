#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/wasm/engine.h"

// The core WebAssembly layer under the component runtime: compiling, instantiating and calling
// core modules, in the interpreter or compiled to machine code. The runtimes' own headers stay
// behind this one, and since the interpreter's implementation is C++17, so does this header.
namespace corvane::native::wasm::core {

using wasm::CoreRuntime;

enum class ValType : uint8_t { i32, i64, f32, f64, v128, funcref, externref };

const char* val_type_name(ValType type);

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;
  friend bool operator==(const FuncType& a, const FuncType& b) {
    return a.params == b.params && a.results == b.results;
  }
  friend bool operator!=(const FuncType& a, const FuncType& b) { return !(a == b); }
};

std::string to_string(const FuncType& type);

// A core value; references are not passed between the host and guests.
struct Val {
  ValType type = ValType::i32;
  union {
    uint32_t i32;
    uint64_t i64;
    float f32;
    double f64;
  };
  Val() : i64(0) {}
  static Val make_i32(uint32_t v) {
    Val out;
    out.type = ValType::i32;
    out.i32 = v;
    return out;
  }
  static Val make_i64(uint64_t v) {
    Val out;
    out.type = ValType::i64;
    out.i64 = v;
    return out;
  }
  static Val make_f32(float v) {
    Val out;
    out.type = ValType::f32;
    out.f32 = v;
    return out;
  }
  static Val make_f64(double v) {
    Val out;
    out.type = ValType::f64;
    out.f64 = v;
    return out;
  }
};

enum class ExternKind : uint8_t { func, table, memory, global, tag };

const char* extern_kind_name(ExternKind kind);

struct ImportDesc {
  std::string module;
  std::string name;
  ExternKind kind = ExternKind::func;
};

struct ExportDesc {
  std::string name;
  ExternKind kind = ExternKind::func;
};

// A validated core module, independent of any store and safe to share between threads. Both
// runtimes have multi-value, mutable globals, reference types, sign extension, bulk memory,
// saturating float-to-int conversions and SIMD on.
class Module {
 public:
  virtual ~Module() = default;
  // nullptr with `error` set when the bytes are not a valid module, or when the runtime cannot
  // take it (the compiler lacks a feature the interpreter has, for instance).
  static std::shared_ptr<const Module> compile(CoreRuntime runtime, const uint8_t* bytes,
                                               size_t size, std::string* error);
  // In the interpreter.
  static std::shared_ptr<const Module> compile(const uint8_t* bytes, size_t size,
                                               std::string* error) {
    return compile(CoreRuntime::interpreter, bytes, size, error);
  }

  CoreRuntime runtime() const { return runtime_; }
  const std::vector<ImportDesc>& imports() const { return imports_; }
  const std::vector<ExportDesc>& exports() const { return exports_; }

 protected:
  Module(CoreRuntime runtime, std::vector<ImportDesc> imports, std::vector<ExportDesc> exports)
      : runtime_(runtime), imports_(std::move(imports)), exports_(std::move(exports)) {}

 private:
  CoreRuntime runtime_;
  std::vector<ImportDesc> imports_;
  std::vector<ExportDesc> exports_;
};

// Whether the compiler can be used in this process (its library loads and starts). The first
// call loads it.
bool compiler_available();

// An item of a store: a function, table, memory, global or tag.
struct Extern {
  ExternKind kind = ExternKind::func;
  uint32_t index = 0;  // into the store's item list
};

// Fills the results of a host function (they come typed) and returns true, or sets a failure
// text that ends the guest's call and returns false.
using HostCallback = std::function<bool(const std::vector<Val>& params, std::vector<Val>& results,
                                        std::string* error)>;

// One store: every module instance, host function and memory of one component instance, all
// of one runtime. Used by one thread at a time, any thread.
class Store {
 public:
  // A store of `runtime`; instantiate only modules of the same runtime in it.
  static std::unique_ptr<Store> create(CoreRuntime runtime);
  virtual ~Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  CoreRuntime runtime() const { return runtime_; }

  // Instantiates a module with one item per import, in import order, and runs its start
  // function. Gives the instance's exports in the module's export order.
  virtual bool instantiate(const Module& module, const std::vector<Extern>& imports,
                           std::vector<Extern>* exports, std::string* error) = 0;

  virtual Extern host_func(FuncType type, HostCallback callback) = 0;

  // The type of a function item; nullptr for other items.
  virtual const FuncType* func_type(Extern func) const = 0;

  // Calls a function. Inside a host callback the call runs on the calling guest's thread, so a
  // host function can call back into the guest (to allocate, for instance).
  virtual bool call(Extern func, const std::vector<Val>& args, std::vector<Val>* results,
                    std::string* error) = 0;

  // The current bytes of a memory; valid until the guest runs again.
  virtual uint8_t* memory(Extern memory, size_t* size) = 0;
  // Whether a memory is 32-bit (the only kind the component layer handles).
  virtual bool is_memory32(Extern memory) const = 0;

  // Runs `work` where this store's guest code runs. The compiler's guest code is bound to one
  // thread per store: `work` is handed to it (at once when already there, as inside a host
  // callback) and the caller waits. Running a whole task there (a component-level
  // call with its lowering, realloc calls and lifting) takes one hand-over instead of one per
  // core call. An exception `work` throws comes out here. The interpreter runs it in place.
  virtual void run(const std::function<void()>& work) { work(); }

 protected:
  explicit Store(CoreRuntime runtime) : runtime_(runtime) {}

 private:
  CoreRuntime runtime_;
};

}  // namespace corvane::native::wasm::core
