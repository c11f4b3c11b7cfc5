#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/services/db/db_future.h"

namespace corvane::app::db {

// The app's one database "dbv3" in the application-support folder: opened once and shared by
// every data-access object, reset at start when the backup side asked for it, and kept tidy by a
// maintenance job once per start.
class DBProvider {
 public:
  DBProvider() = delete;

  static inline const QString instanceName = QStringLiteral("dbv3");
  static inline const QString resetRequestFile = QStringLiteral("reset_requested");
  static constexpr std::chrono::milliseconds maintenanceDelay{30000};

  using MaintenanceTask = std::function<QCoro::Task<>()>;
  // Runs a task (the backup repository's serial queue) and completes when it has run.
  using MaintenanceRunner = std::function<QCoro::Task<>(MaintenanceTask)>;

  // Set by init; every data-access object is built on it.
  static inline DbFuture db;
  static inline QString appDocDir;
  static inline QString appSuppDir;

  // Records the folders, opens the database and carries out a pending reset request. Fails
  // with the open's error, a FormatError for an invalid request, or a FileSystemError when the
  // snapshot it names is missing; the database and the request then stay as they were.
  static QCoro::Task<DatabasePtr> init(QString appDocDir, QString appSuppDir);
  // The open instance, the open under way, or a new open.
  static DbFuture openDB();
  static void cancelMaintenance();
  // Makes sure the reserved playlists exist, then starts the one-shot maintenance timer.
  static QCoro::Task<> scheduleMaintenance(MaintenanceRunner runner);
  // What the timer hands to the runner: history, cache and search-history clean-up.
  static QCoro::Task<> maintenanceJob();
  // The pending maintenance timer, or null; only the tests read it, to run maintenance now.
  static QTimer* pendingMaintenance() { return pendingMaintenance_.data(); }

  static DbFuture _openCanonical();
  static QCoro::Task<> _resetDB();

 private:
  static inline DbFuture inFlight_;
  static inline QPointer<QTimer> pendingMaintenance_;
};

}  // namespace corvane::app::db
