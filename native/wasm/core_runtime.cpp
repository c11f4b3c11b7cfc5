/*
 * Sends module compilation and store creation to the interpreter linked in here or to the compiler
 * library opened with dlopen. The first request that needs the compiler loads and starts it, and
 * the outcome, good or bad, is kept for the rest of the process. Without a usable compiler the two
 * paths differ: compiling a module for it fails with an error, while creating a store falls back
 * to the interpreter.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "native/utils/log.h"
#include "native/wasm/core_backend.h"

namespace corvane::native::wasm::core {

namespace {

// Where the compiler module is: beside the object this code is linked into (the installed
// library, or a test program in the build tree), else in the build tree it was built in.
void* open_compiler_module(std::string* error) {
  std::string tried;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&open_compiler_module), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    // Keeps the slash, so "/opt/app/libhost.so" gives the directory "/opt/app/"; a path without
    // one leaves the bare file name, which dlopen looks up in its search path.
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
           compiler_module_name;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    // Read before the next dlopen, since dlerror reports only the latest failure.
    tried = dlerror();
  }
#ifdef CORVANE_WASM_COMPILER_BUILD_PATH
  if (void* handle = dlopen(CORVANE_WASM_COMPILER_BUILD_PATH, RTLD_NOW | RTLD_LOCAL)) {
    return handle;
  }
  tried += std::string(tried.empty() ? "" : "; ") + dlerror();
#endif
  *error = tried.empty() ? std::string("the compiler module is not installed") : tried;
  return nullptr;
}

struct Compiler {
  const CompilerBackend* backend = nullptr;
  std::string error;
};

void stop_compiler();

const Compiler& compiler() {
  // The language runs this initializer once, with concurrent first callers waiting for it, so a
  // failed load is not tried again.
  static const Compiler loaded = [] {
    Compiler out;
#ifdef CORVANE_WASM_NO_COMPILER
    out.error = "this build runs WebAssembly in the interpreter only";
#else
    void* handle = open_compiler_module(&out.error);
    if (!handle) return out;
    using Entry = const CompilerBackend* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, compiler_entry_point));
    if (!entry) {
      out.error = "the compiler module has no entry point";
      return out;
    }
    const CompilerBackend* backend = entry();
    // The backend is published only after a successful start; until then it stays null and the
    // error text tells why.
    if (!backend->start(&out.error)) return out;
    out.backend = backend;
    // The engine must end before the process does, after every static object that may still
    // hold a store (those made later are destroyed earlier).
    std::atexit(stop_compiler);
#endif
    return out;
  }();
  return loaded;
}

void stop_compiler() { compiler().backend->stop(); }

const CompilerBackend* compiler_backend() {
  const Compiler& c = compiler();
  if (!c.backend) {
    // Every later request takes this path too, but the warning appears once per process.
    static std::once_flag logged;
    std::call_once(logged, [&] {
      log::warning("WebAssembly", "the compiler cannot be used, plug-ins run in the interpreter: " +
                                      c.error);
    });
  }
  return c.backend;
}

}  // namespace

bool compiler_available() { return compiler().backend != nullptr; }

std::shared_ptr<const Module> Module::compile(CoreRuntime runtime, const uint8_t* bytes,
                                              size_t size, std::string* error) {
  if (runtime == CoreRuntime::compiler) {
    const CompilerBackend* backend = compiler_backend();
    if (!backend) {
      *error = "the compiler is not available: " + compiler().error;
      return nullptr;
    }
    return backend->compile(bytes, size, error);
  }
  return compile_interpreted(bytes, size, error);
}

std::unique_ptr<Store> Store::create(CoreRuntime runtime) {
  if (runtime == CoreRuntime::compiler) {
    if (const CompilerBackend* backend = compiler_backend()) return backend->new_store();
  }
  return new_interpreter_store();
}

}  // namespace corvane::native::wasm::core
