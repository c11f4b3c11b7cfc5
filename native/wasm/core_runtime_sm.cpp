// The compiling core runtime: SpiderMonkey's WebAssembly compilers behind core_runtime.h.
//
// A SpiderMonkey context belongs to the thread that made it. So the engine keeps one root
// thread (the process's first context: it compiles modules, and the other contexts share its
// runtime), and every store has an owner thread with a child context holding its instances.
// Work on a store is handed to its owner thread and the caller waits; host callbacks run on
// the owner thread too, so a host function calling back into the guest needs no hand-over.
#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/BigInt.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Realm.h>
#include <js/Stack.h>
#include <js/WasmModule.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "native/wasm/core_backend.h"

namespace corvane::native::wasm::core {

namespace {

// Every thread that runs guest code gets this much stack; the engine refuses deeper guest
// recursion ("too much recursion") well before it, leaving the rest to host callbacks.
constexpr size_t thread_stack_bytes = 16u << 20;
constexpr size_t guest_stack_quota = 8u << 20;
// Each store's context collects garbage within this; a store's memories are outside it.
constexpr uint32_t context_heap_bytes = 512u << 20;
// The compiling context collects its garbage after this many modules (see `compile`).
constexpr unsigned collect_after_modules = 64;
// How long a thread handing work over, and an owner thread done with it, wait awake.
constexpr std::chrono::microseconds spin_time{50};

const JSClass global_class = {"global",      JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                               nullptr,       nullptr,              nullptr};

// Counts the threads that hold a context, so that the engine ends after all of them.
struct ThreadCount {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  void add() {
    std::lock_guard lock(mutex);
    ++running;
  }
  void remove() {
    {
      std::lock_guard lock(mutex);
      --running;
    }
    changed.notify_all();
  }
  void wait_for_none() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == 0; });
  }
};

ThreadCount& owner_threads() {
  static ThreadCount* const count = new ThreadCount;  // outlives every static that may use it
  return *count;
}

