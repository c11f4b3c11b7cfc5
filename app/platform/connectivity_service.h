#pragma once

#include <QObject>
#include <QStringList>

namespace corvane::app::platform {

// The system's connectivity reports: the kinds of connection that are up ("wifi", "mobile",
// "ethernet", "bluetooth", "vpn", "other", or "none").
class ConnectivityService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The service of this system; reports the current state soon after each call, so every
  // listener hears it, then each change.
  static ConnectivityService* system();

 Q_SIGNALS:
  void reported(const QStringList& kinds);
};

}  // namespace corvane::app::platform
