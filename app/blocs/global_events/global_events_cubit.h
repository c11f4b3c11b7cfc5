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
// the release notes of the version now running. An update counts as announced (and is not
// announced again for the same version and build) only once markUpdateShown says it was seen.
class GlobalEventsCubit : public Cubit<GlobalEventsState> {
 public:
  static inline QString projectPageUrl = QStringLiteral("https://corvane-audio.github.io/");

  explicit GlobalEventsCubit(db::SettingsDAO settings, QObject* parent = nullptr);
  QCoro::Task<> checkForUpdates();
  // Records that the dialog of `update` was shown, as the setting "updatePrompted". A failed
  // write is logged.
  QCoro::Task<> markUpdateShown(UpdateAvailable update);

 private:
  db::SettingsDAO settings_;
};

}  // namespace corvane::app
