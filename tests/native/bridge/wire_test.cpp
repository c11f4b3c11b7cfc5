/*
 * Encodes values with Writer, decodes them with a Reader, and holds both against bytes written out
 * by hand. How a Reader fails is a template argument: with ThrowFail a malformed read throws a
 * Thrown that carries its kind. failure_of catches it and returns the kind to the table of
 * malformed inputs. Stream ports travel as text and are parsed on their own.
 */
#include "bridge/wire.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::wire {
namespace {

// Keeps the kind apart from the text, so a test can compare kinds without depending on the
// wording.
struct Thrown : std::runtime_error {
  Thrown(Failure f, std::string_view d) : std::runtime_error(std::string(d)), failure(f) {}
  Failure failure;
};
struct ThrowFail {
  // Has to leave by throwing: returning from a [[noreturn]] function is undefined behaviour.
  [[noreturn]] static void fail(Failure f, std::string_view detail) { throw Thrown(f, detail); }
};
using TestReader = Reader<ThrowFail>;

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

Failure failure_of(const std::vector<std::uint8_t>& data, void (*read)(TestReader&)) {
  TestReader r(data.data(), data.size());
  try {
    read(r);
  } catch (const Thrown& t) {
    return t.failure;
  }
  // Marks the test as failed before the fallback return, so a case that expects trailing_bytes
  // cannot pass by accident.
  ADD_FAILURE() << "the read did not fail";
  return Failure::trailing_bytes;
}

TEST(Wire, PrimitivesAreLittleEndianWithoutPadding) {
  ByteVector buffer;
  Writer w(buffer);
  w.write_bool(true);
  w.write_u8(0xAB);
  w.write_i32(-2);
  w.write_u32(0x01020304);
  w.write_u64(0x1122334455667788ULL);
  w.write_f64(1.0);
  w.write_text("");
  w.write_text("\xc3\xa9");  // one letter, two UTF-8 bytes
  w.write_handle(7, 128);
  // 48 bytes. -2 is 0xFFFFFFFE, so FE comes first; 1.0 is 0x3FF0000000000000, so its F0 3F come
  // last. The empty text is just its four-byte count, and a handle is an eight-byte key followed
  // by a four-byte size.
  EXPECT_EQ(buffer.bytes,
            bytes({0x01, 0xAB, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77,
                   0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0,    0,    0,    0,    0,    0,
                   0xF0, 0x3F, 0,    0,    0,    0,    2,    0,    0,    0,    0xC3, 0xA9,
                   7,    0,    0,    0,    0,    0,    0,    0,    128,  0,    0,    0}));

  // The bytes carry no type tags, so the reads must repeat the order of the writes. The handle
  // comes back as a u64 and an i32.
  TestReader r(buffer.bytes.data(), buffer.bytes.size());
  EXPECT_TRUE(r.read_bool());
  EXPECT_EQ(r.read_u8(), 0xAB);
  EXPECT_EQ(r.read_i32(), -2);
  EXPECT_EQ(r.read_u32(), 0x01020304u);
  EXPECT_EQ(r.read_u64(), 0x1122334455667788ULL);
  EXPECT_EQ(r.read_f64(), 1.0);
  EXPECT_EQ(r.read_text(), "");
  EXPECT_EQ(r.read_text(), "\xc3\xa9");
  EXPECT_EQ(r.read_u64(), 7u);
  EXPECT_EQ(r.read_i32(), 128);
  r.expect_end(buffer.bytes.size());
}

TEST(Wire, AnyNonZeroByteReadsAsTrue) {
  const auto data = bytes({0, 1, 2, 0xFF});
  TestReader r(data.data(), data.size());
  EXPECT_FALSE(r.read_bool());
  EXPECT_TRUE(r.read_bool());
  EXPECT_TRUE(r.read_bool());
  EXPECT_TRUE(r.read_bool());
}

TEST(Wire, MalformedInputFailsWithItsKind) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    void (*read)(TestReader&);
    Failure expected;
  };
  // A text that announces 5 bytes with one left is a bad count, not an end of data. C3 lacks its
  // second byte, ED A0 80 would be U+D800, and C0 AF is a two-byte form of '/'. With five variants
  // the valid indexes are 0 to 4.
  const Case cases[] = {
      {"past the end", bytes({1, 2, 3}), [](TestReader& r) { r.read_u32(); }, Failure::end_of_data},
      {"negative count", bytes({0xFF, 0xFF, 0xFF, 0xFF}), [](TestReader& r) { r.read_count(); },
       Failure::bad_count},
      {"count beyond the bytes", bytes({5, 0, 0, 0, 'a'}), [](TestReader& r) { r.read_text(); },
       Failure::bad_count},
      {"bad UTF-8", bytes({1, 0, 0, 0, 0xC3}), [](TestReader& r) { r.read_text(); },
       Failure::bad_utf8},
      {"surrogate", bytes({3, 0, 0, 0, 0xED, 0xA0, 0x80}), [](TestReader& r) { r.read_text(); },
       Failure::bad_utf8},
      {"overlong", bytes({2, 0, 0, 0, 0xC0, 0xAF}), [](TestReader& r) { r.read_text(); },
       Failure::bad_utf8},
      {"enum index 5 of 5", bytes({5, 0, 0, 0}),
       [](TestReader& r) { r.read_enum_index(5, "PluginType"); }, Failure::bad_enum},
      {"negative enum index", bytes({0xFF, 0xFF, 0xFF, 0xFF}),
       [](TestReader& r) { r.read_enum_index(5, "PluginType"); }, Failure::bad_enum},
      {"port with a letter", bytes({3, 0, 0, 0, '+', '4', 'x'}),
       [](TestReader& r) { r.read_port(); }, Failure::bad_port},
      {"fewer bytes read than used", bytes({1, 2}),
       [](TestReader& r) {
         r.read_u8();
         r.expect_end(2);
       },
       Failure::trailing_bytes},
      {"more bytes read than used", bytes({1, 2}),
       [](TestReader& r) {
         r.read_u8();
         r.read_u8();
         // Two bytes were read against a stated length of 1: expect_end wants equality, so reading
         // too far fails like reading too little.
         r.expect_end(1);
       },
       Failure::trailing_bytes},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(c.data, c.read), c.expected) << c.what;
  }
}

TEST(Wire, EnumFailureNamesTheTypeAndIndex) {
  const auto data = bytes({7, 0, 0, 0});
  TestReader r(data.data(), data.size());
  try {
    r.read_enum_index(5, "ImageLayout");
    FAIL();
  } catch (const Thrown& t) {
    EXPECT_STREQ(t.what(), "Invalid variant for ImageLayout: 7");
  }
}

TEST(Wire, StreamPortTexts) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> port;
  };
  // The whole text must be one number: spaces, letters and a bare sign give no port, and one past
  // INT64_MAX gives none instead of wrapping.
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"42a", std::nullopt},
      {" 42", std::nullopt},
      {"4 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << '"' << c.text << '"';
  // INT64_MIN has no positive counterpart in 64 bits, so neither direction may work by negating
  // it.
  EXPECT_EQ(parse_port(port_text(INT64_MIN)), INT64_MIN);
}

}  // namespace
}  // namespace corvane::wire
