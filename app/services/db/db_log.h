#pragma once

#include <QString>
#include <exception>

// Named log lines of the database modules ("DBProvider", "PlaylistDAO"...), written through Qt's
// categorised logging with the name as category.
namespace corvane::app::db::log {

void info(const char* name, const QString& message);
void warning(const char* name, const QString& message);
// The message, then the error's text.
void error(const char* name, const QString& message, const std::exception_ptr& error);

}  // namespace corvane::app::db::log
