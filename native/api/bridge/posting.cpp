/*
 * Hands byte messages to the app through one process-wide function pointer, kept in an atomic so
 * that it can be replaced while other threads are posting.
 */
#include "native/api/bridge/posting.h"

#include <atomic>

#include "native/utils/log.h"

namespace corvane::native::bridge {
namespace {

std::atomic<wire::PostFn> post_function{nullptr};

}  // namespace

void set_post_function(wire::PostFn post) { post_function.store(post); }

bool post_message(std::int64_t port, const std::vector<std::uint8_t>& message) {
  // Loaded once, so the null test and the call see the same function even if it is replaced in
  // between.
  const wire::PostFn post = post_function.load();
  const wire::PostedMessage m{message.data(), static_cast<std::int64_t>(message.size())};
  if (!post || !post(port, &m)) {
    log::debug("Bridge", "a message to port " + std::to_string(port) + " was refused");
    return false;
  }
  return true;
}

StreamSink::~StreamSink() {
  post_message(port_, {static_cast<std::uint8_t>(wire::AnswerAction::CloseStream)});
}

}  // namespace corvane::native::bridge
