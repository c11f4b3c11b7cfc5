#pragma once

// The two dispatch entry points, served by the generated dispatch.

#include <cstdint>

#include "bridge/wire.h"

namespace corvane::native::bridge {

// Serves the task and pool ids; the answer goes to `port`.
void dispatch_primary(std::int32_t id, std::int64_t port, std::uint8_t* ptr, std::int32_t capacity,
                      std::int32_t used);

// Serves the now ids on the calling thread and returns the answer.
wire::SyncAnswer dispatch_sync(std::int32_t id, std::uint8_t* ptr, std::int32_t capacity,
                               std::int32_t used);

}  // namespace corvane::native::bridge
