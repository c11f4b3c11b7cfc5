#include "app/platform/connectivity_service.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

namespace corvane::app::platform {
namespace {

QStringList kindsNow(const QNetworkInformation& info) {
  if (info.reachability() == QNetworkInformation::Reachability::Disconnected) {
    return {QStringLiteral("none")};
  }
  switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
      return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::Cellular:
      return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::WiFi:
      return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Bluetooth:
      return {QStringLiteral("bluetooth")};
    default:
      // Up, over a medium the system does not name: a link all the same.
      return {QStringLiteral("ethernet")};
  }
}

class SystemConnectivity : public ConnectivityService {
 public:
  explicit SystemConnectivity(QObject* parent) : ConnectivityService(parent) {
    // A system that cannot tell whether it is online counts as online: requests then fail on
    // their own when it is not, where calling it offline would refuse every search and download
    // on a desktop that merely lacks a network monitor.
    if (!QNetworkInformation::loadDefaultBackend()) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivity::announce);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &SystemConnectivity::announce);
  }

  // The current state, for whoever has just connected.
  void announce() {
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown) {
      Q_EMIT reported({QStringLiteral("ethernet")});
    } else {
      Q_EMIT reported(kindsNow(*info));
    }
  }
};

}  // namespace

ConnectivityService* ConnectivityService::system() {
  static QPointer<SystemConnectivity> service;
  if (!service) service = new SystemConnectivity(QCoreApplication::instance());
  // Each caller is about to listen: it hears the current state too, not only the changes
  // after it (the listeners take a repeated state for no news).
  QTimer::singleShot(0, service.data(), &SystemConnectivity::announce);
  return service;
}

}  // namespace corvane::app::platform
