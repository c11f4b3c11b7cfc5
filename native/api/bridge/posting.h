#pragma once

// Answers and stream items travel to the app as byte messages handed to its posting function,
// one per port. Posting may happen from any thread.

#include <cstdint>
#include <vector>

#include "bridge/wire.h"

namespace corvane::native::bridge {

// The app's posting function; null detaches posting (every later post is refused).
void set_post_function(wire::PostFn post);

// Hands one message to a port; false when the port refused it or nothing is attached. A
// refused answer is lost: the call is not repeated.
bool post_message(std::int64_t port, const std::vector<std::uint8_t>& message);

// The native end of an app event stream. Whoever keeps it posts the stream's items; when the
// last holder lets go, the stream's closing message is posted.
class StreamSink {
 public:
  explicit StreamSink(std::int64_t port) : port_(port) {}
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;
  ~StreamSink();

  std::int64_t port() const { return port_; }
  // Posts one complete answer message; false when the port refused it.
  bool post(const std::vector<std::uint8_t>& message) const { return post_message(port_, message); }

 private:
  std::int64_t port_;
};

}  // namespace corvane::native::bridge
