/*
 * Sorts plug-in failures out of arbitrary exceptions and reports them. The pointer from
 * pluginError drives both the app-wide event and the page message, so errors of another kind pass
 * through untouched.
 */
#include "app/plugins/blocs/plugin_request_steps.h"

#include "app/core/events/global_event_bus.h"

namespace corvane::app::plugins {

const PluginException* pluginError(const std::exception_ptr& error) {
  return exceptionAs<PluginException>(error);
}

bool publishPluginError(const std::exception_ptr& error, const QString& notFoundText,
                        const std::function<void(const QString& message)>& showOnPage) {
  const auto* failure = pluginError(error);
  if (!failure) return false;
  const QString id = failure->pluginId().value_or(QStringLiteral("unknown"));
  if (dynamic_cast<const PluginNotLoadedException*>(failure)) {
    GlobalEventBus::instance().emitError(PluginNotLoadedError(id));
  } else if (dynamic_cast<const PluginNotFoundException*>(failure)) {
    GlobalEventBus::instance().emitError(PluginErrorEvent(id, notFoundText + id));
  }
  // Runs for each kind of plug-in failure, including those that raised no app-wide event.
  if (showOnPage) showOnPage(failure->message());
  return true;
}

}  // namespace corvane::app::plugins
