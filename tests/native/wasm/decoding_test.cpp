// Decoding of component binaries: what real toolchains emit loads, anything else fails with a
// message and never reads out of bounds.
#include <gtest/gtest.h>

#include <algorithm>

#include "native/wasm/component.h"
#include "native/wasm/instance.h"
#include "tests/native/wasm/fixtures.h"

namespace corvane::native::wasm {
namespace {

std::expected<Component, Error> decode(const std::vector<uint8_t>& bytes) {
  return Component::from_bytes(*Engine::shared(), bytes);
}

// The eight bytes are the magic number, then version 13 and layer 1 as 16-bit little-endian
// numbers. What follows in `rest` starts with a section id and its size, so {7, 2, 1, 0x20} adds
// section 7 with two bytes of content.
std::vector<uint8_t> preamble_and(std::initializer_list<uint8_t> rest) {
  std::vector<uint8_t> out = {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};
  out.insert(out.end(), rest);
  return out;
}

TEST(ComponentDecoding, MalformedInputNamesWhatIsWrong) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Unless the size itself is under test, it has to fit the content, or decoding would stop before
  // the intended error. {7, 2, 0x7f, 0x72} has a correct size of 2 but announces 127 types with
  // one byte left. {7, 3, 1, 0x73, 0x00} holds one complete type, which leaves one byte over. The
  // overlong size has five bytes with the continuation bit and then a sixth, while a 32-bit number
  // takes at most five.
  std::vector<Case> cases = {
      {"empty", {}, "too short to be a WebAssembly component"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "bad magic number"},
      {"core module",
       {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00},
       "a core WebAssembly module, not a component"},
      {"other version",
       {0x00, 0x61, 0x73, 0x6d, 0x0c, 0x00, 0x01, 0x00},
       "unsupported component binary version 12"},
      {"other layer",
       {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x02, 0x00},
       "unknown WebAssembly binary layer"},
      {"unknown section", preamble_and({13, 0}), "unknown section id 13"},
      {"section longer than the file", preamble_and({7, 10, 1}), "unexpected end of data"},
      {"overlong size", preamble_and({7, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), "integer too large"},
      {"count beyond the data", preamble_and({7, 2, 0x7f, 0x72}), "exceeds the remaining data"},
      {"trailing bytes in a section", preamble_and({7, 3, 1, 0x73, 0x00}),
       "section 7 has trailing bytes"},
      {"unknown type form", preamble_and({7, 2, 1, 0x20}), "unknown type form 32"},
      {"type index out of range", preamble_and({7, 3, 1, 0x70, 0x05}), "type index 5 out of range"},
      {"empty record", preamble_and({7, 3, 1, 0x72, 0x00}), "a record needs at least one field"},
      {"duplicate field", preamble_and({7, 9, 1, 0x72, 2, 1, 'a', 0x7f, 1, 'a', 0x7f}),
       "duplicate field name 'a'"},
      {"name not UTF-8", preamble_and({7, 6, 1, 0x72, 1, 1, 0xff, 0x7f}),
       "name is not valid UTF-8"},
      {"duplicate import",
       preamble_and({7, 5, 1, 0x40, 0, 1, 0, 10, 11, 2, 0, 1, 'a', 1, 0, 0, 1, 'a', 1, 0}),
       "duplicate import 'a'"},
      {"start function", preamble_and({9, 3, 0, 0, 0}),
       "component start functions are not supported"},
      {"value definitions", preamble_and({12, 1, 0}),
       "component value definitions are not supported"},
      {"export of a missing function", preamble_and({11, 5, 1, 0, 1, 'f', 0x01}),
       "unexpected end of data"},
      {"alias of a missing instance", preamble_and({6, 6, 1, 0x01, 0x00, 0x00, 1, 'f'}),
       "instance index 0 out of range"},
      {"invalid core module",
       preamble_and({1, 8, 0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00 + 1}),
       "invalid core module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto component = decode(c.bytes);
    ASSERT_FALSE(component.has_value());
    // The expected text may stand anywhere in the message, so a case can give just a fragment,
    // such as "exceeds the remaining data".
    EXPECT_NE(component.error().message.find(c.message), std::string::npos)
        << component.error().message;
  }
}

TEST(ComponentDecoding, TheCoreModuleOfAFixtureIsRefused) {
  auto component = decode(testing::fixture_bytes("core-module"));
  ASSERT_FALSE(component.has_value());
  EXPECT_EQ(component.error().message, "a core WebAssembly module, not a component");
}

// Where the top-level sections of a component end: a file cut there is a shorter component.
std::vector<size_t> section_ends(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> ends;
  // Starts after the preamble. Sizes are taken as they stand and no index is checked, so `bytes`
  // has to be a well-formed component.
  size_t pos = 8;
  while (pos < bytes.size()) {
    ++pos;  // id
    size_t size = 0;
    // The size is a LEB128 number: seven bits a byte, lowest first, with the top bit set on all
    // but the last. 0x85 0x02 gives 5 + (2 << 7) = 261.
    for (unsigned shift = 0;; shift += 7) {
      uint8_t b = bytes[pos++];
      size |= static_cast<size_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    pos += size;
    ends.push_back(pos);
  }
  return ends;
}

TEST(ComponentDecoding, EveryTruncationInsideASectionFails) {
  auto bytes = testing::fixture_bytes("values");
  auto ends = section_ends(bytes);
  // Checks that the walk over the sections stayed in step with the file; a misread size would make
  // the expectations below meaningless.
  ASSERT_EQ(ends.back(), bytes.size());
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
    // The bare preamble is a component without sections, and section_ends does not list its end,
    // so 8 is accepted separately. Prefixes of 0 to 7 bytes must fail, and the loop stops one byte
    // short of the whole file.
    bool at_end_of_section = n == 8 || std::find(ends.begin(), ends.end(), n) != ends.end();
    auto component = decode(prefix);
    EXPECT_EQ(component.has_value(), at_end_of_section) << "a prefix of " << n << " bytes";
    // A shorter component lacks what later sections defined; instantiating it must not crash.
    if (component) (void)Instance::instantiate(*component, testing::echo_linker(*component));
  }
}

// Each byte flipped in turn: decoding may succeed (a name changed) or fail, and whatever
// decodes can be instantiated or refused, but nothing crashes.
TEST(ComponentDecoding, CorruptedBytesFailOrStillWork) {
  auto bytes = testing::fixture_bytes("faults");
  size_t decoded = 0;
  for (size_t i = 8; i < bytes.size(); ++i) {
    auto corrupted = bytes;
    // Inverts all eight bits, so the byte is sure to change: 0x61 becomes 0x9e.
    corrupted[i] ^= 0xff;
    auto component = decode(corrupted);
    if (!component) {
      EXPECT_FALSE(component.error().message.empty());
      continue;
    }
    ++decoded;
    // The linker is built from the corrupted component, so a changed import name or type is
    // defined as the component now declares it, and instantiation can get further than a mismatch.
    auto instance = Instance::instantiate(*component, testing::echo_linker(*component));
    if (instance) {
      if (auto api = instance->exported_interface("test:faults/api")) {
        // The result is dropped because an error is as acceptable as a value; the call is there to
        // run guest code from the corrupted bytes.
        if (auto counter = api->function("counter")) (void)counter->call({});
      }
    }
  }
  // A decoder that accepted nearly everything would pass the loop above, so this bounds how much
  // may decode. Of a file of 1,000 bytes, 992 are flipped and at most 499 may decode.
  EXPECT_LT(decoded, bytes.size() / 2);
}

TEST(ComponentDecoding, DescribesImportsAndExportsWithTheirTypes) {
  auto component = testing::load_fixture("values");
  auto imports = component.imported_functions();
  ASSERT_EQ(imports.size(), 8u);
  EXPECT_EQ(imports[3].interface_name, "test:values/host");
  EXPECT_EQ(imports[3].name, "items");
  EXPECT_EQ(imports[3].param_names, std::vector<std::string>{"items"});
  Type item = Type::record({{"id", Type::string()},
                            {"title", Type::string()},
                            {"tags", Type::list(Type::string())},
                            {"rating", Type::option(Type::u32())},
                            {"score", Type::f64()}});
  // The record built here stands for the decoded type, so a wrong field name or field type in the
  // decoder's output shows up as inequality.
  EXPECT_EQ(imports[3].params, std::vector<Type>{Type::list(item)});
  EXPECT_EQ(imports[3].results, std::vector<Type>{Type::list(item)});

  auto exports = component.exported_functions();
  ASSERT_EQ(exports.size(), 10u);
  EXPECT_EQ(exports[8].interface_name, "test:values/api");
  EXPECT_EQ(exports[8].name, "sum");
  EXPECT_EQ(exports[8].results, std::vector<Type>{Type::s64()});
}

TEST(ComponentDecoding, ResourceTypesDecodeButDoNotInstantiate) {
  auto component = testing::load_fixture("resource");
  auto exports = component.exported_functions();
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0].name, "[constructor]counter");
  ASSERT_EQ(exports[0].results.size(), 1u);
  EXPECT_EQ(exports[0].results[0].kind(), TypeKind::own);
  EXPECT_EQ(exports[1].params[0].kind(), TypeKind::borrow);
  // The signatures could be listed above because decoding succeeds; the refusal comes only at this
  // later step.
  auto instance = Instance::instantiate(component, Linker());
  ASSERT_FALSE(instance.has_value());
  EXPECT_EQ(instance.error().message, "resource types are not supported");
}

}  // namespace
}  // namespace corvane::native::wasm
