#pragma once

#include <string_view>

namespace corvane::native::runtime {

// Ends the process after writing `message` (and, unless CORVANE_BACKTRACE is "0", a backtrace
// of the calling thread) to standard error. Internal faults that leave no sound way to go on
// end here.
[[noreturn]] void fatal(std::string_view message);

// Installs a handler for uncaught exceptions and std::terminate that reports the same way, and
// turns backtraces on for every later report unless CORVANE_BACKTRACE is "0". It leaves the
// process environment alone, since other threads may be reading it.
void init_app();

}  // namespace corvane::native::runtime
