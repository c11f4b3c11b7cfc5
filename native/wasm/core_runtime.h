#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The core WebAssembly layer under the component runtime: compiling, instantiating and calling
// core modules in the interpreter. The interpreter's own headers stay behind this one, and
// since its implementation is C++17, so does this header.
namespace corvane::native::wasm::core {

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

// A validated core module, independent of any store and safe to share between threads. The
// interpreter's default features are on: multi-value, mutable globals, reference types, sign
// extension, bulk memory, saturating float-to-int conversions and SIMD.
class Module {
 public:
  ~Module();
  // nullptr with `error` set when the bytes are not a valid module.
  static std::shared_ptr<const Module> compile(const uint8_t* bytes, size_t size,
                                               std::string* error);

  const std::vector<ImportDesc>& imports() const;
  const std::vector<ExportDesc>& exports() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Module(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// An item of a store: a function, table, memory, global or tag.
struct Extern {
  ExternKind kind = ExternKind::func;
  uint32_t index = 0;  // into the store's item list
};

// Fills the results of a host function (they come typed) and returns true, or sets a failure
// text that ends the guest's call and returns false.
using HostCallback = std::function<bool(const std::vector<Val>& params, std::vector<Val>& results,
                                        std::string* error)>;

// One interpreter store: every module instance, host function and memory of one component
// instance. Used by one thread at a time.
class Store {
 public:
  Store();
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Instantiates a module with one item per import, in import order, and runs its start
  // function. Gives the instance's exports in the module's export order.
  bool instantiate(const Module& module, const std::vector<Extern>& imports,
                   std::vector<Extern>* exports, std::string* error);

  Extern host_func(FuncType type, HostCallback callback);

  // The type of a function item; nullptr for other items.
  const FuncType* func_type(Extern func) const;

  // Calls a function. Inside a host callback the call runs on the calling guest's thread, so a
  // host function can call back into the guest (to allocate, for instance).
  bool call(Extern func, const std::vector<Val>& args, std::vector<Val>* results,
            std::string* error);

  // The current bytes of a memory; valid until the guest runs again.
  uint8_t* memory(Extern memory, size_t* size);
  // Whether a memory is 32-bit (the only kind the component layer handles).
  bool is_memory32(Extern memory) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::native::wasm::core
