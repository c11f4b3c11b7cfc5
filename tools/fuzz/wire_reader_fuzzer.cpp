// libFuzzer target for the bridge's wire decoder: the input is both the message and, byte by
// byte, the order in which values are read from it. Every read must stay within the bytes or
// fail cleanly, and whatever reads must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bridge/wire.h"

namespace wire = corvane::wire;

namespace {

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Throw {
  [[noreturn]] static void fail(wire::Failure, std::string_view detail) {
    throw Refused(std::string(detail));
  }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::logic_error(what);  // not caught: the fuzzer reports it as a crash
}

// One value read at `data[start..]` and written again must give back exactly those bytes.
void same_bytes(const std::uint8_t* data, std::size_t start, std::size_t end,
                const wire::ByteVector& written) {
  check(written.bytes.size() == end - start, "a value wrote back a different length");
  check(written.bytes.empty() || std::memcmp(written.bytes.data(), data + start, end - start) == 0,
        "a value wrote back different bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wire::Reader<Throw> r(data, size);
  try {
    while (r.remaining() > 0) {
      const std::uint8_t op = r.read_u8();
      const std::size_t start = r.position();
      wire::ByteVector out;
      wire::Writer<wire::ByteVector> w(out);
      switch (op % 9) {
        case 0:
          w.write_u8(r.read_u8());
          break;
        case 1:
          w.write_i32(r.read_i32());
          break;
        case 2:
          w.write_u64(r.read_u64());
          break;
        case 3: {
          const double v = r.read_f64();
          w.write_f64(v);
          break;
        }
        case 4: {
          const std::string_view bytes = r.read_bytes_view();
          w.write_bytes(bytes.data(), bytes.size());
          break;
        }
        case 5:
          w.write_text(r.read_text());
          break;
        case 6:
          (void)r.read_enum_index(static_cast<std::int32_t>(op / 9) + 1, "Fuzzed");
          continue;
        case 7: {
          const std::int64_t port = r.read_port();
          // A port reads in more than one written form ("+1", "007"); its own form reads back.
          wire::ByteVector again;
          wire::Writer<wire::ByteVector>(again).write_port(port);
          wire::Reader<Throw> back(again.bytes.data(), again.bytes.size());
          check(back.read_port() == port, "a port did not read back");
          continue;
        }
        default:
          r.expect_end(size);
          check(r.remaining() == 0, "expect_end passed with bytes left");
          continue;
      }
      same_bytes(data, start, r.position(), out);
    }
  } catch (const Refused&) {
  }
  return 0;
}
