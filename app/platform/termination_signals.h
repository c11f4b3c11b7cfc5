#pragma once

#include <functional>

namespace corvane::app::platform {

// SIGTERM and SIGINT (a session that ends, `kill`, Ctrl+C in a terminal) end the program the
// way its own quit does, on the UI thread, instead of killing it in the middle of a write.
class TerminationSignals {
 public:
  // Starts catching the signals; one that arrives before a handler is set waits for it.
  static void install();
  // What a caught signal does; a signal already caught runs it at once (queued).
  static void onSignal(std::function<void()> handler);
};

}  // namespace corvane::app::platform
