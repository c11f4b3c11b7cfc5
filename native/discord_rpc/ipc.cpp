/*
 * Exchanges JSON messages with a client over a byte channel. A frame is an opcode and a body
 * length, both 32-bit little-endian, followed by the body. Reading appends the waiting bytes to
 * the connection's buffer, cuts complete frames from its front and leaves a partial one for the
 * next call. Total size, body length and nesting are limited because the client decides all three.
 * The connection owns its channel and closes it when destroyed.
 */
#include "native/discord_rpc/ipc.h"

#include <algorithm>
#include <utility>

#include "native/discord_rpc/ipc_transport.h"

namespace corvane::native::discord_rpc {
namespace {

constexpr std::size_t kInitialBuffer = 4096;
constexpr int kMaxDepth = 128;

// The bytes 5, 1, 0, 0 give 5 + 256 = 261 on a machine of any byte order.
std::uint32_t read_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void append_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Nesting beyond the limit is refused before parsing: the body comes from another process.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

PresenceConnection::PresenceConnection(ChannelHandle channel, std::size_t max_buffered)
    : channel_(channel), max_buffered_(max_buffered) {
  buffer_.reserve(std::min(kInitialBuffer, max_buffered));
}

PresenceConnection::PresenceConnection(PresenceConnection&& other) noexcept
    : channel_(std::exchange(other.channel_, -1)),
      max_buffered_(other.max_buffered_),
      buffer_(std::move(other.buffer_)) {}

PresenceConnection& PresenceConnection::operator=(PresenceConnection&& other) noexcept {
  if (this != &other) {
    if (channel_ != -1) transport::close_channel(channel_);
    channel_ = std::exchange(other.channel_, -1);
    max_buffered_ = other.max_buffered_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

PresenceConnection::~PresenceConnection() {
  if (channel_ != -1) transport::close_channel(channel_);
}

std::expected<std::vector<PresenceFrame>, std::string> read_presence_frames(
    PresenceConnection& connection) {
  // This is a reference to the connection's own buffer, so bytes of an unfinished frame survive
  // between calls.
  std::vector<std::uint8_t>& buffer = connection.buffer();
  auto waiting = transport::bytes_waiting(connection.channel());
  bool read_any = false;
  while (true) {
    if (!waiting) return std::unexpected(std::move(waiting.error()));
    if (*waiting == 0) break;
    // A client that keeps writing would otherwise be followed for as long as it writes.
    if (*waiting > connection.max_buffered() - buffer.size()) {
      return std::unexpected("more than " + std::to_string(connection.max_buffered()) +
                             " bytes waiting from the client");
    }
    const std::size_t old_size = buffer.size();
    buffer.resize(old_size + *waiting);
    const auto n = transport::read_waiting(connection.channel(), buffer.data() + old_size, *waiting);
    if (!n) {
      // The buffer was enlarged before the read, so it is cut back to the bytes really received;
      // leftover zeros would be parsed as frame data.
      buffer.resize(old_size);
      return std::unexpected(n.error());
    }
    buffer.resize(old_size + *n);
    // Bytes were reported as waiting, so reading none is treated as an error and not as an empty
    // result.
    if (*n == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    read_any = true;
    waiting = transport::bytes_waiting(connection.channel());
    // A peer that closes right after its last frame still has that frame read; the next read
    // reports the end.
    if (!waiting && read_any) break;
  }

  std::vector<PresenceFrame> frames;
  std::size_t pos = 0;
  while (buffer.size() - pos >= 8) {
    const std::uint32_t opcode = read_le32(buffer.data() + pos);
    const std::uint32_t length = read_le32(buffer.data() + pos + 4);
    if (length > kMaxFrameBody) return std::unexpected(std::string("oversized frame"));
    // With 10 bytes left and a length of 5, only 2 body bytes are there, so the header stays
    // buffered too and is read again next time.
    if (buffer.size() - pos - 8 < length) break;
    const std::string_view body(reinterpret_cast<const char*>(buffer.data() + pos + 8), length);
    // The position moves on before the body is checked, so a body that is nested too deeply or is
    // not valid JSON is skipped without losing the start of the next frame.
    pos += 8 + length;
    if (!nesting_within_limit(body)) continue;
    // The last argument turns parse exceptions off; bad input yields a discarded value instead.
    Json value = Json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) continue;
    frames.push_back({opcode, std::move(value)});
  }
  // The consumed bytes are erased only now because each body is a view into this buffer.
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
  return frames;
}

std::expected<void, std::string> write_presence_frame(PresenceConnection& connection,
                                                      std::uint32_t opcode, const Json& value) {
  std::string body;
  try {
    // dump throws when a string in the value is not valid UTF-8; that becomes an error result and
    // nothing is sent.
    body = value.dump();
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::vector<std::uint8_t> message;
  // Header and body are joined into one block and handed over in a single call.
  message.reserve(8 + body.size());
  append_le32(message, opcode);
  append_le32(message, static_cast<std::uint32_t>(body.size()));
  message.insert(message.end(), body.begin(), body.end());
  return transport::write_all(connection.channel(), message.data(), message.size());
}

}  // namespace corvane::native::discord_rpc
