/*
 * Ends the process with a worded message when a wire message fails to decode, and manages the
 * C-heap buffers that carry arguments in and synchronous answers out. A finished answer is copied
 * from its vector into one such buffer, which is later released through its pointer, so no size is
 * needed for the release.
 */
#include "native/api/bridge/native_wire.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "native/api/runtime/fatal.h"

namespace corvane::native::bridge {

void NativeFail::fail(wire::Failure failure, std::string_view detail) {
  std::string message;
  switch (failure) {
    case wire::Failure::bad_enum:
      message = "internal error: entered unreachable code: ";
      break;
    case wire::Failure::bad_tag:
      message = "not implemented: ";
      break;
    case wire::Failure::bad_utf8:
      message = "failed to convert the argument bytes into text: ";
      break;
    case wire::Failure::end_of_data:
      message = "failed to convert the argument bytes: unexpected end of the message: ";
      break;
    case wire::Failure::bad_count:
      message = "failed to reserve room for the argument: capacity overflow: ";
      break;
    case wire::Failure::bad_port:
      message = "failed to convert the stream sink into a port number: ";
      break;
    case wire::Failure::trailing_bytes:
      message = "assertion failed: the arguments did not use exactly the bytes sent: ";
      break;
  }
  message.append(detail);
  runtime::fatal(message);
}

wire::SyncAnswer Answer::to_sync() {
  auto bytes = take();
  // take() has emptied the answer by now, so to_sync works once per answer. An empty message still
  // gets a real one-byte buffer, with a length of 0.
  auto* ptr = allocate_buffer(static_cast<std::int32_t>(bytes.size()));
  std::memcpy(ptr, bytes.data(), bytes.size());
  return {ptr, static_cast<std::int32_t>(bytes.size())};
}

// These buffers cross the C boundary and are given back by address alone, so they come from
// the C allocator.
std::uint8_t* allocate_buffer(std::int32_t capacity) {
  // malloc(0) may return null, which the check below would take for exhausted memory, so 0 and
  // negative capacities become 1.
  const auto n = capacity > 0 ? static_cast<std::size_t>(capacity) : 1;
  auto* ptr = static_cast<std::uint8_t*>(std::malloc(n));  // NOLINT(cppcoreguidelines-no-malloc)
  if (!ptr) runtime::fatal("out of memory for a bridge buffer");
  return ptr;
}

// The old capacity is ignored because the allocator tracks it. realloc may move the block, so the
// old pointer is dead after this call.
std::uint8_t* resize_buffer(std::uint8_t* ptr, std::int32_t, std::int32_t capacity) {
  const auto n = capacity > 0 ? static_cast<std::size_t>(capacity) : 1;
  auto* grown = static_cast<std::uint8_t*>(std::realloc(ptr, n));  // NOLINT
  if (!grown) runtime::fatal("out of memory for a bridge buffer");
  return grown;
}

void free_argument_buffer(std::uint8_t* ptr) { std::free(ptr); }  // NOLINT

void free_sync_answer(wire::SyncAnswer answer) { std::free(answer.ptr); }  // NOLINT

}  // namespace corvane::native::bridge
