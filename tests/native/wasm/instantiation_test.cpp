// Linking a component against host functions: imports resolve by interface, name and type,
// and anything missing or different is refused before any guest code runs.
#include <gtest/gtest.h>

#include "native/wasm/instance.h"
#include "tests/native/wasm/fixtures.h"

namespace corvane::native::wasm {
namespace {

// Serves for functions of any signature, because the tests that use it stop before a call:
// instantiation is refused or they only fill a linker.
HostFunction nothing() {
  return [](std::span<const Value>) -> std::expected<std::vector<Value>, Error> {
    return std::vector<Value>{};
  };
}

TEST(ComponentInstantiation, ImportsMustBeDefinedWithTheirExactTypes) {
  auto values = testing::load_fixture("values");
  Linker without_nothing;
  for (const auto& f : values.imported_functions()) {
    if (f.name != "nothing")
      ASSERT_TRUE(without_nothing.define(f.interface_name, f.name, f.params, f.results, nothing()));
  }
  // Everything is defined, but the parameter of `items` has a field `name` where the component has
  // `title`. The results keep their type, so this one field name is the sole difference.
  Linker renamed_field;
  for (const auto& f : values.imported_functions()) {
    auto params = f.params;
    if (f.name == "items") {
      params = {Type::list(Type::record({{"id", Type::string()},
                                         {"name", Type::string()},
                                         {"tags", Type::list(Type::string())},
                                         {"rating", Type::option(Type::u32())},
                                         {"score", Type::f64()}}))};
    }
    ASSERT_TRUE(renamed_field.define(f.interface_name, f.name, params, f.results, nothing()));
  }
  struct Case {
    const char* name;
    Component component;
    Linker linker;
    const char* message;
  };
  std::vector<Case> cases;
  // The linker holds what `values` imports, and nothing under test:missing/absent, so the message
  // names the interface and not a function.
  cases.push_back({"an interface the host lacks", testing::load_fixture("missing"),
                   testing::echo_linker(values),
                   "the component imports the interface 'test:missing/absent', which the host does "
                   "not define"});
  // `values` is passed as a copy because the last case needs it again, while the linker is moved
  // in and must not be used after this.
  cases.push_back({"a function the host lacks", values, std::move(without_nothing),
                   "the component imports function 'nothing' of 'test:values/host', which the host "
                   "does not define"});
  // Here the interface and the name both match and only the result type differs, u32 against
  // string, so the message has to show both signatures.
  cases.push_back({"a function of other types", testing::load_fixture("mismatch"),
                   testing::echo_linker(values),
                   "the component imports function 'text' of 'test:values/host' as func[string] -> "
                   "[u32] but the "
                   "host defines it as func[string] -> [string]"});
  cases.push_back({"a record field of another name", values, std::move(renamed_field),
                   "the component imports function 'items' of 'test:values/host' as "
                   "func[list<record { id: string, "
                   "title: string, tags: list<string>, rating: option<u32>, score: f64 }>]"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto instance = Instance::instantiate(c.component, c.linker);
    ASSERT_FALSE(instance.has_value());
    // Compares the beginning only, because the text of the record case stops after the component's
    // own signature. If the message is shorter, substr returns what there is and the comparison
    // fails.
    EXPECT_EQ(instance.error().message.substr(0, std::string(c.message).size()), c.message);
  }
}

TEST(ComponentInstantiation, LinkerRefusesTheSameNameTwice) {
  Linker linker;
  ASSERT_TRUE(linker.define("a:b/c", "f", {}, {}, nothing()));
  ASSERT_TRUE(linker.define("a:b/other", "f", {}, {}, nothing()));
  // The key is the pair of interface and name. The same `f` fits in another interface, but a
  // second one in a:b/c is refused even with other parameter types, so there is no overloading.
  auto again = linker.define("a:b/c", "f", {Type::u32()}, {}, nothing());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "function 'f' of 'a:b/c' is already defined");
  EXPECT_TRUE(linker.has_interface("a:b/c"));
  // An interface is found by its full name; the prefix a:b is not enough.
  EXPECT_FALSE(linker.has_interface("a:b"));
}

TEST(ComponentInstantiation, ExportsAreFoundByInterfaceAndNameWithTheirDeclaredTypes) {
  auto component = testing::load_fixture("values");
  auto instance = testing::instantiate_echo(component);
  // An imported interface is not found among the exports, and `sum` cannot be reached directly on
  // the instance because it belongs to test:values/api.
  EXPECT_FALSE(instance.exported_interface("test:values/host").has_value());
  EXPECT_FALSE(instance.exported_function("sum").has_value());
  auto api = instance.exported_interface("test:values/api");
  ASSERT_TRUE(api.has_value());
  // The order counts as well as the names: `sum` stands at index 8, where the decoding test also
  // expects it.
  EXPECT_EQ(api->function_names(),
            (std::vector<std::string>{"prims", "text", "bytes", "items", "mixed", "results", "many",
                                      "nothing", "sum", "count-items"}));
  EXPECT_FALSE(api->function("absent").has_value());
  auto sum = api->function("sum");
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(sum->name(), "sum");
  EXPECT_EQ(std::vector<std::string>(sum->param_names().begin(), sum->param_names().end()),
            std::vector<std::string>{"p"});
  EXPECT_EQ(to_string(sum->param_types()), "[record { x: s32, y: s32 }]");
  EXPECT_EQ(to_string(sum->result_types()), "[s64]");
}

TEST(ComponentInstantiation, InstancesOfOneComponentAreIndependent) {
  auto component = testing::load_fixture("strings-utf16");
  auto a = testing::instantiate_echo(component);
  auto b = testing::instantiate_echo(component);
  // Both instances exist before either is called, and from_a is checked only after b has answered,
  // so the second call must not disturb the first result.
  auto from_a = testing::call(a, "test:strings/api", "echo", {Value::string("from a")});
  auto from_b = testing::call(b, "test:strings/api", "echo", {Value::string("b")});
  EXPECT_EQ(from_a, std::vector<Value>{Value::string("from a")});
  EXPECT_EQ(from_b, std::vector<Value>{Value::string("b")});
}

}  // namespace
}  // namespace corvane::native::wasm

namespace corvane::native::wasm {
namespace {

// A component that instantiates one nested component twice, the second time with a function
// lifted by the first, and reaches a type and a core module through outer aliases.
TEST(ComponentInstantiation, NestedComponentsLinkToEachOther) {
  auto component = testing::load_fixture("linking");
  Linker linker;
  ASSERT_TRUE(linker.define("test:linking/host", "double", {Type::u32()}, {Type::u32()},
                            [](std::span<const Value> args) -> std::expected<std::vector<Value>, Error> {
                              return std::vector<Value>{Value::u32(2 * args[0].as_unsigned())};
                            }));
  auto instance = Instance::instantiate(component, linker);
  ASSERT_TRUE(instance) << instance.error().message;
  // The host function doubles its argument, and the expected values are repeated doublings: 3
  // becomes 6 and 12 for `quad`, while 5 becomes 10, 20 and 40 for `octo`. A doubling lost or
  // added between the nested components would change the number.
  EXPECT_EQ(testing::call(*instance, "test:linking/api", "quad", {Value::u32(3)}),
            std::vector<Value>{Value::u32(12)});
  EXPECT_EQ(testing::call(*instance, "test:linking/api", "octo", {Value::u32(5)}),
            std::vector<Value>{Value::u32(40)});
}

}  // namespace
}  // namespace corvane::native::wasm
