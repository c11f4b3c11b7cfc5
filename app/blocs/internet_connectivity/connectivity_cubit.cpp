/*
 * Turns the lists of network kinds reported by the connectivity service into a connected or
 * disconnected state. Until a first report names a known link, the state is disconnected.
 */
#include "app/blocs/internet_connectivity/connectivity_cubit.h"

#include "app/core/log/named_log.h"

namespace corvane::app {

ConnectivityCubit::ConnectivityCubit(platform::ConnectivityService* service, QObject* parent)
    : Cubit(ConnectivityState::disconnected, parent) {
  subscription_ = connect(service, &platform::ConnectivityService::reported, this,
                          [this](const QStringList& kinds) { onReport(kinds); });
}

void ConnectivityCubit::onReport(const QStringList& kinds) {
  // Holds no value before the first report, so that one is handled even if its list is empty.
  if (last_ == kinds) return;  // the same report again is no news
  last_ = kinds;
  static const QStringList links = {QStringLiteral("wifi"), QStringLiteral("mobile"),
                                    QStringLiteral("ethernet"), QStringLiteral("bluetooth"),
                                    QStringLiteral("vpn")};
  // One known link is enough: {"none", "vpn"} counts as connected, while {"none"} and an empty
  // list do not.
  const bool up =
      std::any_of(kinds.begin(), kinds.end(), [](const QString& k) { return links.contains(k); });
  const QString list = QLatin1Char('[') + kinds.join(QStringLiteral(", ")) + QLatin1Char(']');
  if (up) {
    emitState(ConnectivityState::connected);
    log::info("ConnectivityCubit", QStringLiteral("Connected to network: ") + list);
  } else {
    emitState(ConnectivityState::disconnected);
    log::info("ConnectivityCubit", QStringLiteral("Disconnected from network: ") + list);
  }
}

void ConnectivityCubit::close() {
  // Cut first, so that no report reaches a closed cubit.
  disconnect(subscription_);
  Cubit::close();
}

}  // namespace corvane::app
