#pragma once

#include <QStringList>

#include "app/core/blocs/cubit.h"
#include "app/platform/connectivity_service.h"

namespace corvane::app {

enum class ConnectivityState { connected, disconnected };

// Whether the machine has a usable network link, as the system last reported it.
class ConnectivityCubit : public Cubit<ConnectivityState> {
 public:
  explicit ConnectivityCubit(
      platform::ConnectivityService* service = platform::ConnectivityService::system(),
      QObject* parent = nullptr);
  void close() override;

 private:
  void onReport(const QStringList& kinds);

  QMetaObject::Connection subscription_;
  std::optional<QStringList> last_;
};

}  // namespace corvane::app
