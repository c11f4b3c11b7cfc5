#pragma once

// The bridge's wire rules, shared by the app module and corvane_native: the binary layout of
// every primitive, of counts, optionals, handles, stream sinks and answer messages, and the C
// types the two sides exchange through the library's exports. Everything is little-endian
// with no padding, separators or headers. Both sides' generated codecs are built on this
// header only, so the rules exist once.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the wire moves raw little-endian words");

namespace corvane::wire {

// ---- what crosses the C boundary --------------------------------------------------------

// The answer of the synchronous entry point: exactly one answer message, `len` bytes long.
// Returned by value (16 bytes) and given back once through the answer-release export.
struct SyncAnswer {
  std::uint8_t* ptr;
  std::int32_t len;
};

// One byte message handed to the app's posting function for a port.
struct PostedMessage {
  const std::uint8_t* bytes;
  std::int64_t length;
};

// The app's posting function: true when the port took the message, false when it refused
// it (closed or unknown). Called from any native thread.
using PostFn = bool (*)(std::int64_t port, const PostedMessage* message);

// Called by the app once when its runtime shuts down.
using ShutdownFn = void (*)(void*);

// ---- answer messages ----------------------------------------------------------------------

enum class AnswerAction : std::uint8_t { Success = 0, Error = 1, CloseStream = 2, Fatal = 3 };

// ---- decoding failures ----------------------------------------------------------------------

enum class Failure {
  end_of_data,     // a read past the last received byte
  bad_utf8,        // a text that is not valid UTF-8
  bad_count,       // a negative count, or one larger than the bytes left can hold
  bad_enum,        // an enum index outside its members
  bad_tag,         // a union tag outside its variants
  bad_port,        // a stream sink text that is not a signed 64-bit decimal number
  trailing_bytes,  // bytes left over after the last declared value
};

// ---- primitives ---------------------------------------------------------------------------

inline bool valid_utf8(const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the last code point are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// A stream sink travels as the decimal text of its port: an optional sign, then digits.
inline std::optional<std::int64_t> parse_port(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate towards the negative side so that the most negative value fits.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (min + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == min) return std::nullopt;
    value = -value;
  }
  return value;
}

inline std::string port_text(std::int64_t port) { return std::to_string(port); }

// Appends values to a byte buffer. `Buffer` provides `std::uint8_t* grow(std::size_t n)`,
// which makes room for `n` more bytes at the end and returns where they go.
template <class Buffer>
class Writer {
 public:
  explicit Writer(Buffer& buffer) : buffer_(buffer) {}

  void write_bool(bool v) { write_u8(v ? 1 : 0); }
  void write_u8(std::uint8_t v) { *buffer_.grow(1) = v; }
  void write_i32(std::int32_t v) { put(v); }
  void write_u32(std::uint32_t v) { put(v); }
  void write_u64(std::uint64_t v) { put(v); }
  void write_f64(double v) { put(v); }
  void write_count(std::size_t n) { write_i32(static_cast<std::int32_t>(n)); }
  void write_bytes(const void* data, std::size_t n) {
    write_count(n);
    if (n) std::memcpy(buffer_.grow(n), data, n);
  }
  void write_text(std::string_view s) { write_bytes(s.data(), s.size()); }
  void write_action(AnswerAction a) { write_u8(static_cast<std::uint8_t>(a)); }
  // A handle sent to the app: its key, then the size of the object it keeps alive.
  void write_handle(std::uint64_t key, std::int32_t size_hint) {
    write_u64(key);
    write_i32(size_hint);
  }
  void write_port(std::int64_t port) { write_text(port_text(port)); }

 private:
  template <class T>
  void put(T v) {
    std::memcpy(buffer_.grow(sizeof v), &v, sizeof v);
  }
  Buffer& buffer_;
};

// A growable buffer in ordinary memory, for the native side's answers.
struct ByteVector {
  std::vector<std::uint8_t> bytes;
  std::uint8_t* grow(std::size_t n) {
    const std::size_t at = bytes.size();
    bytes.resize(at + n);
    return bytes.data() + at;
  }
};

// Reads values from received bytes; the position only moves forward. `Fail` is a type with a
// static `[[noreturn]] void fail(Failure, std::string_view detail)`: the native side ends the
// process, the app side throws.
template <class Fail>
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }

  // Any non-zero byte is true.
  bool read_bool() { return read_u8() != 0; }
  std::uint8_t read_u8() {
    need(1);
    return data_[pos_++];
  }
  std::int32_t read_i32() { return get<std::int32_t>(); }
  std::uint32_t read_u32() { return get<std::uint32_t>(); }
  std::uint64_t read_u64() { return get<std::uint64_t>(); }
  double read_f64() { return get<double>(); }

  // A count before the elements of a text, byte list, list or map. Every element takes at
  // least one byte, so a count beyond the bytes left can never be satisfied.
  std::size_t read_count() {
    const std::int32_t raw = read_i32();
    const auto n = static_cast<std::uint32_t>(raw);
    if (raw < 0 || n > remaining()) {
      Fail::fail(Failure::bad_count, "count " + std::to_string(raw));
    }
    return n;
  }

  std::string_view read_bytes_view() {
    const std::size_t n = read_count();
    const auto* p = reinterpret_cast<const char*>(data_ + pos_);
    pos_ += n;
    return {p, n};
  }
  std::string_view read_text_view() {
    const std::string_view s = read_bytes_view();
    if (!valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())) {
      Fail::fail(Failure::bad_utf8, "text is not valid UTF-8");
    }
    return s;
  }
  std::string read_text() { return std::string(read_text_view()); }
  std::int32_t read_enum_index(std::int32_t members, std::string_view type) {
    const std::int32_t index = read_i32();
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(members)) {
      Fail::fail(Failure::bad_enum, std::string("Invalid variant for ") + std::string(type) + ": " +
                                        std::to_string(index));
    }
    return index;
  }
  AnswerAction read_action() { return static_cast<AnswerAction>(read_u8()); }
  std::int64_t read_port() {
    const std::string_view text = read_text_view();
    const auto port = parse_port(text);
    if (!port) Fail::fail(Failure::bad_port, "invalid stream port: " + std::string(text));
    return *port;
  }

  // The whole message must have been read, no more and no less.
  void expect_end(std::size_t used) {
    if (pos_ != used) {
      Fail::fail(Failure::trailing_bytes,
                 "read " + std::to_string(pos_) + " bytes of " + std::to_string(used));
    }
  }

 private:
  void need(std::size_t n) {
    if (n > remaining()) {
      Fail::fail(Failure::end_of_data, "needed " + std::to_string(n) + " bytes at " +
                                           std::to_string(pos_) + " of " + std::to_string(size_));
    }
  }
  template <class T>
  T get() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, data_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace corvane::wire
