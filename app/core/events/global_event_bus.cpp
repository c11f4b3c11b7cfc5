#include "app/core/events/global_event_bus.h"

#include "app/core/log/named_log.h"

namespace corvane::app {

GlobalEventBus::GlobalEventBus() { qRegisterMetaType<AppErrorPtr>(); }

const char* AppError::what() const noexcept {
  try {
    what_ = toString().toStdString();
  } catch (...) {
    return "AppError";  // what() may not throw: a text that cannot be made falls back to the kind
  }
  return what_.c_str();
}

QString PluginNotLoadedError::toString() const {
  QString text = QStringLiteral("Plugin \"%1\" is not loaded").arg(pluginId_);
  if (mediaId_) text += QStringLiteral(" (mediaId: %1)").arg(*mediaId_);
  return text;
}

QString PluginErrorEvent::toString() const {
  return QStringLiteral("Plugin \"%1\" error: %2").arg(pluginId_, error_);
}

QString MalformedMediaIdError::toString() const {
  return QStringLiteral("Malformed media ID: \"%1\"").arg(mediaId_);
}

GlobalEventBus& GlobalEventBus::instance() {
  // Lives as long as the process; the channel is never closed.
  static GlobalEventBus bus;
  return bus;
}

void GlobalEventBus::emitError(AppErrorPtr error) {
  if (!error) return;
  try {
    log::info("GlobalEventBus", QStringLiteral("GlobalEventBus: ") + error->toString());
  } catch (...) {
    // a log line that cannot be written must not keep the error from its listeners
  }
  Q_EMIT errors(std::move(error));
}

QMetaObject::Connection GlobalEventBus::listen(QObject* context,
                                               std::function<void(const AppErrorPtr&)> listener) {
  return connect(
      this, &GlobalEventBus::errors, context,
      [listener = std::move(listener)](const AppErrorPtr& error) { listener(error); },
      Qt::QueuedConnection);
}

bool requirePlugin(const QString& pluginId, const QSet<QString>& loadedPluginIds) {
  if (loadedPluginIds.contains(pluginId)) return true;
  GlobalEventBus::instance().emitError(PluginNotLoadedError(pluginId));
  return false;
}

}  // namespace corvane::app