// A thread that runs the work handed to it, one task at a time, in the order handed. It
// starts at once and sets itself up in the background; it ends on its own once asked to, so
// neither starting nor ending makes anyone wait.
class Worker : public std::enable_shared_from_this<Worker> {
 public:
  // Runs `setup` on the new thread first and `teardown` last (only after a successful setup).
  static std::shared_ptr<Worker> start(std::function<bool()> setup,
                                       std::function<void()> teardown, ThreadCount* count) {
    std::shared_ptr<Worker> worker(new Worker(std::move(setup), std::move(teardown), count));
    auto* self = new std::shared_ptr<Worker>(worker);  // the thread's own reference
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, thread_stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (count) count->add();
    pthread_t thread;
    if (pthread_create(&thread, &attr, &Worker::main, self) != 0) {
      delete self;
      if (count) count->remove();
      std::lock_guard lock(worker->mutex_);
      worker->ready_ = true;
      worker->finished_ = true;
    }
    pthread_attr_destroy(&attr);
    return worker;
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Waits for the setup; whether it succeeded.
  bool ok() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_; });
    return set_up_;
  }
  bool on_thread() const { return std::this_thread::get_id() == id_; }

  // Runs `work` on the thread and waits for it; rethrows what it throws.
  void run(const std::function<void()>& work) {
    if (on_thread()) {
      work();
      return;
    }
    Task task{&work, nullptr, {false}};
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return ready_; });
      if (!set_up_ || stopping_) throw std::runtime_error("the WebAssembly engine has stopped");
      queue_.push_back(&task);
      queued_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
    // Most tasks take microseconds: waiting briefly awake saves waking up again.
    if (!spin_until([&] { return task.done.load(std::memory_order_acquire); })) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return task.done.load(std::memory_order_acquire); });
    }
    if (task.error) std::rethrow_exception(task.error);
  }

  // Asks the thread to end once what was handed already has run; returns at once.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
  }
  // Waits for the thread to have run its teardown.
  void wait_for_end() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
  }

 private:
  Worker(std::function<bool()> setup, std::function<void()> teardown, ThreadCount* count)
      : setup_(std::move(setup)), teardown_(std::move(teardown)), count_(count) {}

  struct Task {
    const std::function<void()>* work;
    std::exception_ptr error;
    std::atomic<bool> done;
  };

  // Whether `ready` came true within a short spin.
  template <typename F>
  static bool spin_until(F&& ready) {
    auto until = std::chrono::steady_clock::now() + spin_time;
    do {
      for (int i = 0; i < 64; ++i) {
        if (ready()) return true;
        __builtin_ia32_pause();
      }
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  static void* main(void* arg) {
    std::unique_ptr<std::shared_ptr<Worker>> self(static_cast<std::shared_ptr<Worker>*>(arg));
    ThreadCount* count = (*self)->count_;
    (*self)->loop();
    self.reset();  // the last reference may be this one
    if (count) count->remove();
    return nullptr;
  }

  void loop() {
    pthread_setname_np(pthread_self(), "corvane-wasm");
    id_ = std::this_thread::get_id();
    bool set_up = setup_();
    {
      std::lock_guard lock(mutex_);
      set_up_ = set_up;
      ready_ = true;
      if (!set_up) finished_ = true;
    }
    changed_.notify_all();
    if (!set_up) return;
    for (;;) {
      Task* task = nullptr;
      // The next task often follows at once (the next call of a search).
      spin_until([&] { return queued_.load(std::memory_order_acquire); });
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        task = queue_.front();
        queue_.pop_front();
        queued_.store(!queue_.empty(), std::memory_order_release);
      }
      try {
        (*task->work)();
      } catch (...) {
        task->error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        task->done.store(true, std::memory_order_release);
      }
      changed_.notify_all();
    }
    teardown_();
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  std::function<bool()> setup_;
  std::function<void()> teardown_;
  ThreadCount* count_;
  std::thread::id id_;
  std::mutex mutex_;
  std::condition_variable wake_, changed_;
  std::deque<Task*> queue_;
  std::atomic<bool> queued_{false};
  bool ready_ = false, set_up_ = false, stopping_ = false, finished_ = false;
};

// A context with its global, entered for the context's whole life.
struct Context {
  JSContext* cx = nullptr;
  JS::PersistentRootedObject* global = nullptr;
  JS::Realm* previous = nullptr;

  bool open(JSRuntime* parent) {
    cx = JS_NewContext(context_heap_bytes, parent);
    if (!cx) return false;
    JS_SetNativeStackQuota(cx, guest_stack_quota);
    if (!JS::InitSelfHostedCode(cx)) return false;
    JS::RealmOptions options;
    JS::RootedObject made(cx, JS_NewGlobalObject(cx, &global_class, nullptr,
                                                 JS::FireOnNewGlobalHook, options));
    if (!made) return false;
    global = new JS::PersistentRootedObject(cx, made);
    previous = JS::EnterRealm(cx, made);
    return JS::InitRealmStandardClasses(cx);
  }
  void close() {
    if (!cx) return;
    if (global) {
      JS::LeaveRealm(cx, previous);
      delete global;
      global = nullptr;
    }
    JS_DestroyContext(cx);
    cx = nullptr;
  }
};

// The pending exception's text, or what stopped the call without one.
std::string take_exception(JSContext* cx) {
  JS::RootedValue exception(cx);
  if (!JS_GetPendingException(cx, &exception)) return "the guest's call was stopped";
  JS_ClearPendingException(cx);
  JS::RootedString text(cx, JS::ToString(cx, exception));
  if (!text) {
    JS_ClearPendingException(cx);
    return "the guest's call failed";
  }
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
  if (!utf8) return "the guest's call failed";
  // A trap's text as the interpreter gives it ("unreachable executed").
  std::string out = utf8.get();
  constexpr std::string_view trap_prefix = "RuntimeError: ";
  if (out.starts_with(trap_prefix)) out.erase(0, trap_prefix.size());
  return out;
}

bool constructor(JSContext* cx, const char* name, JS::MutableHandleValue out) {
  JS::RootedValue wasm(cx);
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  if (!JS_GetProperty(cx, global, "WebAssembly", &wasm) || !wasm.isObject()) return false;
  JS::RootedObject ns(cx, &wasm.toObject());
  return JS_GetProperty(cx, ns, name, out);
}

// ---- The sections the JavaScript API does not expose: function types of imports and exports.

struct Parsed {
  std::vector<ImportDesc> imports;
  std::vector<std::optional<FuncType>> import_types;  // per import: functions only
  std::vector<ExportDesc> exports;
  std::vector<std::optional<FuncType>> export_types;  // per export: functions only
};

class SectionReader {
 public:
  SectionReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  bool at_end() const { return p_ >= end_; }
  uint8_t byte() {
    if (p_ >= end_) throw std::runtime_error("truncated module");
    return *p_++;
  }
  uint32_t u32() {
    uint32_t out = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = byte();
      out |= uint32_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return out;
    }
    throw std::runtime_error("bad integer");
  }
  std::string name() {
    uint32_t n = u32();
    if (size_t(end_ - p_) < n) throw std::runtime_error("truncated name");
    std::string out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return out;
  }
  void skip(size_t n) {
    if (size_t(end_ - p_) < n) throw std::runtime_error("truncated section");
    p_ += n;
  }
  void limits() {
    uint8_t flags = byte();
    u32();
    if (flags & 1) u32();
  }
  const uint8_t* here() const { return p_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

ValType val_type(uint8_t code) {
  switch (code) {
    case 0x7f:
      return ValType::i32;
    case 0x7e:
      return ValType::i64;
    case 0x7d:
      return ValType::f32;
    case 0x7c:
      return ValType::f64;
    case 0x7b:
      return ValType::v128;
    case 0x70:
      return ValType::funcref;
    case 0x6f:
      return ValType::externref;
    default:
      throw std::runtime_error("unknown value type");
  }
}

ExternKind extern_kind(uint8_t code) {
  switch (code) {
    case 0:
      return ExternKind::func;
    case 1:
      return ExternKind::table;
    case 2:
      return ExternKind::memory;
    case 3:
      return ExternKind::global;
    case 4:
      return ExternKind::tag;
    default:
      throw std::runtime_error("unknown kind");
  }
}

// The module was validated by the engine first, so this reads without checking what it
// already checked.
Parsed parse_sections(const uint8_t* bytes, size_t size) {
  Parsed out;
  SectionReader r(bytes + 8, bytes + size);
  std::vector<FuncType> types;
  std::vector<uint32_t> func_types;  // the function index space: imports first
  std::vector<std::pair<ExternKind, uint32_t>> export_items;
  while (!r.at_end()) {
    uint8_t id = r.byte();
    uint32_t length = r.u32();
    SectionReader s(r.here(), r.here() + length);
    r.skip(length);
    switch (id) {
      case 1:  // types
        for (uint32_t n = s.u32(); n > 0; --n) {
          if (s.byte() != 0x60) throw std::runtime_error("unknown type form");
          FuncType type;
          for (uint32_t k = s.u32(); k > 0; --k) type.params.push_back(val_type(s.byte()));
          for (uint32_t k = s.u32(); k > 0; --k) type.results.push_back(val_type(s.byte()));
          types.push_back(std::move(type));
        }
        break;
      case 2:  // imports
        for (uint32_t n = s.u32(); n > 0; --n) {
          ImportDesc import;
          import.module = s.name();
          import.name = s.name();
          import.kind = extern_kind(s.byte());
          std::optional<FuncType> type;
          switch (import.kind) {
            case ExternKind::func: {
              uint32_t index = s.u32();
              if (index >= types.size()) throw std::runtime_error("bad type index");
              type = types[index];
              func_types.push_back(index);
              break;
            }
            case ExternKind::table:
              s.byte();
              s.limits();
              break;
            case ExternKind::memory:
              s.limits();
              break;
            case ExternKind::global:
              s.byte();
              s.byte();
              break;
            case ExternKind::tag:
              s.byte();
              s.u32();
              break;
          }
          out.imports.push_back(std::move(import));
          out.import_types.push_back(std::move(type));
        }
        break;
      case 3:  // functions
        for (uint32_t n = s.u32(); n > 0; --n) func_types.push_back(s.u32());
        break;
      case 7:  // exports
        for (uint32_t n = s.u32(); n > 0; --n) {
          ExportDesc e;
          e.name = s.name();
          e.kind = extern_kind(s.byte());
          export_items.emplace_back(e.kind, s.u32());
          out.exports.push_back(std::move(e));
        }
        break;
      default:
        break;
    }
  }
  for (const auto& [kind, index] : export_items) {
    std::optional<FuncType> type;
    if (kind == ExternKind::func) {
      if (index >= func_types.size() || func_types[index] >= types.size()) {
        throw std::runtime_error("bad function index");
      }
      type = types[func_types[index]];
    }
    out.export_types.push_back(std::move(type));
  }
  return out;
}

// ---- The process-wide engine.

class CompiledStore;

struct Owner;

struct Engine {
  std::shared_ptr<Worker> root;
  Context root_context;
  std::atomic<bool> stopped{false};
  std::mutex stores_mutex;
  std::set<CompiledStore*> stores;  // alive and not yet shut down
  // An owner thread with its context ready for the next store (making one takes a few
  // milliseconds, so it is made in the background after the previous one was taken).
  std::shared_ptr<Owner> spare;
  unsigned compiled_since_collection = 0;  // on the root thread only
};

Engine& engine() {
  static Engine* const instance = new Engine;  // outlives every static that may use it
  return *instance;
}

class CompiledModule : public Module {
 public:
  CompiledModule(RefPtr<JS::WasmModule> module, Parsed parsed)
      : Module(CoreRuntime::compiler, std::move(parsed.imports), std::move(parsed.exports)),
        module(std::move(module)),
        import_types(std::move(parsed.import_types)),
        export_types(std::move(parsed.export_types)) {}
  ~CompiledModule() override {
    // After the engine has ended, its code cannot be freed any more: leave it to the exit.
    if (engine().stopped) (void)module.forget().take();
  }
  RefPtr<JS::WasmModule> module;
  std::vector<std::optional<FuncType>> import_types;
  std::vector<std::optional<FuncType>> export_types;
};

bool start(std::string* error) {
  Engine& e = engine();
  std::string failure;
  e.root = Worker::start(
      [&] {
        if (!JS_Init()) {
          failure = "the engine did not start";
          return false;
        }
        if (!e.root_context.open(nullptr)) {
          failure = "the engine's first context did not start";
          e.root_context.close();
          JS_ShutDown();
          return false;
        }
        return true;
      },
      [&e] {
        e.root_context.close();
        JS_ShutDown();
      },
      nullptr);
  if (!e.root->ok()) {
    *error = failure.empty() ? std::string("the engine's thread did not start") : failure;
    e.root.reset();
    e.stopped = true;
    return false;
  }
  return true;
}

std::shared_ptr<const Module> compile(const uint8_t* bytes, size_t size, std::string* error) {
  Engine& e = engine();
  if (e.stopped) {
    *error = "the WebAssembly engine has stopped";
    return nullptr;
  }
  std::shared_ptr<const Module> out;
  try {
  e.root->run([&] {
    JSContext* cx = e.root_context.cx;
    // The module objects earlier compiles left behind each hold their machine code until they
    // are collected, and a context that runs no script seldom collects by itself: after some
    // thousands of modules the process had no room left for code and every compile failed
    // "out of memory".
    if (++e.compiled_since_collection > collect_after_modules) {
      e.compiled_since_collection = 0;
      JS_GC(cx);
    }
    void* copy = malloc(size ? size : 1);
    if (!copy) {
      *error = "out of memory";
      return;
    }
    std::memcpy(copy, bytes, size);
    JS::RootedObject buffer(cx, JS::NewArrayBufferWithContents(cx, size, copy));
    if (!buffer) {
      free(copy);
      *error = take_exception(cx);
      return;
    }
    // Every module compiles with the baseline compiler alone. On a small module the optimizing
    // compiler takes ten times longer than its calls ever save; on a large one (a JavaScript
    // engine of 12 MB) its background pass costs seconds of CPU and several hundred MiB at its
    // peak, more than a whole plug-in's worth, for calls about 1.3x faster (bench/README.md).
    JS::ContextOptionsRef(cx).setWasmBaseline(true).setWasmIon(false);
    JS::RootedValue ctor(cx);
    JS::RootedValueArray<1> args(cx);
    args[0].setObject(*buffer);
    JS::RootedObject module(cx);
    const auto construct = [&] {
      return constructor(cx, "Module", &ctor) && JS::Construct(cx, ctor, args, &module);
    };
    if (!construct()) {
      *error = take_exception(cx);
      // The code of modules dropped since the last collection still holds the engine's code
      // memory until their objects are collected here.
      if (*error != "out of memory") return;
      JS_GC(cx);
      if (!construct()) {
        *error = take_exception(cx);
        return;
      }
      error->clear();
    }
    try {
      auto parsed = parse_sections(bytes, size);
      out = std::make_shared<CompiledModule>(JS::GetWasmModule(module), std::move(parsed));
    } catch (const std::exception& failure) {
      *error = failure.what();
    }
  });
  } catch (const std::runtime_error& stopped) {
    *error = stopped.what();
    return nullptr;
  }
  // The compilers leave much freed memory behind with the allocator.
  if (size > (1u << 20)) malloc_trim(0);
  return out;
}

// ---- Stores.

class StoreState;

// The native side of a host function: what the guest calls.
struct HostEntry {
  StoreState* state;
  FuncType type;
  HostCallback callback;
};

struct Item {
  ExternKind kind;
  JS::PersistentRootedObject object;
  FuncType type;  // functions only
  // A memory's bytes as last fetched, while no guest code has run since.
  uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t fetched_at = ~uint64_t(0);
  Item(JSContext* cx, ExternKind kind, JSObject* object, FuncType type)
      : kind(kind), object(cx, object), type(std::move(type)) {}
};

bool host_trampoline(JSContext* cx, unsigned argc, JS::Value* vp);

class StoreState {
 public:
  Context context;
  std::vector<std::unique_ptr<Item>> items;
  std::vector<std::unique_ptr<HostEntry>> hosts;
  // Counts the times guest code may have run (a memory may have grown since).
  uint64_t epoch = 0;
  // The text a failing host function gave, which its guest call ends with.
  std::optional<std::string> host_error;

  void close() {
    items.clear();
    hosts.clear();
    context.close();
  }

  Extern add(ExternKind kind, JSObject* object, FuncType type) {
    items.push_back(std::make_unique<Item>(context.cx, kind, object, std::move(type)));
    return Extern{kind, static_cast<uint32_t>(items.size() - 1)};
  }

  std::string failure() {
    std::string text = take_exception(context.cx);
    if (host_error) {
      text = std::move(*host_error);
      host_error.reset();
    }
    return text;
  }

  bool to_js(const Val& v, JS::MutableHandleValue out) {
    switch (v.type) {
      case ValType::i32:
        out.setInt32(static_cast<int32_t>(v.i32));
        return true;
      case ValType::i64: {
        JS::BigInt* big = JS::NumberToBigInt(context.cx, static_cast<int64_t>(v.i64));
        if (!big) return false;
        out.setBigInt(big);
        return true;
      }
      case ValType::f32:
        out.set(JS::CanonicalizedDoubleValue(static_cast<double>(v.f32)));
        return true;
      case ValType::f64:
        out.set(JS::CanonicalizedDoubleValue(v.f64));
        return true;
      default:
        out.setNull();
        return true;
    }
  }

  bool from_js(JS::HandleValue v, ValType type, Val* out) {
    JSContext* cx = context.cx;
    out->type = type;
    switch (type) {
      case ValType::i32: {
        int32_t x;
        if (v.isInt32()) {
          x = v.toInt32();
        } else if (!JS::ToInt32(cx, v, &x)) {
          return false;
        }
        out->i32 = static_cast<uint32_t>(x);
        return true;
      }
      case ValType::i64: {
        if (!v.isBigInt()) {
          JS_ReportErrorASCII(cx, "an i64 value is not a BigInt");
          return false;
        }
        out->i64 = JS::ToBigUint64(v.toBigInt());
        return true;
      }
      case ValType::f32:
      case ValType::f64: {
        double d;
        if (v.isNumber()) {
          d = v.toNumber();
        } else if (!JS::ToNumber(cx, v, &d)) {
          return false;
        }
        if (type == ValType::f32) {
          out->f32 = static_cast<float>(d);
        } else {
          out->f64 = d;
        }
        return true;
      }
      default:
        out->i64 = 0;
        return true;
    }
  }

  bool results_from_js(JS::HandleValue value, const std::vector<ValType>& types,
                       std::vector<Val>* out) {
    out->assign(types.size(), Val());
    if (types.empty()) return true;
    if (types.size() == 1) return from_js(value, types[0], &(*out)[0]);
    JSContext* cx = context.cx;
    if (!value.isObject()) {
      JS_ReportErrorASCII(cx, "several results are not an array");
      return false;
    }
    JS::RootedObject array(cx, &value.toObject());
    JS::RootedValue element(cx);
    for (size_t i = 0; i < types.size(); ++i) {
      if (!JS_GetElement(cx, array, static_cast<uint32_t>(i), &element) ||
          !from_js(element, types[i], &(*out)[i])) {
        return false;
      }
    }
    return true;
  }

  bool instantiate(const CompiledModule& module, const std::vector<Extern>& imports,
                   std::vector<Extern>* exports, std::string* error) {
    JSContext* cx = context.cx;
    const auto& wanted = module.imports();
    if (imports.size() != wanted.size()) {
      *error = "module needs " + std::to_string(wanted.size()) + " imports but " +
               std::to_string(imports.size()) + " were given";
      return false;
    }
    JS::RootedObject import_object(cx, JS_NewPlainObject(cx));
    if (!import_object) return *error = failure(), false;
    JS::RootedValue namespace_value(cx);
    JS::RootedObject ns(cx);
    for (size_t i = 0; i < imports.size(); ++i) {
      const auto& want = wanted[i];
      if (imports[i].index >= items.size()) {
        *error = "invalid import";
        return false;
      }
      const Item& item = *items[imports[i].index];
      if (imports[i].kind != want.kind || item.kind != want.kind) {
        *error = "import \"" + want.module + "\" \"" + want.name + "\" must be a " +
                 extern_kind_name(want.kind) + ", not a " + extern_kind_name(imports[i].kind);
        return false;
      }
      if (want.kind == ExternKind::func && module.import_types[i] &&
          *module.import_types[i] != item.type) {
        *error = "import \"" + want.module + "\" \"" + want.name + "\" has type " +
                 to_string(*module.import_types[i]) + " but a function of type " +
                 to_string(item.type) + " was given";
        return false;
      }
      bool found = false;
      if (!JS_HasProperty(cx, import_object, want.module.c_str(), &found)) {
        return *error = failure(), false;
      }
      if (!found) {
        ns = JS_NewPlainObject(cx);
        if (!ns || !JS_DefineProperty(cx, import_object, want.module.c_str(), ns,
                                      JSPROP_ENUMERATE)) {
          return *error = failure(), false;
        }
      } else {
        if (!JS_GetProperty(cx, import_object, want.module.c_str(), &namespace_value)) {
          return *error = failure(), false;
        }
        ns = &namespace_value.toObject();
      }
      JS::RootedObject value(cx, item.object);
      if (!JS_DefineProperty(cx, ns, want.name.c_str(), value, JSPROP_ENUMERATE)) {
        return *error = failure(), false;
      }
    }
    JS::RootedObject module_object(cx, module.module->createObject(cx));
    if (!module_object) return *error = failure(), false;
    JS::RootedValue ctor(cx);
    JS::RootedValueArray<2> args(cx);
    args[0].setObject(*module_object);
    args[1].setObject(*import_object);
    JS::RootedObject instance(cx);
    ++epoch;
    bool made = constructor(cx, "Instance", &ctor) && JS::Construct(cx, ctor, args, &instance);
    ++epoch;
    if (!made) return *error = failure(), false;
    JS::RootedValue exports_value(cx);
    if (!JS_GetProperty(cx, instance, "exports", &exports_value) || !exports_value.isObject()) {
      return *error = failure(), false;
    }
    JS::RootedObject exports_object(cx, &exports_value.toObject());
    JS::RootedValue value(cx);
    exports->clear();
    for (size_t i = 0; i < module.exports().size(); ++i) {
      const auto& e = module.exports()[i];
      if (!JS_GetProperty(cx, exports_object, e.name.c_str(), &value) || !value.isObject()) {
        *error = "the instance lacks its export \"" + e.name + "\"";
        return false;
      }
      exports->push_back(add(e.kind, &value.toObject(), module.export_types[i].value_or(FuncType{})));
    }
    return true;
  }

  Extern host_func(FuncType type, HostCallback callback) {
    JSContext* cx = context.cx;
    hosts.push_back(std::make_unique<HostEntry>(HostEntry{this, type, std::move(callback)}));
    JSFunction* fn = js::NewFunctionWithReserved(cx, host_trampoline,
                                                 static_cast<unsigned>(type.params.size()), 0,
                                                 "host");
    if (!fn) {
      JS_ClearPendingException(cx);
      return Extern{ExternKind::func, static_cast<uint32_t>(~0u)};
    }
    JSObject* object = JS_GetFunctionObject(fn);
    js::SetFunctionNativeReserved(object, 0, JS::PrivateValue(hosts.back().get()));
    return add(ExternKind::func, object, std::move(type));
  }

  bool call(Extern func, const std::vector<Val>& args, std::vector<Val>* out,
            std::string* error) {
    JSContext* cx = context.cx;
    if (func.kind != ExternKind::func || func.index >= items.size()) {
      *error = "not a function";
      return false;
    }
    const Item& item = *items[func.index];
    const FuncType& type = item.type;
    if (args.size() != type.params.size()) {
      *error = "function " + to_string(type) + " called with " + std::to_string(args.size()) +
               " arguments";
      return false;
    }
    JS::RootedVector<JS::Value> argv(cx);
    if (!argv.resize(args.size())) {
      *error = "out of memory";
      return false;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i].type != type.params[i]) {
        *error = "argument " + std::to_string(i + 1) + " of " + to_string(type) + " is a " +
                 val_type_name(args[i].type);
        return false;
      }
      if (!to_js(args[i], argv[i])) return *error = failure(), false;
    }
    JS::RootedValue fn(cx, JS::ObjectValue(*item.object));
    JS::RootedValue result(cx);
    ++epoch;
    bool ok = JS::Call(cx, JS::UndefinedHandleValue, fn, JS::HandleValueArray(argv), &result);
    ++epoch;
    if (!ok || !results_from_js(result, type.results, out)) {
      *error = failure();
      return false;
    }
    return true;
  }

  uint8_t* memory(Extern memory, size_t* size) {
    *size = 0;
    if (memory.kind != ExternKind::memory || memory.index >= items.size()) return nullptr;
    Item& item = *items[memory.index];
    if (item.fetched_at != epoch) {
      JSContext* cx = context.cx;
      JS::RootedObject object(cx, item.object);
      JS::RootedValue buffer(cx);
      if (!JS_GetProperty(cx, object, "buffer", &buffer) || !buffer.isObject()) {
        JS_ClearPendingException(cx);
        return nullptr;
      }
      JSObject* array = &buffer.toObject();
      bool shared = false;
      JS::AutoCheckCannotGC nogc;
      item.size = JS::GetArrayBufferByteLength(array);
      item.data = JS::GetArrayBufferData(array, &shared, nogc);
      item.fetched_at = epoch;
    }
    *size = item.size;
    return item.data;
  }
};

