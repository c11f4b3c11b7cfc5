// Calls into a running component: faults of the guest, of the host and of the caller become
// errors with a readable text; a trap closes the instance, a caller's mistake does not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "native/wasm/instance.h"
#include "tests/native/wasm/fixtures.h"

namespace corvane::native::wasm {
namespace {

const char* faults_api = "test:faults/api";

// The faults guest with a host whose `fail` fails and whose `reenter` calls the guest again.
struct FaultsGuest {
  Component component = testing::load_fixture("faults");
  std::optional<Instance> instance;
  std::vector<std::string> notes;

  FaultsGuest() {
    Linker linker;
    EXPECT_TRUE(
        linker.define("test:faults/host", "fail", {Type::string()}, {Type::string()},
                      [](std::span<const Value> args) -> std::expected<std::vector<Value>, Error> {
                        return std::unexpected(Error{"host refused " + args[0].as_string()});
                      }));
    EXPECT_TRUE(
        linker.define("test:faults/host", "reenter", {}, {Type::u32()},
                      [this](std::span<const Value>) -> std::expected<std::vector<Value>, Error> {
                        auto again = function("counter").call({});
                        if (!again) return std::unexpected(again.error());
                        return *again;
                      }));
    EXPECT_TRUE(linker.define(
        "", "note", {Type::string()}, {},
        [this](std::span<const Value> args) -> std::expected<std::vector<Value>, Error> {
          notes.push_back(args[0].as_string());
          return std::vector<Value>{};
        }));
    auto made = Instance::instantiate(component, linker);
    if (!made) ADD_FAILURE() << made.error().message;
    instance.emplace(std::move(*made));
  }

  Function function(const std::string& name) const {
    return *instance->exported_interface(faults_api)->function(name);
  }

