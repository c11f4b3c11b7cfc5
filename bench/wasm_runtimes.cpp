// The core runtimes under the component layer, side by side with Node.js, on the same
// components and the same calls: the C test content resolver and the one written in JavaScript
// (a JavaScript engine compiled to WebAssembly by the component tool chain's componentize,
// built into the build folder), decoded and instantiated, and searched with an answer of 10,
// 100 and 1,000 lines. Node.js runs the tool chain's JavaScript output of the same components
// (`jco transpile`) in a child process, bench/wasm_runtimes.mjs, which measures each call the
// same way. Every runtime must give as many items as the answer has lines. The host answers
// the request in the process: no network time is measured.
//
// Both compilers do part of their work on background threads, some of it after a module is
// usable (the optimized tier of a large module), so every figure counts all of a process's
// threads and waits until they have gone idle ("settled"). A row's time (manual time) is the
// wall time until the instance is usable, or of one call; `cpu_ms` the CPU time of all threads
// until then; `settled_cpu_ms` of a decode + instantiate the CPU time until the background work
// has ended. Every row is warmed up alike, by one untimed load or call, and searches start
// after the instance has settled. Start/compiler, run first, is the compiler's own start (its
// library, engine and first context), which no other row then pays.
//
// Node.js runs twice, in two processes: as it comes ("node": V8 compiles a WebAssembly function
// at its first call, so a module is usable before any of its code is compiled) and with
// `--no-wasm-lazy-compilation` ("node-eager": the whole module compiled with the baseline
// compiler before it is usable, as our compiler does). LoadFirstCall/* is a load and the first
// search of 10 lines after it, timed as one: the work a user waits for whichever way the code
// is compiled. Node.js's decode + instantiate rows also give what of it was compiling the core
// modules (`compile_ms`), the tool chain's JavaScript glue (`glue_ms`) and the core modules'
// instantiation inside it (`core_instantiate_ms`).
//
// PeakMemory/js/* loads the JavaScript plug-in and waits until the process has settled:
// `peak_added_MiB` is the process's peak resident memory over the whole load above its resident
// memory before it, `resident_added_MiB` what stays resident once settled.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/wasm/component.h"
#include "native/wasm/core_runtime.h"
#include "native/wasm/engine.h"
#include "native/wasm/instance.h"
#include "native/wasm/linker.h"

extern char** environ;

namespace wasm = corvane::native::wasm;
using wasm::Value;

namespace {

const std::string source_dir = CORVANE_SOURCE_DIR;

struct Runtime {
  const char* name;
  std::function<std::shared_ptr<const wasm::Engine>()> engine;
};

// Each of our benchmarks runs once per row. A component whose core modules the compiler cannot
// take runs in the interpreter on the compiler's row too.
const Runtime runtimes[] = {
    {"interpreter", [] { return std::make_shared<const wasm::Engine>(); }},
    {"compiler", [] { return std::make_shared<const wasm::Engine>(wasm::CoreRuntime::compiler); }},
};

struct Plugin {
  const char* name;
  std::string path;
};

const Plugin plugins[] = {
    {"c", source_dir + "/tests/fixtures/wasm/plugin-content-resolver.wasm"},
    {"js", CORVANE_JS_PLUGIN},
};

constexpr int line_counts[] = {10, 100, 1000};

// The answer bench/wasm_runtimes.mjs serves, line for line: tracks with two artists and a
// duration, every tenth line an album.
std::string answer_of(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 9) {
      text += "album:al" + n + " Album number " + n + "\n";
    } else {
      text += "t" + n + " Title number " + n + "\tArtist " + std::to_string(i % 7) + ",Guest " +
              std::to_string(i % 3) + "\t" + std::to_string(180000 + i) + "\n";
    }
  }
  return text;
}

std::optional<std::vector<uint8_t>> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The content-resolver world's host functions: every HTTP request answered with `served`, an
// empty storage.
wasm::Linker serving(const wasm::Component& component, const Value& served) {
  wasm::Linker linker;
  for (const auto& f : component.imported_functions()) {
    Value result = Value::u64(7);
    if (f.name == "http-request") {
      (void)linker.define(
          f.interface_name, f.name, f.params, f.results,
          [&served](std::span<const Value>) -> std::expected<std::vector<Value>, wasm::Error> {
            return std::vector<Value>{served};
          });
      continue;
    }
    if (f.name == "storage-get") result = Value::none();
    if (f.name == "storage-set") result = Value::bool_(true);
    (void)linker.define(
        f.interface_name, f.name, f.params, f.results,
        [result](std::span<const Value>) -> std::expected<std::vector<Value>, wasm::Error> {
          return std::vector<Value>{result};
        });
  }
  return linker;
}

