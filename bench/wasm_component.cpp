// The component runtime's costs: decoding and validating a component, instantiating it, and
// one call carrying a string, or a list of 1,000 records, into the guest, out to a host
// function, back into the guest and out again. Each runs on both core runtimes: the
// interpreter ("runtime:0") and the compiler ("runtime:1"), measured in real time since the
// compiler's work runs on another thread.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "native/wasm/component.h"
#include "native/wasm/core_runtime.h"
#include "native/wasm/instance.h"

namespace wasm = corvane::native::wasm;
using wasm::Value;

namespace {

std::vector<uint8_t> values_bytes() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/wasm/values.wasm",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const wasm::Engine& engine(wasm::CoreRuntime runtime) {
  static const wasm::Engine interpreter(wasm::CoreRuntime::interpreter);
  static const wasm::Engine compiler(wasm::CoreRuntime::compiler);
  return runtime == wasm::CoreRuntime::compiler ? compiler : interpreter;
}

wasm::CoreRuntime runtime_of(const benchmark::State& state) {
  return static_cast<wasm::CoreRuntime>(state.range(0));
}

const wasm::Component& values_component(wasm::CoreRuntime runtime) {
  static const wasm::Component interpreted =
      *wasm::Component::from_bytes(engine(wasm::CoreRuntime::interpreter), values_bytes());
  static const wasm::Component compiled =
      *wasm::Component::from_bytes(engine(wasm::CoreRuntime::compiler), values_bytes());
  return runtime == wasm::CoreRuntime::compiler ? compiled : interpreted;
}

void both_runtimes(benchmark::internal::Benchmark* b) {
  b->ArgName("runtime");
  b->Arg(static_cast<int>(wasm::CoreRuntime::interpreter));
  b->Arg(static_cast<int>(wasm::CoreRuntime::compiler));
}

// Every import answers with its arguments.
wasm::Linker echo_linker() {
  wasm::Linker linker;
  for (const auto& f : values_component(wasm::CoreRuntime::interpreter).imported_functions()) {
    bool single = f.results.size() == 1 && f.params.size() == 1;
    (void)linker.define(f.interface_name, f.name, f.params, f.results,
                        [single, results = f.results.size()](std::span<const Value> args)
                            -> std::expected<std::vector<Value>, wasm::Error> {
                          if (results == 0) return std::vector<Value>{};
                          if (single) return std::vector<Value>{args[0]};
                          return std::vector<Value>{Value::tuple({args.begin(), args.end()})};
                        });
  }
  return linker;
}

void BM_DecodeComponent(benchmark::State& state) {
  auto bytes = values_bytes();
  const auto& chosen = engine(runtime_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(wasm::Component::from_bytes(chosen, bytes));
}
BENCHMARK(BM_DecodeComponent)->Apply(both_runtimes)->UseRealTime();

void BM_Instantiate(benchmark::State& state) {
  auto linker = echo_linker();
  const auto& component = values_component(runtime_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(wasm::Instance::instantiate(component, linker));
}
BENCHMARK(BM_Instantiate)->Apply(both_runtimes)->UseRealTime();

void BM_CallWithString(benchmark::State& state) {
  auto instance = *wasm::Instance::instantiate(values_component(runtime_of(state)), echo_linker());
  auto text = *instance.exported_interface("test:values/api")->function("text");
  std::vector<Value> args = {Value::string(std::string(static_cast<size_t>(state.range(1)), 'x'))};
  for (auto _ : state) benchmark::DoNotOptimize(text.call(args));
  state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_CallWithString)
    ->UseRealTime()
    ->ArgNames({"runtime", "bytes"})
    ->ArgsProduct({{static_cast<int>(wasm::CoreRuntime::interpreter),
                    static_cast<int>(wasm::CoreRuntime::compiler)},
                   {64, 64 << 10}});

void BM_CallWith1000Records(benchmark::State& state) {
  auto instance = *wasm::Instance::instantiate(values_component(runtime_of(state)), echo_linker());
  auto items = *instance.exported_interface("test:values/api")->function("items");
  std::vector<Value> list;
  for (int i = 0; i < 1000; ++i) {
    list.push_back(
        Value::record({{"id", Value::string("track-" + std::to_string(i))},
                       {"title", Value::string("A title of some length, " + std::to_string(i))},
                       {"tags", Value::list({Value::string("rock"), Value::string("live")})},
                       {"rating", i % 2 ? Value::some(Value::u32(i)) : Value::none()},
                       {"score", Value::f64(i * 0.5)}}));
  }
  std::vector<Value> args = {Value::list(std::move(list))};
  for (auto _ : state) benchmark::DoNotOptimize(items.call(args));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CallWith1000Records)->Apply(both_runtimes)->UseRealTime();

// One round trip to a store's owner thread and back with nothing to do: what every call into a
// compiled component pays on top of its work (the interpreter runs it in place).
void BM_HandOverToTheStoresThread(benchmark::State& state) {
  auto store = wasm::core::Store::create(runtime_of(state));
  int runs = 0;
  for (auto _ : state) store->run([&] { ++runs; });
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_HandOverToTheStoresThread)->Apply(both_runtimes)->UseRealTime();

}  // namespace