bool host_trampoline(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* entry = static_cast<HostEntry*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
  StoreState& state = *entry->state;
  ++state.epoch;  // the guest ran up to here
  const FuncType& type = entry->type;
  std::vector<Val> params(type.params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    if (!state.from_js(args.get(i), type.params[i], &params[i])) return false;
  }
  std::vector<Val> results(type.results.size());
  for (size_t i = 0; i < results.size(); ++i) results[i].type = type.results[i];
  std::string error;
  bool ok = false;
  try {
    ok = entry->callback(params, results, &error);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "the host function failed";
  }
  if (!ok) {
    state.host_error = error;
    JS_ReportErrorUTF8(cx, "%s", error.c_str());
    return false;
  }
  if (results.empty()) {
    args.rval().setUndefined();
    return true;
  }
  for (size_t i = 0; i < results.size(); ++i) results[i].type = type.results[i];
  if (results.size() == 1) return state.to_js(results[0], args.rval());
  JS::RootedValueVector values(cx);
  JS::RootedValue v(cx);
  for (const auto& r : results) {
    if (!state.to_js(r, &v) || !values.append(v)) return false;
  }
  JSObject* array = JS::NewArrayObject(cx, values);
  if (!array) return false;
  args.rval().setObject(*array);
  return true;
}

