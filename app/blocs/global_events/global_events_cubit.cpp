#include "app/blocs/global_events/global_events_cubit.h"

#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/corvane_updater_tools.h"

namespace corvane::app {

GlobalEventsCubit::GlobalEventsCubit(db::SettingsDAO settings, QObject* parent)
    : Cubit(GlobalEventsInitial{}, parent), settings_(std::move(settings)) {
  plugins::startDetached(checkForUpdates());
}

// Started from the constructor and awaited by nobody: the holder may be gone after any wait.
QCoro::Task<> GlobalEventsCubit::checkForUpdates() {
  QPointer<GlobalEventsCubit> self(this);
  auto checking = updater::getAppUpdates();
  const QVariantMap result = co_await checking;
  if (!self || isClosed()) co_return;
  if (const QVariant notes = result.value(QStringLiteral("changelogs")); notes.isValid()) {
    emitState(WhatIsNewState{notes.toString()});
    co_return;
  }
  if (!result.value(QStringLiteral("results")).toBool()) co_return;
  auto notifying = settings_.getSettingBool(QStringLiteral("auto_update_notify"));
  const bool notify = (co_await notifying).value_or(true);
  if (!self || !notify) co_return;

  const QString newVer = result.value(QStringLiteral("newVer")).toString();
  const QString newBuild = result.value(QStringLiteral("newBuild")).toString();
  const QString key = newVer + u'+' + newBuild;
  auto prompted = settings_.getSettingStr(QStringLiteral("updatePrompted"));
  const std::optional<QString> last = co_await prompted;
  if (!self || last == key) co_return;
  // Recorded by markUpdateShown once the dialog is up: an update nobody saw is announced again
  // in the next run.
  log::info("GlobalEventsCubit", QStringLiteral("Update available: ") + key);
  if (!isClosed()) emitState(UpdateAvailable{newVer, newBuild, projectPageUrl});
}

QCoro::Task<> GlobalEventsCubit::markUpdateShown(UpdateAvailable update) {
  const QString key = update.newVer + u'+' + update.newBuild;
  // Its own copy: the holder may be closed and gone before the write ends.
  const db::SettingsDAO settings = settings_;
  try {
    auto storing = settings.putSettingStr(QStringLiteral("updatePrompted"), key);
    co_await storing;
  } catch (const std::exception& e) {
    // The dialog was seen all the same; at worst it comes again in the next run.
    log::warning("GlobalEventsCubit", QStringLiteral("Could not record the shown update %1: %2")
                                          .arg(key, QString::fromUtf8(e.what())));
  }
}

}  // namespace corvane::app
