#pragma once

#include <functional>
#include <string_view>

// The native library's named log: one name per module ("PluginManager", "HttpClient"), given
// to the sink when one is installed, and otherwise dropped, or written to standard error when
// CORVANE_LOG is set. Secrets never go through it.
namespace corvane::native::log {

enum class Level { debug, info, warning, error };

using Sink = std::function<void(Level, std::string_view name, std::string_view message)>;

// Replaces the destination of every log line; an empty sink restores the default.
void set_sink(Sink sink);

// Lines below this level are dropped. Defaults to info, or to what CORVANE_LOG names
// ("debug", "info", "warning", "error").
void set_level(Level level);

void write(Level level, std::string_view name, std::string_view message);

inline void debug(std::string_view name, std::string_view message) {
  write(Level::debug, name, message);
}
inline void info(std::string_view name, std::string_view message) {
  write(Level::info, name, message);
}
inline void warning(std::string_view name, std::string_view message) {
  write(Level::warning, name, message);
}
inline void error(std::string_view name, std::string_view message) {
  write(Level::error, name, message);
}

}  // namespace corvane::native::log