// A store's thread and what lives on it.
struct Owner {
  StoreState state;
  std::shared_ptr<Worker> worker;
};

std::shared_ptr<Owner> make_owner() {
  auto owner = std::make_shared<Owner>();
  JSRuntime* parent = JS_GetRuntime(engine().root_context.cx);
  Owner* raw = owner.get();
  // The thread holds the owner until its teardown has run.
  owner->worker = Worker::start([raw, parent] { return raw->state.context.open(parent); },
                                [owner] {
                                  owner->state.close();
                                  owner->worker.reset();
                                },
                                &owner_threads());
  return owner;
}

std::shared_ptr<Owner> take_owner() {
  Engine& e = engine();
  std::lock_guard lock(e.stores_mutex);
  std::shared_ptr<Owner> taken = std::move(e.spare);
  if (!taken) taken = make_owner();
  e.spare = make_owner();
  return taken;
}

class CompiledStore : public Store {
 public:
  CompiledStore() : Store(CoreRuntime::compiler) {
    Engine& e = engine();
    if (e.stopped) return;
    owner_ = take_owner();
    worker_ = owner_->worker;
    std::lock_guard lock(e.stores_mutex);
    if (e.stopped) return;
    alive_ = true;
    e.stores.insert(this);
  }
  ~CompiledStore() override {
    Engine& e = engine();
    {
      std::lock_guard lock(e.stores_mutex);
      e.stores.erase(this);
    }
    // The owner thread closes the context and ends by itself.
    if (worker_) worker_->stop();
  }