Value http_answer(const std::string& body) {
  return Value::ok(
      Value::record({{"status", Value::u16(200)},
                     {"headers", Value::list({})},
                     {"body", Value::bytes(std::vector<uint8_t>(body.begin(), body.end()))}}));
}

uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(line.find(':') + 1));
  }
  return 0;
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits until the process's threads have gone idle: a window of 200 ms in which all of them
// together used less than 2% of a core (the caller sleeps meanwhile); at most a minute.
void settle() {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + minutes(1);
  double before = process_cpu_seconds();
  while (steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(200));
    const double now = process_cpu_seconds();
    if (now - before < 0.004) return;
    before = now;
  }
}

benchmark::Counter per_iteration_ms(double seconds) {
  return benchmark::Counter(seconds * 1000, benchmark::Counter::kAvgIterations);
}

// ---- our runtimes ---------------------------------------------------------------------------
struct Loaded {
  std::optional<wasm::Component> component;
  std::optional<wasm::Instance> instance;
  std::string error;
};

Loaded load(const wasm::Engine& engine, const std::vector<uint8_t>& bytes, const Value& served) {
  Loaded out;
  auto component = wasm::Component::from_bytes(engine, bytes);
  if (!component) {
    out.error = component.error().message;
    return out;
  }
  out.component.emplace(std::move(*component));
  auto instance = wasm::Instance::instantiate(*out.component, serving(*out.component, served));
  if (!instance) {
    out.error = instance.error().message;
    return out;
  }
  out.instance.emplace(std::move(*instance));
  return out;
}

void compiler_start(benchmark::State& state) {
  for (auto _ : state) {
    const uint64_t before = status_kib("VmRSS");
    const double cpu = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (!wasm::core::compiler_available())
      return state.SkipWithError("the compiler is not available");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["cpu_ms"] = per_iteration_ms(process_cpu_seconds() - cpu);
    state.counters["resident_added_MiB"] = static_cast<double>(status_kib("VmRSS") - before) / 1024;
  }
}

void our_peak_memory(benchmark::State& state, const Runtime& runtime, const Plugin& plugin) {
  auto bytes = read_bytes(plugin.path);
  if (!bytes) return state.SkipWithError((plugin.path + " is not built").c_str());
  const auto engine = runtime.engine();
  if (engine->core_runtime() == wasm::CoreRuntime::compiler) (void)wasm::core::compiler_available();
  const Value served = http_answer("");
  for (auto _ : state) {
    const uint64_t before = status_kib("VmRSS");
    // Restarts the peak from the present size (Linux).
    std::ofstream("/proc/self/clear_refs") << "5";
    auto loaded = load(*engine, *bytes, served);
    if (!loaded.instance) return state.SkipWithError(loaded.error.c_str());
    settle();
    const uint64_t peak = status_kib("VmHWM"), resident = status_kib("VmRSS");
    state.counters["peak_resident_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["resident_MiB"] = static_cast<double>(resident) / 1024;
    state.counters["peak_added_MiB"] = (static_cast<double>(peak) - before) / 1024;
    state.counters["resident_added_MiB"] = (static_cast<double>(resident) - before) / 1024;
  }
}

wasm::Function search_function(const wasm::Instance& instance) {
  return *instance.exported_interface("component:content-resolver/data-source")->function("search");
}

// One search, whose host answers `lines` lines: an error text unless it gave as many items.
std::optional<std::string> search_once(const wasm::Function& search, int lines) {
  static const std::vector<Value> args = {Value::string("http://127.0.0.1/search"),
                                          Value::enum_("all"), Value::none()};
  auto results = search.call(args);
  if (!results) return results.error().message;
  const Value& page = results->front();
  const size_t items = page.is_ok() ? page.payload()->items().front().list_size() : 0;
  if (items != static_cast<size_t>(lines)) return "answered " + std::to_string(items) + " items";
  return std::nullopt;
}

// The search the load-and-first-call rows make.
constexpr int first_call_lines = 10;

// Decodes and instantiates the plug-in afresh in every iteration, and with `call_lines` calls
// its search once, timed with the load.
void our_loads(benchmark::State& state, const Runtime& runtime, const Plugin& plugin,
               std::optional<int> call_lines) {
  auto bytes = read_bytes(plugin.path);
  if (!bytes) return state.SkipWithError((plugin.path + " is not built").c_str());
  const auto engine = runtime.engine();
  const Value served = http_answer(call_lines ? answer_of(*call_lines) : "");
  auto load_and_call = [&] {
    Loaded loaded = load(*engine, *bytes, served);
    if (loaded.instance && call_lines) {
      if (auto failed = search_once(search_function(*loaded.instance), *call_lines)) {
        loaded.error = *failed;
        loaded.instance.reset();
      }
    }
    return loaded;
  };
  if (auto warm = load_and_call(); !warm.instance) return state.SkipWithError(warm.error.c_str());
  settle();
  double cpu = 0, settled_cpu = 0;
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto loaded = load_and_call();
    if (!loaded.instance) return state.SkipWithError(loaded.error.c_str());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu += process_cpu_seconds() - cpu_before;
    settle();
    settled_cpu += process_cpu_seconds() - cpu_before;
  }
  state.counters["cpu_ms"] = per_iteration_ms(cpu);
  state.counters["settled_cpu_ms"] = per_iteration_ms(settled_cpu);
}

