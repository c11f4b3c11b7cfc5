#include "native/utils/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace corvane::native::log {
namespace {

// Without a sink, lines reach standard error only when a developer asks for them by setting
// CORVANE_LOG: the library otherwise writes no log of its own.
const bool to_standard_error = std::getenv("CORVANE_LOG") != nullptr;

Level level_from_environment() {
  const char* v = std::getenv("CORVANE_LOG");
  if (!v) return Level::info;
  std::string_view s(v);
  if (s == "debug") return Level::debug;
  if (s == "warning") return Level::warning;
  if (s == "error") return Level::error;
  return Level::info;
}

std::atomic<Level> min_level{level_from_environment()};
std::mutex sink_mutex;
Sink sink;

const char* level_name(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
  }
  return "?";
}

}  // namespace

void set_sink(Sink s) {
  std::lock_guard lock(sink_mutex);
  sink = std::move(s);
}

void set_level(Level level) { min_level = level; }

void write(Level level, std::string_view name, std::string_view message) {
  if (level < min_level.load()) return;
  std::lock_guard lock(sink_mutex);
  if (sink) {
    sink(level, name, message);
    return;
  }
  if (!to_standard_error) return;
  std::fprintf(stderr, "[%s] %.*s: %.*s\n", level_name(level), static_cast<int>(name.size()),
               name.data(), static_cast<int>(message.size()), message.data());
}

}  // namespace corvane::native::log
