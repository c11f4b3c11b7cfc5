// The core runtimes under the component layer, side by side with Node.js, on the same
// components and the same calls: the C test content resolver and the one written in JavaScript
// (a JavaScript engine compiled to WebAssembly by the component tool chain's componentize,
// built into the build folder), decoded and instantiated, and searched with an answer of 10,
// 100 and 1,000 lines. Node.js runs the tool chain's JavaScript output of the same components
// (`jco transpile`) in a child process, bench/wasm_runtimes.mjs, which times each call itself;
// its figures are the benchmark's manual times. Every runtime must give as many items as the
// answer has lines. The host answers the request in the process: no network time is measured.
//
// PeakMemory/js/* is the process's peak resident memory while the JavaScript plug-in is
// decoded and instantiated (the peak restarted just before), the instance still alive: run it
// first, in a fresh process, for figures that do not carry earlier benchmarks' heap.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "native/wasm/component.h"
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

// ---- our runtimes ---------------------------------------------------------------------------
void our_decode_instantiate(benchmark::State& state, const Runtime& runtime, const Plugin& plugin) {
  auto bytes = read_bytes(plugin.path);
  if (!bytes) return state.SkipWithError((plugin.path + " is not built").c_str());
  const auto engine = runtime.engine();
  const Value served = http_answer("");
  for (auto _ : state) {
    auto component = wasm::Component::from_bytes(*engine, *bytes);
    if (!component) return state.SkipWithError(component.error().message.c_str());
    auto instance = wasm::Instance::instantiate(*component, serving(*component, served));
    if (!instance) return state.SkipWithError(instance.error().message.c_str());
    benchmark::DoNotOptimize(instance);
  }
}

void our_peak_memory(benchmark::State& state, const Runtime& runtime, const Plugin& plugin) {
  auto bytes = read_bytes(plugin.path);
  if (!bytes) return state.SkipWithError((plugin.path + " is not built").c_str());
  const auto engine = runtime.engine();
  const Value served = http_answer("");
  for (auto _ : state) {
    // Restarts the peak from the present size (Linux).
    std::ofstream("/proc/self/clear_refs") << "5";
    auto component = wasm::Component::from_bytes(*engine, *bytes);
    if (!component) return state.SkipWithError(component.error().message.c_str());
    auto instance = wasm::Instance::instantiate(*component, serving(*component, served));
    if (!instance) return state.SkipWithError(instance.error().message.c_str());
    state.counters["peak_resident_MiB"] = static_cast<double>(status_kib("VmHWM")) / 1024;
    state.counters["resident_MiB"] = static_cast<double>(status_kib("VmRSS")) / 1024;
  }
}

void our_search(benchmark::State& state, const Runtime& runtime, const Plugin& plugin, int lines) {
  auto bytes = read_bytes(plugin.path);
  if (!bytes) return state.SkipWithError((plugin.path + " is not built").c_str());
  const auto engine = runtime.engine();
  const Value served = http_answer(answer_of(lines));
  auto component = wasm::Component::from_bytes(*engine, *bytes);
  if (!component) return state.SkipWithError(component.error().message.c_str());
  auto instance = wasm::Instance::instantiate(*component, serving(*component, served));
  if (!instance) return state.SkipWithError(instance.error().message.c_str());
  auto search =
      instance->exported_interface("component:content-resolver/data-source")->function("search");
  const std::vector<Value> args = {Value::string("http://127.0.0.1/search"), Value::enum_("all"),
                                   Value::none()};
  for (auto _ : state) {
    auto results = search->call(args);
    if (!results) return state.SkipWithError(results.error().message.c_str());
    const Value& page = results->front();
    const size_t items = page.is_ok() ? page.payload()->items().front().list_size() : 0;
    if (items != static_cast<size_t>(lines))
      return state.SkipWithError(("answered " + std::to_string(items) + " items").c_str());
  }
  state.counters["items"] = lines;
}