void our_search(benchmark::State& state, const Runtime& runtime, const Plugin& plugin, int lines) {
  auto bytes = read_bytes(plugin.path);
  if (!bytes) return state.SkipWithError((plugin.path + " is not built").c_str());
  const auto engine = runtime.engine();
  const Value served = http_answer(answer_of(lines));
  auto loaded = load(*engine, *bytes, served);
  if (!loaded.instance) return state.SkipWithError(loaded.error.c_str());
  const wasm::Function search = search_function(*loaded.instance);
  auto run = [&] { return search_once(search, lines); };
  settle();
  if (auto failed = run()) return state.SkipWithError(failed->c_str());
  settle();
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (auto failed = run()) return state.SkipWithError(failed->c_str());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu += process_cpu_seconds() - cpu_before;
  }
  state.counters["cpu_ms"] = per_iteration_ms(cpu);
  state.counters["items"] = lines;
}

// ---- Node.js ----------------------------------------------------------------------------------
// Node.js as it comes, and with V8 compiling a whole module before it is usable.
struct NodeFlavour {
  const char* name;
  std::vector<std::string> options;
};

const NodeFlavour node_flavours[] = {
    {"node", {}},
    {"node-eager", {"--no-wasm-lazy-compilation"}},
};

// bench/wasm_runtimes.mjs as a child process, one command a line each way.
class NodeRunner {
 public:
  // nullopt with `why` set when Node.js or the tool chain is missing.
  static std::unique_ptr<NodeRunner> start(const NodeFlavour& flavour,
                                           const std::vector<const Plugin*>& components,
                                           std::string* why) {
    const std::string jco = source_dir + "/tools/components/node_modules/.bin/jco";
    if (!std::filesystem::exists(jco)) {
      *why = "the component tool chain is not installed: run `npm ci` in tools/components";
      return nullptr;
    }
    std::vector<std::string> args = {"node"};
    args.insert(args.end(), flavour.options.begin(), flavour.options.end());
    args.insert(args.end(), {source_dir + "/bench/wasm_runtimes.mjs", jco});
    for (const auto* p : components) {
      if (!std::filesystem::exists(p->path)) {
        *why = p->path + " is not built";
        return nullptr;
      }
      args.push_back(std::string(p->name) + "=" + p->path);
    }
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
      *why = "no pipe";
      return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    auto runner = std::unique_ptr<NodeRunner>(new NodeRunner(pid, to_child[1], from_child[0]));
    if (failed) {
      runner->pid_ = -1;
      *why = "Node.js is not installed (no `node` on the PATH)";
      return nullptr;
    }
    if (runner->read_line() != "ready") {
      *why = "bench/wasm_runtimes.mjs did not start";
      return nullptr;
    }
    return runner;
  }

