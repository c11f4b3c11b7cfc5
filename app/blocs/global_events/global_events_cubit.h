#pragma once

#include <QCoroTask>
#include <QString>
#include <variant>

#include "app/core/blocs/cubit.h"
#include "app/services/db/dao/settings_dao.h"

namespace corvane::app {

struct GlobalEventsInitial {
  bool operator==(const GlobalEventsInitial&) const = default;
};
struct UpdateAvailable {
  QString newVer;
  QString newBuild;
  QString projectPage;
  bool operator==(const UpdateAvailable&) const = default;
};
struct WhatIsNewState {
  QString changelogs;
  bool operator==(const WhatIsNewState&) const = default;
};
using GlobalEventsState = std::variant<GlobalEventsInitial, UpdateAvailable, WhatIsNewState>;

// At most one app-wide event per run from the start-up update check: an available update, or
// the release notes of the version now running.
class GlobalEventsCubit : public Cubit<GlobalEventsState> {
 public:
  static inline QString projectPageUrl = QStringLiteral("https://corvane-audio.github.io/");

  explicit GlobalEventsCubit(db::SettingsDAO settings, QObject* parent = nullptr);
  QCoro::Task<> checkForUpdates();

 private:
  db::SettingsDAO settings_;
};

}  // namespace corvane::app
