#include "app/core/log/named_log.h"

#include "app/bridge/bridge_errors.h"
#include "app/services/db/db_log.h"

namespace corvane::app::log {

// One set of categories for the whole app: the database modules already keep them by name.
void info(const char* name, const QString& message) { db::log::info(name, message); }

void warning(const char* name, const QString& message) { db::log::warning(name, message); }

void error(const char* name, const QString& message, const std::exception_ptr& e) {
  db::log::error(name, message, e);
}

QString describeError(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const bridge::NativeError& e) {
    return e.text();
  } catch (const bridge::BridgeException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace corvane::app::log
