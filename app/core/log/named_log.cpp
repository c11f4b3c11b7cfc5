#include "app/core/log/named_log.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <memory>
#include <string>
#include <unordered_map>

namespace corvane::app::log {

namespace {

// A category keeps the name pointer it is given, so the name lives beside it.
struct Category {
  explicit Category(std::string n) : name(std::move(n)), category(name.c_str()) {}
  std::string name;
  QLoggingCategory category;
};

// One category per name for the whole app, made on first use.
const QLoggingCategory& category(const char* name) {
  static QMutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<Category>> categories;
  QMutexLocker lock(&mutex);
  auto& slot = categories[name];
  if (!slot) slot = std::make_unique<Category>(name);
  return slot->category;
}

}  // namespace

void info(const char* name, const QString& message) { qCInfo(category(name)).noquote() << message; }

void warning(const char* name, const QString& message) {
  qCWarning(category(name)).noquote() << message;
}

void error(const char* name, const QString& message, const std::exception_ptr& e) {
  qCWarning(category(name)).noquote() << message << describeError(e);
}

QString describeError(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Every error of the app and the bridge carries its text in `what`.
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");  // a thrown value of no known kind has no text
  }
}

}  // namespace corvane::app::log
