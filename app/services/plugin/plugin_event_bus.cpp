#include "app/services/plugin/plugin_event_bus.h"

#include "app/core/log/named_log.h"

namespace corvane::app::plugins {

namespace {
const char* const kPluginEventBusLog = PluginEventBus::logName;
}

const std::shared_ptr<PluginEventBus>& PluginEventBus::sharedInstance() {
  static const auto bus = std::make_shared<PluginEventBus>();
  return bus;
}

void PluginEventBus::connect(const std::shared_ptr<bridge::PluginManager>& manager) {
  if (connected_) {
    log::info(kPluginEventBusLog,
              QStringLiteral("PluginEventBus already connected — ignoring duplicate connect call"));
    return;
  }
  stream_.emplace(bridge::initPluginEventStream(manager));
  stream_->listen(
      [this](const bridge::PluginManagerEvent& event) {
        log::info(kPluginEventBusLog, QStringLiteral("PluginEvent: ") + event.toString());
        events_.add(event);
      },
      [](std::exception_ptr error) {
        log::error(kPluginEventBusLog,
                   QStringLiteral("PluginEventBus stream error: ") + log::describeError(error),
                   error);
      },
      [this] {
        log::info(kPluginEventBusLog, QStringLiteral("Native plugin event stream closed"));
        connected_ = false;
      });
  connected_ = true;
  log::info(kPluginEventBusLog, QStringLiteral("PluginEventBus connected to native event stream"));
}

void PluginEventBus::disconnect() {
  if (stream_) stream_->cancel();
  stream_.reset();
  connected_ = false;
}

}  // namespace corvane::app::plugins
