#pragma once

#include <QString>
#include <exception>

#include "app/core/log/named_log.h"
#include "app/services/db/db_log.h"

namespace corvane::app::player {

// The text of a caught error, as the log lines and the error handler read it.
inline QString errorText(const std::exception_ptr& error) { return log::describeError(error); }

inline void logLine(const char* name, const QString& message) { db::log::info(name, message); }

}  // namespace corvane::app::player
