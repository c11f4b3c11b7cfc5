// Every value type travels host -> guest export -> host import -> guest -> host and must come
// back unchanged: each export of the values fixture relays its arguments through the host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/native/wasm/fixtures.h"

namespace corvane::native::wasm {
namespace {

using testing::call;

const char* api = "test:values/api";

// A missing rating becomes none while a rating of 0 becomes some(0), so the two stay distinct in
// the record.
Value item(std::string id, std::vector<std::string> tags, std::optional<uint32_t> rating,
           double score) {
  std::vector<Value> tag_values;
  for (auto& t : tags) tag_values.push_back(Value::string(std::move(t)));
  // id is copied here, not moved, because the title on the next line still reads it.
  return Value::record({{"id", Value::string(id)},
                        {"title", Value::string("Title of " + id)},
                        {"tags", Value::list(std::move(tag_values))},
                        {"rating", rating ? Value::some(Value::u32(*rating)) : Value::none()},
                        {"score", Value::f64(score)}});
}

// Turns positions into flag names, so {0, 7} gives "f0" and "f7".
std::vector<std::string> wide_flags(std::initializer_list<int> set) {
  std::vector<std::string> out;
  for (int i : set) out.push_back("f" + std::to_string(i));
  return out;
}

// One call to the guest. The args serve as input and also as the source of the expected result, so
// a case needs no separate expectation.
struct RoundTrip {
  const char* name;
  const char* function;
  std::vector<Value> args;
};

std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> out;
  // Integers sit at the end of their range, where a wrong width or sign shows. The f64 has more
  // digits than an f32 can hold, so narrowing on the way would change it. The character lies above
  // U+FFFF and needs four bytes in UTF-8.
  out.push_back({"primitives",
                 "prims",
                 {Value::bool_(true), Value::s8(-128), Value::u8(255), Value::s16(-32768),
                  Value::u16(65535), Value::s32(std::numeric_limits<int32_t>::min()),
                  Value::u32(4294967295u), Value::s64(std::numeric_limits<int64_t>::min()),
                  Value::u64(std::numeric_limits<uint64_t>::max()), Value::f32(-1.5f),
                  Value::f64(6.02214076e23), Value::char_(U'\U0001F3B5')}});
  // -0.0 differs from 0.0 in the sign bit although the two compare equal as numbers.
  out.push_back({"primitives, zeros",
                 "prims",
                 {Value::bool_(false), Value::s8(0), Value::u8(0), Value::s16(0), Value::u16(0),
                  Value::s32(0), Value::u32(0), Value::s64(0), Value::u64(0), Value::f32(0),
                  Value::f64(-0.0), Value::char_(U'\0')}});
  // U+D7FF is the last code point before the surrogates, which start at U+D800 and are not valid
  // characters.
  out.push_back({"primitives, infinities",
                 "prims",
                 {Value::bool_(true), Value::s8(1), Value::u8(1), Value::s16(1), Value::u16(1),
                  Value::s32(1), Value::u32(1), Value::s64(1), Value::u64(1),
                  Value::f32(std::numeric_limits<float>::infinity()),
                  Value::f64(-std::numeric_limits<double>::infinity()), Value::char_(U'\uD7FF')}});
  out.push_back({"empty string", "text", {Value::string("")}});
  // Holds characters of one, two, three and four UTF-8 bytes, so byte length and character count
  // differ.
  out.push_back({"non-ASCII string", "text", {Value::string("Sigur Rós — Ágætis byrjun ✓ 🎵")}});
  // At 100000 bytes the text is larger than one 64 KiB page of WebAssembly memory.
  out.push_back({"long string", "text", {Value::string(std::string(100000, 'x'))}});
  out.push_back({"no bytes", "bytes", {Value::bytes({})}});
  out.push_back({"bytes", "bytes", {Value::bytes({0, 1, 127, 128, 255})}});
  // The same type as the case above in another host form. The two forms compare equal when the
  // bytes match, so the check holds whichever one comes back.
  out.push_back(
      {"bytes given as u8 values", "bytes", {Value::list({Value::u8(7), Value::u8(200)})}});
  out.push_back({"no records", "items", {Value::list({})}});
  // Covers an empty tag list, an empty tag inside a list, an empty id, and none next to some(0).
  out.push_back({"records with lists and options",
                 "items",
                 {Value::list({item("a", {}, std::nullopt, 0.5), item("b", {"x", "yz"}, 5, -1e300),
                               item("", {""}, 0, 3.0)})}});
  // The wide flags lie on both sides of the multiples of eight, where a packed bit set moves on to
  // its next byte. 1 << 40 does not fit in 32 bits.
  out.push_back(
      {"variants, enum, flags, nested options, result, tuple",
       "mixed",
       {Value::variant("circle", Value::f32(2.5f)), Value::enum_("blue"),
        Value::flags({"read", "exec"}), Value::some(Value::some(Value::string("deep"))),
        Value::ok(Value::u64(1ull << 40)), Value::tuple({Value::u8(9), Value::string("nine")}),
        Value::flags(wide_flags({0, 7, 8, 15, 16, 19}))}});
  // some(none) must not collapse into a plain none, which the next case sends in the same place.
  out.push_back(
      {"other cases",
       "mixed",
       {Value::variant("rect", Value::record({{"x", Value::s32(-3)}, {"y", Value::s32(4)}})),
        Value::enum_("red"), Value::flags({}), Value::some(Value::none()),
        Value::err(Value::string("failed")), Value::tuple({Value::u8(0), Value::string("")}),
        Value::flags({})}});
  out.push_back(
      {"payload-less case and outer none",
       "mixed",
       {Value::variant("empty"), Value::enum_("green"), Value::flags({"read", "write", "exec"}),
        Value::none(), Value::ok(Value::u64(0)), Value::tuple({Value::u8(255), Value::string("é")}),
        Value::flags(wide_flags({19}))}});
  // Together with the err case below, this covers a result with no payloads, one with only an
  // error payload and one with only an ok payload.
  out.push_back(
      {"results, ok", "results", {Value::ok(), Value::ok(), Value::ok(Value::string("fine"))}});
  out.push_back(
      {"results, err", "results", {Value::err(), Value::err(Value::string("bad")), Value::err()}});
  // A string flattens to a pointer and a length, so nine of them make 18 flat values. That is over
  // the canonical ABI's limit of 16, and the arguments go through memory instead. Letter and
  // length differ per string, from "" for 0 to 24 times 'i' for 8, so a swap would show.
  std::vector<Value> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(Value::string(std::string(i * 3, 'a' + i)));
  out.push_back({"arguments beyond sixteen flat values", "many", nine});
  out.push_back({"no arguments and no result", "nothing", {}});
  return out;
}

TEST(ComponentRoundTrip, EveryValueTypeComesBackUnchanged) {
  auto component = testing::load_fixture("values");
  // One instance serves all the cases, so each call after the first runs in a guest that has
  // already handled others.
  auto instance = testing::instantiate_echo(component);
  for (const auto& trip : round_trips()) {
    SCOPED_TRACE(trip.name);
    auto results = call(instance, api, trip.function, trip.args);
    std::vector<Value> expected;
    // A single argument comes back as itself and several come back as one tuple. With no
    // arguments, expected stays empty.
    if (trip.args.size() == 1) {
      expected = trip.args;
    } else if (!trip.args.empty()) {
      expected = {Value::tuple(trip.args)};
    }
    // The text gives a readable failure message but leaves out integer widths. The comparison of
    // values below catches those.
    EXPECT_EQ(to_string(results), to_string(expected));
    EXPECT_EQ(results, expected);
  }
}

// An echo could hide a layout mistake that the host makes in the same way when writing and when
// reading. Here the guest computes from the fields, so it has to find them in the right places.
TEST(ComponentRoundTrip, GuestReadsRecordsTheHostWrote) {
  auto component = testing::load_fixture("values");
  auto instance = testing::instantiate_echo(component);
  auto sum =
      call(instance, api, "sum", {Value::record({{"x", Value::s32(-7)}, {"y", Value::s32(50)}})});
  EXPECT_EQ(sum, std::vector<Value>{Value::s64(43)});
  auto rated = call(
      instance, api, "count-items",
      {Value::list({item("a", {}, 1, 0), item("b", {"t"}, std::nullopt, 0), item("c", {}, 3, 0)})});
  // Only "a" and "c" carry a rating, so the count is 2 of 3.
  EXPECT_EQ(rated, std::vector<Value>{Value::u32(2)});
}

// NaN is unequal to itself, so these values cannot go through the equality check of the round
// trips. The canonical ABI does not promise to keep NaN payload bits either, so only being NaN is
// checked.
TEST(ComponentRoundTrip, NaNsComeBackAsNaNs) {
  auto component = testing::load_fixture("values");
  auto instance = testing::instantiate_echo(component);
  std::vector<Value> args = {Value::bool_(false),
                             Value::s8(0),
                             Value::u8(0),
                             Value::s16(0),
                             Value::u16(0),
                             Value::s32(0),
                             Value::u32(0),
                             Value::s64(0),
                             Value::u64(0),
                             Value::f32(std::nanf("1")),
                             Value::f64(-std::nan("2")),
                             Value::char_(U'a')};
  auto results = call(instance, api, "prims", args);
  // Stops here on a wrong count, since the next lines index into the first result.
  ASSERT_EQ(results.size(), 1u);
  // Positions in the returned tuple follow the arguments: the bool and eight integers take 0 to 8,
  // then come the f32 and the f64.
  EXPECT_TRUE(std::isnan(results[0].items()[9].as_f32()));
  EXPECT_TRUE(std::isnan(results[0].items()[10].as_f64()));
}

}  // namespace
}  // namespace corvane::native::wasm
