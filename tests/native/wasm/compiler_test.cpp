// What the compiling core runtime adds: components it cannot take run in the interpreter, a
// store is usable from any thread in turn, and faults of compiled code end calls with errors.
#include <gtest/gtest.h>

#include <thread>

#include "native/wasm/core_runtime.h"
#include "tests/native/wasm/fixtures.h"

namespace corvane::native::wasm {
namespace {

const std::vector<uint8_t> core_header = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};

// A function with 60,000 locals: valid, and within the interpreter's means, but over the
// compiler's limit of 50,000.
std::vector<uint8_t> many_locals_module() {
  auto bytes = core_header;
  bytes.insert(bytes.end(), {0x01, 0x04, 0x01, 0x60, 0x00, 0x00,  // types
                             0x03, 0x02, 0x01, 0x00,              // functions
                             0x0a, 0x08, 0x01, 0x06, 0x01, 0xe0, 0xd4, 0x03, 0x7f, 0x0b});
  return bytes;
}

// (func (export "f") (param i32) (result i32) local.get 0 call 0): recursion without end.
std::vector<uint8_t> runaway_module() {
  auto bytes = core_header;
  bytes.insert(bytes.end(), {0x01, 0x06, 0x01, 0x60, 0x01, 0x7f, 0x01, 0x7f,  // types
                             0x03, 0x02, 0x01, 0x00,                          // functions
                             0x07, 0x05, 0x01, 0x01, 0x66, 0x00, 0x00,        // exports
                             0x0a, 0x08, 0x01, 0x06, 0x00, 0x20, 0x00, 0x10, 0x00, 0x0b});
  return bytes;
}

// (memory 1) (func (export "f") (result i32) i32.const 65536 i32.load): one byte past the end.
std::vector<uint8_t> out_of_bounds_module() {
  auto bytes = core_header;
  bytes.insert(bytes.end(), {0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f,  // types
                             0x03, 0x02, 0x01, 0x00,                    // functions
                             0x05, 0x03, 0x01, 0x00, 0x01,              // memory
                             0x07, 0x05, 0x01, 0x01, 0x66, 0x00, 0x00,  // exports
                             0x0a, 0x0b, 0x01, 0x09, 0x00, 0x41, 0x80, 0x80, 0x04, 0x28, 0x02,
                             0x00, 0x0b});
  return bytes;
}

// A component holding nothing but one core module.
std::vector<uint8_t> component_of(const std::vector<uint8_t>& module) {
  std::vector<uint8_t> bytes = {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00, 0x01};
  size_t size = module.size();
  do {
    uint8_t b = size & 0x7f;
    size >>= 7;
    bytes.push_back(size ? b | 0x80 : b);
  } while (size);
  bytes.insert(bytes.end(), module.begin(), module.end());
  return bytes;
}

class CompilerRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!core::compiler_available()) GTEST_SKIP() << "this build has no compiler";
  }
};

TEST_F(CompilerRuntime, AComponentTheCompilerCannotTakeRunsInTheInterpreter) {
  auto module = many_locals_module();
  std::string error;
  ASSERT_TRUE(core::Module::compile(CoreRuntime::interpreter, module.data(), module.size(), &error))
      << error;
  EXPECT_FALSE(core::Module::compile(CoreRuntime::compiler, module.data(), module.size(), &error));

  auto component = Component::from_bytes(Engine(CoreRuntime::compiler), component_of(module));
  ASSERT_TRUE(component) << component.error().message;
  EXPECT_EQ(component->core_runtime(), CoreRuntime::interpreter);
  EXPECT_TRUE(Instance::instantiate(*component, Linker()));

  auto values = Component::from_bytes(Engine(CoreRuntime::compiler), testing::fixture_bytes("values"));
  ASSERT_TRUE(values);
  EXPECT_EQ(values->core_runtime(), CoreRuntime::compiler);
}

TEST_F(CompilerRuntime, AnInvalidModuleGivesTheInterpretersText) {
  std::vector<uint8_t> module = core_header;
  module.push_back(0x01);  // a section cut short
  auto compiled = Component::from_bytes(Engine(CoreRuntime::compiler), component_of(module));
  auto interpreted = Component::from_bytes(Engine(CoreRuntime::interpreter), component_of(module));
  ASSERT_FALSE(compiled);
  ASSERT_FALSE(interpreted);
  EXPECT_EQ(compiled.error().message, interpreted.error().message);
}

TEST_F(CompilerRuntime, OneInstanceIsCalledFromSeveralThreadsInTurn) {
  auto component =
      Component::from_bytes(Engine(CoreRuntime::compiler), testing::fixture_bytes("values"));
  ASSERT_TRUE(component);
  auto instance = Instance::instantiate(*component, testing::echo_linker(*component));
  ASSERT_TRUE(instance) << instance.error().message;
  auto text = *instance->exported_interface("test:values/api")->function("text");
  for (int t = 0; t < 4; ++t) {
    std::thread([&, t] {
      Value arg = Value::string("from thread " + std::to_string(t));
      auto result = text.call(std::vector<Value>{arg});
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, std::vector<Value>{arg});
    }).join();
  }
}

// Faults the compiled code meets by itself (a guard page, the stack limit) end the call with
// an error and leave the store usable.
TEST_F(CompilerRuntime, GuestFaultsEndTheCallWithAnError) {
  struct Case {
    const char* name;
    std::vector<uint8_t> module;
    std::vector<core::Val> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"runaway recursion", runaway_module(), {core::Val::make_i32(1)}, "too much recursion"},
      {"a load outside memory", out_of_bounds_module(), {}, "out of bounds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto module =
        core::Module::compile(CoreRuntime::compiler, c.module.data(), c.module.size(), &error);
    ASSERT_TRUE(module) << error;
    auto store = core::Store::create(CoreRuntime::compiler);
    std::vector<core::Extern> exports;
    ASSERT_TRUE(store->instantiate(*module, {}, &exports, &error)) << error;
    ASSERT_FALSE(exports.empty());
    for (int round = 0; round < 2; ++round) {
      std::vector<core::Val> results;
      error.clear();
      EXPECT_FALSE(store->call(exports[0], c.args, &results, &error));
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace corvane::native::wasm
