#pragma once

#include <QString>
#include <exception>

// The app's one log front-end: named log lines ("Bootstrap", "DBProvider", "PluginService"...),
// one name per class or module. The name is the logging category, then the message and, where
// there is one, the error's text. Callable from any thread.
namespace corvane::app::log {

void info(const char* name, const QString& message);
void warning(const char* name, const QString& message);
void error(const char* name, const QString& message, const std::exception_ptr& error);

// The text of an error as users see it: the message of the app's and the bridge's error classes,
// else what() of a standard exception.
QString describeError(const std::exception_ptr& error);

}  // namespace corvane::app::log
