#pragma once

// What the framing of ipc.cpp needs of the channel, one implementation per system.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "native/discord_rpc/ipc.h"

namespace corvane::native::discord_rpc::transport {

// How many bytes are waiting, without reading them or waiting for any; a channel the client
// has closed is an error.
std::expected<std::size_t, std::string> bytes_waiting(ChannelHandle channel);

// Reads up to `size` bytes that are waiting; 0 when the channel has ended.
std::expected<std::size_t, std::string> read_waiting(ChannelHandle channel, std::uint8_t* data,
                                                     std::size_t size);

std::expected<void, std::string> write_all(ChannelHandle channel, const std::uint8_t* data,
                                           std::size_t size);

void close_channel(ChannelHandle channel);

}  // namespace corvane::native::discord_rpc::transport
