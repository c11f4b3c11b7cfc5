// Component value types: structural comparison, the readable form used in messages, and the
// canonical ABI's memory layout.
#include <gtest/gtest.h>

#include "native/wasm/types.h"
#include "native/wasm/value.h"

namespace corvane::native::wasm {
namespace {

// Builds a new type on each call, so two equal points are equal by their structure and not because
// they are one object.
Type point() { return Type::record({{"x", Type::s32()}, {"y", Type::s32()}}); }

// Names, order and kind all count: a record is not the tuple of its field types, and an enum is
// not the flags with the same names. Types built separately from the same parts are equal.
TEST(ComponentTypes, CompareByStructureAndNames) {
  struct Case {
    const char* name;
    Type a;
    Type b;
    bool equal;
  };
  std::vector<std::string> three = {"a", "b", "c"};
  std::vector<Case> cases = {
      {"same primitive", Type::u32(), Type::u32(), true},
      {"other width", Type::u32(), Type::u64(), false},
      {"signedness", Type::s8(), Type::u8(), false},
      {"records built apart", point(), point(), true},
      {"field renamed", point(), Type::record({{"x", Type::s32()}, {"z", Type::s32()}}), false},
      {"fields reordered", point(), Type::record({{"y", Type::s32()}, {"x", Type::s32()}}), false},
      {"field retyped", point(), Type::record({{"x", Type::s32()}, {"y", Type::s64()}}), false},
      {"extra field", point(),
       Type::record({{"x", Type::s32()}, {"y", Type::s32()}, {"z", Type::s32()}}), false},
      {"record and tuple", point(), Type::tuple({Type::s32(), Type::s32()}), false},
      {"enum cases", Type::enum_(three), Type::enum_({"a", "b", "c"}), true},
      {"enum order", Type::enum_(three), Type::enum_({"a", "c", "b"}), false},
      {"enum and flags", Type::enum_(three), Type::flags(three), false},
      {"variant payload", Type::variant({{"a", Type::u8()}, {"b", std::nullopt}}),
       Type::variant({{"a", Type::u8()}, {"b", Type::u8()}}), false},
      {"nested lists", Type::list(Type::list(point())), Type::list(Type::list(point())), true},
      {"option and list", Type::option(Type::string()), Type::list(Type::string()), false},
      {"result sides", Type::result(Type::string(), std::nullopt),
       Type::result(std::nullopt, Type::string()), false},
      {"result error type", Type::result(Type::u8(), Type::string()),
       Type::result(Type::u8(), Type::string()), true},
      {"resources", Type::own(1), Type::own(2), false},
  };
  for (const auto& c : cases) {
    // Compared in both directions, so an operator that looks only at what its left side has, such
    // as one missing the extra field, is caught.
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
  }
}

TEST(ComponentTypes, ReadableForm) {
  struct Case {
    Type type;
    const char* text;
  };
  // The result rows show how absent sides are written: no brackets when both are absent, only the
  // ok type when the error is absent, and "_" to hold the place of an absent ok type.
  std::vector<Case> cases = {
      {Type::char_(), "char"},
      {Type::list(Type::tuple({Type::string(), Type::string()})), "list<tuple<string, string>>"},
      {Type::record({{"url", Type::string()}, {"url-low", Type::option(Type::string())}}),
       "record { url: string, url-low: option<string> }"},
      {Type::variant({{"track", point()}, {"none", std::nullopt}}),
       "variant { track(record { x: s32, y: s32 }), none }"},
      {Type::enum_({"get", "post"}), "enum { get, post }"},
      {Type::flags({"read"}), "flags { read }"},
      {Type::result(std::nullopt, std::nullopt), "result"},
      {Type::result(Type::u8(), std::nullopt), "result<u8>"},
      {Type::result(std::nullopt, Type::string()), "result<_, string>"},
      {Type::result(Type::bool_(), Type::string()), "result<bool, string>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type.to_string(), c.text);
  std::vector<Type> list = {Type::string(), Type::option(Type::u32())};
  // A list of types is written in square brackets, and an empty one still prints its brackets.
  EXPECT_EQ(to_string(list), "[string, option<u32>]");
  EXPECT_EQ(to_string(std::vector<Type>{}), "[]");
}

TEST(ComponentTypes, MemoryLayoutOfTheCanonicalAbi) {
  std::vector<std::string> nine, seventeen, many_cases;
  // Each count is just past, or well past, a limit: 9 flags no longer fit in one byte, 17 no
  // longer fit in two, and 300 cases exceed the 256 that a one-byte discriminant can number.
  for (int i = 0; i < 9; ++i) nine.push_back("f" + std::to_string(i));
  for (int i = 0; i < 17; ++i) seventeen.push_back("f" + std::to_string(i));
  for (int i = 0; i < 300; ++i) many_cases.push_back("c" + std::to_string(i));
  struct Case {
    const char* name;
    Type type;
    // Includes the padding at the end, so the size is a multiple of the alignment and list
    // elements can follow one another directly.
    uint64_t size;
    uint32_t alignment;
  };
  // In the padded record, a is at 0, b moves up to 8 and c is at 16. It ends at 18, rounded up to
  // 24 for the alignment of 8. The tuple has its parts at 0, 2 and 4, ends at 5 and rounds to 6.
  // Variants, options and results start with a discriminant, and the payload follows at the
  // strictest alignment of any case: the variant has one byte, padding to 4, then 8 bytes for the
  // point, which makes 12.
  std::vector<Case> cases = {
      {"bool", Type::bool_(), 1, 1},
      {"char", Type::char_(), 4, 4},
      {"string", Type::string(), 8, 4},
      {"list", Type::list(Type::u64()), 8, 4},
      {"padded record", Type::record({{"a", Type::u8()}, {"b", Type::u64()}, {"c", Type::u16()}}),
       24, 8},
      {"tuple", Type::tuple({Type::u8(), Type::u16(), Type::u8()}), 6, 2},
      {"option of u64", Type::option(Type::u64()), 16, 8},
      {"option of u8", Type::option(Type::u8()), 2, 1},
      {"result without payloads", Type::result(std::nullopt, std::nullopt), 1, 1},
      {"result of string", Type::result(Type::string(), Type::u8()), 12, 4},
      {"variant", Type::variant({{"a", Type::f32()}, {"b", point()}, {"c", std::nullopt}}), 12, 4},
      {"enum of 300 cases", Type::enum_(many_cases), 2, 2},
      {"9 flags", Type::flags(nine), 2, 2},
      {"17 flags", Type::flags(seventeen), 4, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.abi_size(), c.size) << c.name;
    EXPECT_EQ(c.type.abi_alignment(), c.alignment) << c.name;
  }
}

TEST(ComponentValues, ReadableFormAndEquality) {
  Value record = Value::record({{"id", Value::string("a\"b")}, {"n", Value::some(Value::u32(3))}});
  // Quotes inside a string are escaped, while field names are written bare.
  EXPECT_EQ(record.to_string(), "{id: \"a\\\"b\", n: some(3)}");
  // field() gives a pointer, null for an unknown name as the next check shows, so callers must
  // test it unless the field is certain to exist.
  EXPECT_EQ(record.field("n")->payload()->as_unsigned(), 3u);
  EXPECT_EQ(record.field("absent"), nullptr);
  // Printable characters outside ASCII stay as they are, and control characters are escaped.
  EXPECT_EQ(Value::list({Value::char_(U'é'), Value::char_(U'\n')}).to_string(), "['é', '\\n']");
  EXPECT_EQ(Value::variant("track", Value::s8(-1)).to_string(), "track(-1)");
  // An enum value made from an index has no case name to print, so the number stands in for it.
  EXPECT_EQ(Value::enum_index(2).to_string(), "#2");
  EXPECT_EQ(Value::err().to_string(), "err");
  EXPECT_EQ(Value::ok(Value::f64(0.5)).to_string(), "ok(0.5)");
  EXPECT_EQ(Value::flags({"a", "b"}).to_string(), "{a, b}");
  // A list of values is put in parentheses, unlike a list of types, and bytes print like any other
  // list.
  EXPECT_EQ(to_string(std::vector<Value>{Value::bool_(true), Value::bytes({1, 2})}),
            "(true, [1, 2])");

  // Bytes are a compact form of a list of u8 and equal to it. The element type still counts, so
  // u16 elements with the same numbers are not equal.
  EXPECT_EQ(Value::bytes({1, 2}), Value::list({Value::u8(1), Value::u8(2)}));
  EXPECT_NE(Value::bytes({1, 2}), Value::list({Value::u16(1), Value::u16(2)}));
  EXPECT_EQ(Value::list({Value::u8(9)}).to_bytes(), std::vector<uint8_t>{9});
  // The 9 would fit in a byte, but only u8 elements convert. Other lists give no value instead of
  // being narrowed.
  EXPECT_EQ(Value::list({Value::u32(9)}).to_bytes(), std::nullopt);
  // Equality is strict about type, case and field name: equal numbers of different widths differ,
  // and so do some and ok around the same payload.
  EXPECT_NE(Value::u32(1), Value::u64(1));
  EXPECT_NE(Value::some(Value::u8(1)), Value::ok(Value::u8(1)));
  EXPECT_NE(Value::record({{"a", Value::u8(1)}}), Value::record({{"b", Value::u8(1)}}));
}

}  // namespace
}  // namespace corvane::native::wasm
