// The app's log front-end for the fuzz targets: the readers under test log their refusals, and
// a fuzz run has no use for the lines.
#include "app/core/log/named_log.h"

namespace corvane::app::log {

void info(const char*, const QString&) {}
void warning(const char*, const QString&) {}
void error(const char*, const QString&, const std::exception_ptr&) {}
QString describeError(const std::exception_ptr&) { return {}; }

}  // namespace corvane::app::log
