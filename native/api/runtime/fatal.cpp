#include "native/api/runtime/fatal.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace corvane::native::runtime {
namespace {

constexpr const char* kBacktraceVariable = "CORVANE_BACKTRACE";

// What an unset CORVANE_BACKTRACE means: off until the app's start turns backtraces on.
std::atomic<bool> backtraces_by_default{false};

bool backtraces_wanted() {
  const char* value = std::getenv(kBacktraceVariable);
  if (!value) return backtraces_by_default.load();
  return std::strcmp(value, "0") != 0;
}

void write_report(std::string_view message) {
  std::fprintf(stderr, "corvane_native: fatal: %.*s\n", static_cast<int>(message.size()),
               message.data());
  if (backtraces_wanted()) {
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
  }
  std::fflush(stderr);
}

std::terminate_handler previous_handler = nullptr;
std::mutex handler_mutex;

void report_termination() {
  std::string message = "terminate called";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      message = "uncaught exception of unknown type";
    }
  }
  write_report(message);
  std::terminate_handler previous;
  {
    std::lock_guard lock(handler_mutex);
    previous = previous_handler;
  }
  if (previous) previous();
  std::abort();
}

}  // namespace

void fatal(std::string_view message) {
  write_report(message);
  std::abort();
}

void init_app() {
  // The default is kept here rather than written into the environment: this runs on a worker
  // while the app's threads read the environment (getenv takes no lock), and a setenv that adds
  // a name moves the array they may be walking, which crashes them.
  backtraces_by_default.store(true);
  std::lock_guard lock(handler_mutex);
  std::terminate_handler before = std::set_terminate(report_termination);
  // A second call must not chain the handler to itself, or reports would repeat forever.
  if (before != report_termination) previous_handler = before;
}

}  // namespace corvane::native::runtime