  // Ends the owner thread at the engine's end; the store refuses all work after it.
  void shut_down() {
    alive_ = false;
    if (worker_) worker_->stop();
  }

  bool instantiate(const Module& module, const std::vector<Extern>& imports,
                   std::vector<Extern>* exports, std::string* error) override {
    if (module.runtime() != CoreRuntime::compiler) {
      *error = "the module was compiled for another runtime";
      return false;
    }
    bool ok = false;
    if (!on_owner(error, [&] {
          ok = state().instantiate(static_cast<const CompiledModule&>(module), imports, exports,
                                   error);
        })) {
      return false;
    }
    return ok;
  }

  Extern host_func(FuncType type, HostCallback callback) override {
    Extern out{ExternKind::func, ~0u};
    std::string error;
    on_owner(&error, [&] { out = state().host_func(std::move(type), std::move(callback)); });
    return out;
  }

  const FuncType* func_type(Extern func) const override {
    if (!owner_) return nullptr;
    const auto& items = owner_->state.items;
    if (func.kind != ExternKind::func || func.index >= items.size()) return nullptr;
    return &items[func.index]->type;
  }

  bool call(Extern func, const std::vector<Val>& args, std::vector<Val>* results,
            std::string* error) override {
    bool ok = false;
    if (!on_owner(error, [&] { ok = state().call(func, args, results, error); })) return false;
    return ok;
  }

