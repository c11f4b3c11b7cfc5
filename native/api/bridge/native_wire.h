#pragma once

// The native side's view of the shared wire rules: decoding failures end the process (both
// sides are generated from one description and checked by the interface hash at start, so a
// message that does not decode means a broken or mismatched peer), and answers are built in
// ordinary memory.

#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/wire.h"

namespace corvane::native::bridge {

struct NativeFail {
  [[noreturn]] static void fail(wire::Failure failure, std::string_view detail);
};

using Reader = wire::Reader<NativeFail>;
using Writer = wire::Writer<wire::ByteVector>;

// One answer message being built: the action byte, then the payload.
class Answer {
 public:
  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  Writer& writer() { return writer_; }
  void success() { writer_.write_action(wire::AnswerAction::Success); }
  void error() { writer_.write_action(wire::AnswerAction::Error); }

  std::vector<std::uint8_t> take() { return std::move(buffer_.bytes); }
  // The message in a buffer of exactly its length, for the synchronous entry point; given
  // back through the answer-release export.
  wire::SyncAnswer to_sync();

 private:
  wire::ByteVector buffer_;
  Writer writer_{buffer_};
};

// Argument buffers and synchronous answers live in the library's own allocator.
std::uint8_t* allocate_buffer(std::int32_t capacity);
std::uint8_t* resize_buffer(std::uint8_t* ptr, std::int32_t old_capacity, std::int32_t capacity);
void free_argument_buffer(std::uint8_t* ptr);
void free_sync_answer(wire::SyncAnswer answer);

}  // namespace corvane::native::bridge
