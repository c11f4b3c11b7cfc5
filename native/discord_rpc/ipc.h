#pragma once

// The local channel of the Discord desktop client: a Unix domain socket "discord-ipc-N" in the
// runtime folders, carrying frames of an opcode, a length and a JSON body (little-endian).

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

struct PresenceFrame {
  std::uint32_t opcode;
  Json body;
};

// An open channel and the bytes of a frame that has not arrived whole.
class PresenceConnection {
 public:
  // Takes over a connected stream socket.
  explicit PresenceConnection(int fd);
  PresenceConnection(PresenceConnection&& other) noexcept;
  PresenceConnection& operator=(PresenceConnection&& other) noexcept;
  PresenceConnection(const PresenceConnection&) = delete;
  PresenceConnection& operator=(const PresenceConnection&) = delete;
  ~PresenceConnection();

  int fd() const { return fd_; }
  std::vector<std::uint8_t>& buffer() { return buffer_; }

 private:
  int fd_;
  std::vector<std::uint8_t> buffer_;
};

// The folders searched for the client's socket, in order: the runtime folder and the folders
// the client's sandboxed packages use inside it.
std::vector<std::string> default_presence_socket_folders();

// The first of "discord-ipc-0" to "discord-ipc-9" that accepts a connection, trying each name
// in every folder before the next number.
std::optional<PresenceConnection> open_presence_pipe(const std::vector<std::string>& folders);

// Every whole frame that has arrived, in arrival order, without waiting for more; a body that
// is not JSON is dropped. Fails when the channel is closed or broken, or on an oversized frame.
std::expected<std::vector<PresenceFrame>, std::string> read_presence_frames(
    PresenceConnection& connection);

std::expected<void, std::string> write_presence_frame(PresenceConnection& connection,
                                                      std::uint32_t opcode, const Json& value);

}  // namespace corvane::native::discord_rpc
