/*
 * Writes the database modules' log lines through Qt categories that are built at the first use of
 * a name and kept until the program ends.
 */
#include "app/services/db/db_log.h"

#include "app/core/log/named_log.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <memory>
#include <string>
#include <unordered_map>

namespace corvane::app::db::log {

namespace {

// A category keeps the name pointer it is given, so the name lives beside it.
struct Category {
  explicit Category(std::string n) : name(std::move(n)), category(name.c_str()) {}
  std::string name;
  QLoggingCategory category;
};

const QLoggingCategory& category(const char* name) {
  static QMutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<Category>> categories;
  QMutexLocker lock(&mutex);
  // The map is keyed by the name's text, so equal names at different addresses share one category.
  // The heap object stays where it is when the map rehashes, which keeps the returned reference
  // valid after the lock is released.
  auto& slot = categories[name];
  if (!slot) slot = std::make_unique<Category>(name);
  return slot->category;
}

QString describe(const std::exception_ptr& error) { return app::log::describeError(error); }

}  // namespace

void info(const char* name, const QString& message) { qCInfo(category(name)).noquote() << message; }

void warning(const char* name, const QString& message) {
  qCWarning(category(name)).noquote() << message;
}

void error(const char* name, const QString& message, const std::exception_ptr& e) {
  qCWarning(category(name)).noquote() << message << describe(e);
}

}  // namespace corvane::app::db::log
