#pragma once

// The named developer log of the plug-in client ("PluginService", "PluginBloc" ...): never
// shown to the user.

#include <QString>

#include <exception>

#include "app/core/log/named_log.h"

namespace corvane::app::plugins::devlog {

inline void info(const char* name, const QString& message) { app::log::info(name, message); }
inline void warning(const char* name, const QString& message) { app::log::warning(name, message); }
// The message, then the error's text.
inline void error(const char* name, const QString& message, const std::exception_ptr& e) {
  app::log::error(name, message, e);
}

}  // namespace corvane::app::plugins::devlog