// ---- Node.js ----------------------------------------------------------------------------------
// bench/wasm_runtimes.mjs as a child process, one command a line each way.
class NodeRunner {
 public:
  // nullopt with `why` set when Node.js or the tool chain is missing.
  static std::unique_ptr<NodeRunner> start(const std::vector<const Plugin*>& components,
                                           std::string* why) {
    const std::string jco = source_dir + "/tools/components/node_modules/.bin/jco";
    if (!std::filesystem::exists(jco)) {
      *why = "the component tool chain is not installed: run `npm ci` in tools/components";
      return nullptr;
    }
    std::vector<std::string> args = {"node", source_dir + "/bench/wasm_runtimes.mjs", jco};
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

// One Node.js process for every timing benchmark, started on first use.
NodeRunner* shared_node(std::string* why) {
  static std::string failure;
  static std::unique_ptr<NodeRunner> runner = [] {
    std::vector<const Plugin*> all;
    for (const auto& p : plugins) all.push_back(&p);
    return NodeRunner::start(all, &failure);
  }();
  *why = failure;
  return runner.get();
}

void node_decode_instantiate(benchmark::State& state, const Plugin& plugin) {
  std::string why;
  NodeRunner* node = shared_node(&why);
  if (!node) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    auto seconds = node->ask(std::string("load ") + plugin.name, &why);
    if (!seconds) return state.SkipWithError(why.c_str());
    state.SetIterationTime(seconds->at(0));
  }
}

void node_peak_memory(benchmark::State& state, const Plugin& plugin) {
  // A process of its own, so that nothing ran in it before.
  std::string why;
  auto node = NodeRunner::start({&plugin}, &why);
  if (!node) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    auto kib = node->ask(std::string("memory ") + plugin.name, &why);
    if (!kib) return state.SkipWithError(why.c_str());
    state.counters["peak_resident_MiB"] = kib->at(0) / 1024;
    state.counters["resident_MiB"] = kib->at(1) / 1024;
  }
}

void node_search(benchmark::State& state, const Plugin& plugin, int lines) {
  std::string why;
  NodeRunner* node = shared_node(&why);
  if (!node) return state.SkipWithError(why.c_str());
  const std::string command = std::string("search ") + plugin.name + " " + std::to_string(lines);
  for (auto _ : state) {
    auto answer = node->ask(command, &why);
    if (!answer) return state.SkipWithError(why.c_str());
    if (answer->at(1) != lines)
      return state.SkipWithError(("answered " + std::to_string(answer->at(1)) + " items").c_str());
    state.SetIterationTime(answer->at(0));
  }
  state.counters["items"] = lines;
}

// Registered in this order: the memory figures first, while the process is fresh.
[[maybe_unused]] const bool registered = [] {
  const Plugin& js = plugins[1];
  for (const auto& runtime : runtimes) {
    benchmark::RegisterBenchmark((std::string("PeakMemory/js/") + runtime.name).c_str(),
                                 [&](benchmark::State& s) { our_peak_memory(s, runtime, js); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("PeakMemory/js/node",
                               [&](benchmark::State& s) { node_peak_memory(s, js); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (const auto& plugin : plugins) {
    for (const auto& runtime : runtimes) {
      benchmark::RegisterBenchmark(
          (std::string("DecodeInstantiate/") + plugin.name + "/" + runtime.name).c_str(),
          [&](benchmark::State& s) { our_decode_instantiate(s, runtime, plugin); })
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(
        (std::string("DecodeInstantiate/") + plugin.name + "/node").c_str(),
        [&](benchmark::State& s) { node_decode_instantiate(s, plugin); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& plugin : plugins) {
    for (int lines : line_counts) {
      for (const auto& runtime : runtimes) {
        benchmark::RegisterBenchmark(
            (std::string("Search/") + plugin.name + "/" + runtime.name + "/" +
             std::to_string(lines))
                .c_str(),
            [&, lines](benchmark::State& s) { our_search(s, runtime, plugin, lines); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark(
          (std::string("Search/") + plugin.name + "/node/" + std::to_string(lines)).c_str(),
          [&, lines](benchmark::State& s) { node_search(s, plugin, lines); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