  uint8_t* memory(Extern memory, size_t* size) override {
    uint8_t* out = nullptr;
    *size = 0;
    std::string error;
    on_owner(&error, [&] { out = state().memory(memory, size); });
    return out;
  }

  bool is_memory32(Extern memory) const override {
    // The engine has no 64-bit memories.
    return owner_ && memory.kind == ExternKind::memory &&
           memory.index < owner_->state.items.size();
  }

  void run(const std::function<void()>& work) override {
    if (!alive_ || worker_->on_thread()) {
      work();  // when stopped, every core operation inside refuses with the reason
      return;
    }
    try {
      worker_->run(work);
    } catch (const std::runtime_error&) {
      if (alive_) throw;
      work();  // the engine stopped meanwhile: refused inside
    }
  }

 private:
  StoreState& state() { return owner_->state; }

  template <typename F>
  bool on_owner(std::string* error, F&& work) {
    if (!alive_) {
      *error = "the WebAssembly engine has stopped";
      return false;
    }
    if (worker_->on_thread()) {
      work();
      return true;
    }
    try {
      worker_->run(std::function<void()>(std::forward<F>(work)));
    } catch (const std::runtime_error& e) {
      *error = e.what();
      return false;
    }
    return true;
  }

  std::shared_ptr<Owner> owner_;
  std::shared_ptr<Worker> worker_;
  std::atomic<bool> alive_{false};
};

std::unique_ptr<Store> new_store() { return std::make_unique<CompiledStore>(); }

void stop() {
  Engine& e = engine();
  if (e.stopped.exchange(true)) return;
  {
    std::lock_guard lock(e.stores_mutex);
    for (CompiledStore* store : e.stores) store->shut_down();
    e.stores.clear();
    if (e.spare) e.spare->worker->stop();
    e.spare.reset();
  }
  // Every child context goes before the first one, and that before the engine ends.
  owner_threads().wait_for_none();
  if (e.root) {
    e.root->stop();
    e.root->wait_for_end();
  }
}

}  // namespace

}  // namespace corvane::native::wasm::core

extern "C" __attribute__((visibility("default"))) const corvane::native::wasm::core::CompilerBackend*
corvane_wasm_compiler() {
  using namespace corvane::native::wasm::core;
  static const CompilerBackend backend{start, compile, new_store, stop};
  return &backend;
}