  ~NodeRunner() {
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // The numbers of the answer to `command`; nullopt with `error` set on a failure.
  std::optional<std::vector<double>> ask(const std::string& command, std::string* error) {
    fprintf(in_, "%s\n", command.c_str());
    fflush(in_);
    std::istringstream answer(read_line());
    std::string word;
    answer >> word;
    if (word != "ok") {
      std::getline(answer, *error);
      if (word.empty()) *error = "Node.js ended";
      return std::nullopt;
    }
    std::vector<double> numbers;
    for (double n; answer >> n;) numbers.push_back(n);
    return numbers;
  }

 private:
  NodeRunner(pid_t pid, int to_child, int from_child)
      : pid_(pid), in_(fdopen(to_child, "w")), out_(fdopen(from_child, "r")) {}

  std::string read_line() {
    std::string line;
    for (int c; (c = fgetc(out_)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
    return line;
  }

  pid_t pid_;
  FILE* in_;
  FILE* out_;
};

// One Node.js process of each flavour for every timing benchmark, started on first use.
NodeRunner* shared_node(const NodeFlavour& flavour, std::string* why) {
  struct Shared {
    std::string failure;
    std::unique_ptr<NodeRunner> runner;
  };
  static std::map<const NodeFlavour*, Shared> started;
  auto [it, fresh] = started.try_emplace(&flavour);
  if (fresh) {
    std::vector<const Plugin*> all;
    for (const auto& p : plugins) all.push_back(&p);
    it->second.runner = NodeRunner::start(flavour, all, &it->second.failure);
  }
  *why = it->second.failure;
  return it->second.runner.get();
}

void node_decode_instantiate(benchmark::State& state, const NodeFlavour& flavour,
                             const Plugin& plugin) {
  std::string why;
  NodeRunner* node = shared_node(flavour, &why);
  if (!node) return state.SkipWithError(why.c_str());
  const std::string command = std::string("load ") + plugin.name;
  if (!node->ask(command, &why)) return state.SkipWithError(why.c_str());
  double cpu = 0, settled_cpu = 0, compile = 0, glue = 0, core_instantiate = 0;
  for (auto _ : state) {
    auto figures = node->ask(command, &why);
    if (!figures) return state.SkipWithError(why.c_str());
    state.SetIterationTime(figures->at(0));
    cpu += figures->at(1);
    settled_cpu += figures->at(2);
    compile += figures->at(3);
    glue += figures->at(4);
    core_instantiate += figures->at(5);
  }
  state.counters["cpu_ms"] = per_iteration_ms(cpu);
  state.counters["settled_cpu_ms"] = per_iteration_ms(settled_cpu);
  state.counters["compile_ms"] = per_iteration_ms(compile);
  state.counters["glue_ms"] = per_iteration_ms(glue);
  state.counters["core_instantiate_ms"] = per_iteration_ms(core_instantiate);
}

void node_first_call(benchmark::State& state, const NodeFlavour& flavour, const Plugin& plugin) {
  std::string why;
  NodeRunner* node = shared_node(flavour, &why);
  if (!node) return state.SkipWithError(why.c_str());
  const std::string command =
      std::string("first ") + plugin.name + " " + std::to_string(first_call_lines);
  // The figures of one load and call, or none with the benchmark skipped.
  auto load_and_call = [&]() -> std::optional<std::vector<double>> {
    auto figures = node->ask(command, &why);
    if (!figures) {
      state.SkipWithError(why.c_str());
    } else if (figures->at(3) != first_call_lines) {
      state.SkipWithError(("answered " + std::to_string(figures->at(3)) + " items").c_str());
      figures.reset();
    }
    return figures;
  };
  // One untimed load and call, as on our side.
  if (!load_and_call()) return;
  double cpu = 0, settled_cpu = 0;
  for (auto _ : state) {
    auto figures = load_and_call();
    if (!figures) return;
    state.SetIterationTime(figures->at(0));
    cpu += figures->at(1);
    settled_cpu += figures->at(2);
  }
  state.counters["cpu_ms"] = per_iteration_ms(cpu);
  state.counters["settled_cpu_ms"] = per_iteration_ms(settled_cpu);
}

void node_peak_memory(benchmark::State& state, const NodeFlavour& flavour, const Plugin& plugin) {
  // A process of its own, so that nothing ran in it before.
  std::string why;
  auto node = NodeRunner::start(flavour, {&plugin}, &why);
  if (!node) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    auto kib = node->ask(std::string("memory ") + plugin.name, &why);
    if (!kib) return state.SkipWithError(why.c_str());
    state.counters["peak_resident_MiB"] = kib->at(0) / 1024;
    state.counters["resident_MiB"] = kib->at(1) / 1024;
    state.counters["peak_added_MiB"] = (kib->at(0) - kib->at(2)) / 1024;
    state.counters["resident_added_MiB"] = (kib->at(1) - kib->at(2)) / 1024;
  }
}

void node_search(benchmark::State& state, const NodeFlavour& flavour, const Plugin& plugin,
                 int lines) {
  std::string why;
  NodeRunner* node = shared_node(flavour, &why);
  if (!node) return state.SkipWithError(why.c_str());
  const std::string command = std::string("search ") + plugin.name + " " + std::to_string(lines);
  // A settled instance and one untimed search, as on our side.
  auto answered = [&](const std::optional<std::vector<double>>& answer) {
    if (!answer) {
      state.SkipWithError(why.c_str());
      return false;
    }
    if (answer->at(2) != lines) {
      state.SkipWithError(("answered " + std::to_string(answer->at(2)) + " items").c_str());
      return false;
    }
    return true;
  };
  if (!node->ask(std::string("settle ") + plugin.name, &why))
    return state.SkipWithError(why.c_str());
  if (!answered(node->ask(command, &why))) return;
  if (!node->ask(std::string("settle ") + plugin.name, &why))
    return state.SkipWithError(why.c_str());
  double cpu = 0;
  for (auto _ : state) {
    auto answer = node->ask(command, &why);
    if (!answered(answer)) return;
    state.SetIterationTime(answer->at(0));
    cpu += answer->at(1);
  }
  state.counters["cpu_ms"] = per_iteration_ms(cpu);
  state.counters["items"] = lines;
}

// Registered in this order: the compiler's start and the memory figures first, while the
// process is fresh. A decode + instantiate, and a load with its first call, wait for the
// background work to end in every iteration, so those rows run a fixed number of iterations,
// the same on every runtime.
[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("Start/compiler", compiler_start)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  // One row for each of our runtimes and each Node.js flavour, named PREFIX/RUNTIME/SUFFIX, each
  // set up by `settings`.
  using Ours = std::function<void(benchmark::State&, const Runtime&)>;
  using Node = std::function<void(benchmark::State&, const NodeFlavour&)>;
  using Settings = std::function<void(benchmark::internal::Benchmark*)>;
  auto each_runtime = [](const std::string& prefix, const std::string& suffix, const Ours& ours,
                         const Node& node, const Settings& settings) {
    for (const auto& runtime : runtimes) {
      settings(benchmark::RegisterBenchmark(
          (prefix + runtime.name + suffix).c_str(),
          [ours, &runtime](benchmark::State& s) { ours(s, runtime); }));
    }
    for (const auto& flavour : node_flavours) {
      settings(benchmark::RegisterBenchmark(
          (prefix + flavour.name + suffix).c_str(),
          [node, &flavour](benchmark::State& s) { node(s, flavour); }));
    }
  };
  const Plugin& js = plugins[1];
  each_runtime(
      "PeakMemory/js/", "",
      [&](benchmark::State& s, const Runtime& r) { our_peak_memory(s, r, js); },
      [&](benchmark::State& s, const NodeFlavour& f) { node_peak_memory(s, f, js); },
      [](auto* row) { row->Iterations(1)->Unit(benchmark::kMillisecond); });
  for (const auto& plugin : plugins) {
    const int iterations = &plugin == &js ? 8 : 30;
    const Settings fixed = [iterations](auto* row) {
      row->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    each_runtime(
        std::string("DecodeInstantiate/") + plugin.name + "/", "",
        [&](benchmark::State& s, const Runtime& r) { our_loads(s, r, plugin, std::nullopt); },
        [&](benchmark::State& s, const NodeFlavour& f) { node_decode_instantiate(s, f, plugin); },
        fixed);
    each_runtime(
        std::string("LoadFirstCall/") + plugin.name + "/", "",
        [&](benchmark::State& s, const Runtime& r) { our_loads(s, r, plugin, first_call_lines); },
        [&](benchmark::State& s, const NodeFlavour& f) { node_first_call(s, f, plugin); }, fixed);
  }
  for (const auto& plugin : plugins) {
    for (int lines : line_counts) {
      each_runtime(
          std::string("Search/") + plugin.name + "/", "/" + std::to_string(lines),
          [&, lines](benchmark::State& s, const Runtime& r) { our_search(s, r, plugin, lines); },
          [&, lines](benchmark::State& s, const NodeFlavour& f) {
            node_search(s, f, plugin, lines);
          },
          [](auto* row) { row->UseManualTime()->Unit(benchmark::kMillisecond); });
    }
  }
  return true;
}();

}  // namespace
