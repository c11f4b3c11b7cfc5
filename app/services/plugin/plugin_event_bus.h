#pragma once

// The one subscriber of the native plug-in manager's event stream, rebroadcasting every event
// to any number of listeners in the app.

#include <memory>
#include <optional>

#include "app/bridge/generated/api.h"
#include "app/core/streams/streams.h"
#include "app/plugins/utils/async_utils.h"

namespace corvane::app::plugins {

class PluginEventBus {
 public:
  static inline const char* const logName = "PluginEventBus";

  // The app's bus.
  static PluginEventBus& instance() { return *sharedInstance(); }
  static const std::shared_ptr<PluginEventBus>& sharedInstance();

  PluginEventBus() = default;
  PluginEventBus(const PluginEventBus&) = delete;
  PluginEventBus& operator=(const PluginEventBus&) = delete;

  // Opens the native stream once; a second call while connected only logs.
  void connect(const std::shared_ptr<bridge::PluginManager>& manager);
  // Closes the stream, so that the next `connect` (the services set up again, with a manager
  // of their own) opens its manager's; listeners stay.
  void disconnect();
  bool isConnected() const { return connected_; }

  Subscription listen(std::function<void(const bridge::PluginManagerEvent&)> onEvent) {
    return events_.listen(std::move(onEvent));
  }
  Broadcast<bridge::PluginManagerEvent>& events() { return events_; }

 private:
  Broadcast<bridge::PluginManagerEvent> events_{Delivery::queued};
  std::optional<bridge::NativeStream<bridge::PluginManagerEvent>> stream_;
  bool connected_ = false;
};

}  // namespace corvane::app::plugins
