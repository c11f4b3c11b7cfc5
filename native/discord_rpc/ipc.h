#pragma once

// The local channel of the Discord desktop client, carrying frames of an opcode, a length and a
// JSON body (little-endian): a Unix domain socket "discord-ipc-N" in the runtime folders, or on
// Windows the named pipe "\\?\pipe\discord-ipc-N". The framing is shared; the channel itself
// is opened, peeked, read and written by ipc_transport_posix.cpp or ipc_transport_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "native/utils/json_reader.h"

namespace corvane::native::discord_rpc {

using Json = utils::Json;

enum Opcode : std::uint32_t { handshake = 0, frame = 1, close = 2, ping = 3, pong = 4 };

// Bodies longer than this are refused.
inline constexpr std::uint32_t kMaxFrameBody = 0x100000;
// Unread bytes a connection holds at most: room for two frames of the largest size. A client
// that keeps more waiting is dropped rather than followed without limit.
inline constexpr std::size_t kMaxBufferedBytes = 2 * (8 + std::size_t{kMaxFrameBody});

struct PresenceFrame {
  std::uint32_t opcode;
  Json body;
};

// A connected socket's descriptor, or a pipe's HANDLE; -1 is none on both.
using ChannelHandle = std::intptr_t;

// An open channel and the bytes of a frame that has not arrived whole.
class PresenceConnection {
 public:
  // Takes over a connected channel.
  explicit PresenceConnection(ChannelHandle channel,
                              std::size_t max_buffered = kMaxBufferedBytes);
  PresenceConnection(PresenceConnection&& other) noexcept;
  PresenceConnection& operator=(PresenceConnection&& other) noexcept;
  PresenceConnection(const PresenceConnection&) = delete;
  PresenceConnection& operator=(const PresenceConnection&) = delete;
  ~PresenceConnection();

  ChannelHandle channel() const { return channel_; }
  std::vector<std::uint8_t>& buffer() { return buffer_; }
  std::size_t max_buffered() const { return max_buffered_; }

 private:
  ChannelHandle channel_;
  std::size_t max_buffered_;
  std::vector<std::uint8_t> buffer_;
};

// The folders searched for the client's socket, in order: the runtime folder and the folders
// the client's sandboxed packages use inside it (none on Windows, where pipes have no folder).
std::vector<std::string> default_presence_socket_folders();

// The first of "discord-ipc-0" to "discord-ipc-9" that accepts a connection, trying each name
// in every folder before the next number (on Windows, each pipe name in turn).
std::optional<PresenceConnection> open_presence_pipe(const std::vector<std::string>& folders);

// Every whole frame that has arrived, in arrival order, without waiting for more; a body that
// is not JSON is dropped. Fails when the channel is closed or broken, on an oversized frame, or
// when more bytes are waiting than the connection may hold.
std::expected<std::vector<PresenceFrame>, std::string> read_presence_frames(
    PresenceConnection& connection);

std::expected<void, std::string> write_presence_frame(PresenceConnection& connection,
                                                      std::uint32_t opcode, const Json& value);

}  // namespace corvane::native::discord_rpc