  std::expected<std::vector<Value>, Error> call(const std::string& name,
                                                std::vector<Value> args = {}) const {
    return function(name).call(args);
  }
};

TEST(ComponentCalls, StartFunctionRanBeforeTheFirstCall) {
  FaultsGuest guest;
  EXPECT_EQ(guest.call("counter"), std::vector<Value>{Value::u32(42)});
}

TEST(ComponentCalls, FunctionsImportedAndExportedOutsideInterfaces) {
  FaultsGuest guest;
  EXPECT_FALSE(guest.instance->exported_function("counter").has_value());
  auto ping = guest.instance->exported_function("ping");
  ASSERT_TRUE(ping.has_value());
  EXPECT_EQ(ping->call({}), std::vector<Value>{Value::u32(7)});
  EXPECT_EQ(guest.notes, std::vector<std::string>{"ping"});
}

const char* poisoned = "cannot enter the component instance: an earlier call into it trapped";

// A trap leaves the instance's memory in whatever state the guest was in, so the instance
// refuses every later call.
TEST(ComponentCalls, GuestFaultsBecomeErrorsAndCloseTheInstance) {
  struct Case {
    const char* function;
    std::vector<Value> args;
    const char* message;
  };
  std::vector<Case> cases = {
      {"unreachable", {}, "unreachable executed"},
      {"out-of-bounds", {}, "string at 0xfffffff0 of 64 bytes is outside the guest's memory"},
      {"misaligned", {}, "list pointer 0x"},
      {"bad-utf8", {}, "string is not valid UTF-8"},
      {"bad-char", {}, "invalid char value 0xd800"},
      {"bad-case", {}, "case index 7 out of range for option<u32>"},
      {"huge-list", {}, "list of 1073741824 elements is too long"},
      {"call-fail", {Value::string("this")}, "host refused this"},
      {"call-reenter", {}, "the component instance cannot be entered again while it is running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    FaultsGuest guest;
    auto result = guest.call(c.function, c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    ASSERT_TRUE(guest.instance->trap().has_value());
    EXPECT_EQ(*guest.instance->trap(), result.error().message);
    auto after = guest.call("counter");
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().message, poisoned);
    EXPECT_EQ(*guest.instance->trap(), result.error().message) << "the first trap is kept";
  }
}

// The component stays sound after a trap of one of its instances: a new instance of it starts
// from the beginning.
TEST(ComponentCalls, AFreshInstanceOfTheSameComponentRunsAfterATrap) {
  FaultsGuest guest;
  ASSERT_FALSE(guest.call("unreachable").has_value());
  guest.instance.reset();
  auto fresh = Instance::instantiate(guest.component, testing::echo_linker(guest.component));
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_FALSE(fresh->trap().has_value());
  EXPECT_EQ(testing::call(*fresh, faults_api, "counter", {}), std::vector<Value>{Value::u32(42)});
}

TEST(ComponentCalls, AllocationsOutsideMemoryAreRefused) {
  FaultsGuest guest;
  ASSERT_TRUE(guest.call("break-realloc"));
  auto result = guest.call("text-length", {Value::string("abc")});
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("memory from realloc for a string at 0xfffffff0"),
            std::string::npos)
      << result.error().message;
  EXPECT_EQ(guest.call("counter").error().message, poisoned);
}

TEST(ComponentCalls, SaturatingConversionsAndSignExtension) {
  FaultsGuest guest;
  struct Case {
    double in;
    int32_t out;
  };
  for (auto [in, out] :
       {Case{1e20, std::numeric_limits<int32_t>::max()},
        Case{-1e20, std::numeric_limits<int32_t>::min()}, Case{std::nan(""), 0}, Case{-2.9, -2}}) {
    EXPECT_EQ(guest.call("saturate", {Value::f64(in)}), std::vector<Value>{Value::s32(out)}) << in;
  }
  EXPECT_EQ(guest.call("sign-extend", {Value::u32(0xff)}), std::vector<Value>{Value::s32(-1)});
  EXPECT_EQ(guest.call("sign-extend", {Value::u32(0x17f)}), std::vector<Value>{Value::s32(127)});
}

// Arguments the caller gets wrong and results a host gets wrong: refused with the types.
TEST(ComponentCalls, ValuesThatDoNotFitTheirTypesAreRefused) {
  auto component = testing::load_fixture("values");
  Linker linker;
  for (const auto& f : component.imported_functions()) {
    ASSERT_TRUE(linker.define(
        f.interface_name, f.name, f.params, f.results,
        [name = f.name](std::span<const Value> args) -> std::expected<std::vector<Value>, Error> {
          if (name == "text") return std::vector<Value>{Value::u32(1)};
          if (name == "bytes") return std::vector<Value>{};
          return std::vector<Value>{args[0]};
        }));
  }
  auto instance = Instance::instantiate(component, linker);
  ASSERT_TRUE(instance) << instance.error().message;
  auto api = *instance->exported_interface("test:values/api");
  Value point = Value::record({{"x", Value::s32(1)}, {"y", Value::s32(2)}});
  struct Case {
    const char* name;
    const char* function;
    std::vector<Value> args;
    const char* message;
  };
  std::vector<Case> cases = {
      {"wrong kind",
       "sum",
       {Value::u32(3)},
       "expected a value of type record { x: s32, y: s32 } but got u32 3"},
      {"too few arguments",
       "sum",
       {},
       "1 values of types [record { x: s32, y: s32 }] expected but 0 given"},
      {"missing field",
       "sum",
       {Value::record({{"x", Value::s32(1)}, {"z", Value::s32(2)}})},
       "record value has no field 'y'"},
      {"unknown enum case",
       "mixed",
       {Value::variant("empty"), Value::enum_("purple"), Value::flags({}), Value::none(),
        Value::ok(Value::u64(1)), Value::tuple({Value::u8(1), Value::string("")}),
        Value::flags({})},
       "no case 'purple' in enum { red, green, blue }"},
      {"unknown flag",
       "mixed",
       {Value::variant("empty"), Value::enum_("red"), Value::flags({"fly"}), Value::none(),
        Value::ok(Value::u64(1)), Value::tuple({Value::u8(1), Value::string("")}),
        Value::flags({})},
       "no flag 'fly' in flags { read, write, exec }"},
      {"case without its payload",
       "mixed",
       {Value::variant("rect"), Value::enum_("red"), Value::flags({}), Value::none(),
        Value::ok(Value::u64(1)), Value::tuple({Value::u8(1), Value::string("")}),
        Value::flags({})},
       "case 1 of variant { circle(f32), rect(record { x: s32, y: s32 }), empty } needs a payload"},
      {"enum index out of range",
       "mixed",
       {Value::variant("empty"), Value::enum_index(3), Value::flags({}), Value::none(),
        Value::ok(Value::u64(1)), Value::tuple({Value::u8(1), Value::string("")}),
        Value::flags({})},
       "case index 3 out of range for enum { red, green, blue }"},
      {"string not UTF-8",
       "many",
       {Value::string("\xff"), Value::string(""), Value::string(""), Value::string(""),
        Value::string(""), Value::string(""), Value::string(""), Value::string(""),
        Value::string("")},
       "string is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = api.function(c.function)->call(c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
  }
  // The caller's mistakes never reached the guest.
  EXPECT_FALSE(instance->trap().has_value());
  EXPECT_EQ(testing::call(*instance, "test:values/api", "sum", {point}),
            std::vector<Value>{Value::s64(3)});

  // A host's mistakes end the guest's running call like a trap.
  for (auto [function, arg, message] :
       {std::tuple{"text", Value::string("x"), "expected a value of type string but got u32 1"},
        std::tuple{"bytes", Value::bytes({1}),
                   "host function returned 0 values where 1 were declared"}}) {
    auto fresh = Instance::instantiate(component, linker);
    auto result = fresh->exported_interface("test:values/api")
                      ->function(function)
                      ->call(std::vector<Value>{arg});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(message), std::string::npos) << result.error().message;
    EXPECT_TRUE(fresh->trap().has_value());
  }
}

TEST(ComponentCalls, StringsInEveryEncodingRoundTrip) {
  const std::vector<std::string> texts = {"", "plain ascii", "café crème", "naïve ✓ Ωμέγα",
                                          "🎵 astral 𝄞"};
  for (const char* fixture : {"values", "strings-utf16", "strings-latin1"}) {
    SCOPED_TRACE(fixture);
    auto component = testing::load_fixture(fixture);
    auto instance = testing::instantiate_echo(component);
    bool values = std::string(fixture) == "values";
    const char* api = values ? "test:values/api" : "test:strings/api";
    for (const auto& text : texts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(testing::call(instance, api, "text", {Value::string(text)}),
                std::vector<Value>{Value::string(text)});
      if (!values) {
        EXPECT_EQ(testing::call(instance, api, "echo", {Value::string(text)}),
                  std::vector<Value>{Value::string(text)});
      }
    }
  }
}

}  // namespace
}  // namespace corvane::native::wasm
