#include "app/services/plugin/plugin_exceptions.h"

#include "app/core/log/named_log.h"

namespace corvane::app::plugins {

PluginException::PluginException(std::optional<QString> pluginId, QString message,
                                 std::exception_ptr cause)
    : pluginId_(std::move(pluginId)), message_(std::move(message)), cause_(std::move(cause)) {}

QString PluginException::toString() const {
  QString out = QString::fromLatin1(className()) + QStringLiteral(": ") + message_;
  if (pluginId_) out += QStringLiteral(" [plugin: ") + *pluginId_ + QStringLiteral("]");
  if (cause_) out += QStringLiteral(" (cause: ") + log::describeError(cause_) + QStringLiteral(")");
  return out;
}

const char* PluginException::what() const noexcept {
  try {
    what_ = toString().toStdString();
  } catch (...) {
    return "PluginException";  // what() may not throw: a text that cannot be made gives the kind
  }
  return what_.c_str();
}

}  // namespace corvane::app::plugins
