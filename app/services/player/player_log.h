#pragma once

#include <QString>
#include <exception>

#include "app/services/db/db_log.h"

namespace corvane::app::player {

// The text of a caught error, as the log lines and the error handler read it.
inline QString errorText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

inline void logLine(const char* name, const QString& message) { db::log::info(name, message); }

}  // namespace corvane::app::player
