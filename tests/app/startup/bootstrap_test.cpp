#include "app/services/bootstrap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPromise>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

#include "app/bridge/native_lib.h"
#include "app/repository/backup/backup_repository.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app {
namespace {

using Step = BootstrapSteps::Step;

Step failing(const char* message) {
  return [message]() -> QCoro::Task<> {
    throw std::runtime_error(message);
    co_return;
  };
}

Step recording(QStringList& ran, QString name) {
  return [&ran, name]() -> QCoro::Task<> {
    ran << name;
    co_return;
  };
}

class BootstrapTest : public testing::StartupFixture {};

TEST_F(BootstrapTest, AFirstStartOpensEverythingAndLeavesTheFirstRunFlagsUnset) {
  // The library the build made, as the program finds it beside itself.
  qputenv(bridge::NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/bin");
  BootstrapSteps steps = BootstrapSteps::standard();
  steps.initNativeLib = testing::startNativeLibOnce;
  testing::await(bootstrapApp(steps));

  EXPECT_TRUE(bridge::NativeLib::instance().isInitialized());
  EXPECT_EQ(db::DBProvider::appSuppDir, applicationSupportFolder());
  EXPECT_TRUE(db::DBProvider::appSuppDir.startsWith(home()));
  EXPECT_EQ(db::DBProvider::appDocDir, documentsFolder());
  EXPECT_TRUE(ServiceLocator::isSetUp());
  (void)ServiceLocator::cacheDAO();
  // Maintenance was scheduled: the reserved playlists exist and its timer waits.
  db::TrackDAO tracks(db::DBProvider::db);
  db::PlaylistDAO playlists(db::DBProvider::db, tracks);
  for (const auto& name :
       {db::PlaylistDAO::liked, db::PlaylistDAO::downloads, db::PlaylistDAO::localMusic}) {
    EXPECT_TRUE(testing::await(playlists.getPlaylistByName(name)).has_value())
        << name.toStdString();
  }
  EXPECT_NE(db::DBProvider::pendingMaintenance(), nullptr);
  EXPECT_FALSE(OnboardingService::isDone());
}

TEST_F(BootstrapTest, MaintenanceWaitsBehindBackupWork) {
  BootstrapSteps steps = BootstrapSteps::standard();
  steps.initNativeLib = []() -> QCoro::Task<> { co_return; };
  testing::await(bootstrapApp(steps));
  // Backup work that holds the backup queue until the gate opens.
  QPromise<void> gate;
  gate.start();
  auto backupWork = ServiceLocator::backupRepository().runMaintenance(
      [opened = gate.future()]() -> QCoro::Task<> { co_await opened; });
  testing::LogCapture log;
  auto purged = [&] {
    return std::any_of(log.lines().begin(), log.lines().end(),
                       [](const QString& line) { return line.contains("Purged"); });
  };
  ASSERT_NE(db::DBProvider::pendingMaintenance(), nullptr);
  db::DBProvider::pendingMaintenance()->start(0);  // the maintenance time has come
  testing::drainEvents();
  EXPECT_FALSE(purged());
  gate.finish();
  testing::await(std::move(backupWork));
  EXPECT_TRUE(testing::waitUntil(purged)) << log.lines().join('\n').toStdString();
}

TEST_F(BootstrapTest, TheOnboardingFlagIsReadFromTheSettings) {
  BootstrapSteps steps = BootstrapSteps::standard();
  steps.initNativeLib = []() -> QCoro::Task<> { co_return; };
  auto first = bootstrapApp(steps);
  testing::await(std::move(first));
  EXPECT_FALSE(OnboardingService::isDone());
  testing::await(OnboardingService::markDone(db::SettingsDAO(db::DBProvider::db)));
  EXPECT_TRUE(OnboardingService::isDone());

  // The next start reads what was stored.
  forget();
  testing::await(bootstrapApp(steps));
  EXPECT_TRUE(OnboardingService::isDone());
}

TEST_F(BootstrapTest, AFatalStepEndsTheStartWithItsError) {
  QStringList ran;
  BootstrapSteps steps{
      .initNativeLib = recording(ran, "native"),
      .openDatabase = failing("database broken"),
      .setupServices = recording(ran, "services"),
      .scheduleMaintenance = recording(ran, "maintenance"),
      .cleanInterruptedBackupWork = recording(ran, "backup"),
      .ensureHostedRepositories = recording(ran, "repositories"),
      .initializePluginSystem = recording(ran, "plugins"),
      .startLocalMusicAutoScan = recording(ran, "scan"),
      .loadFirstRunFlags = recording(ran, "flags"),
  };
  try {
    testing::await(bootstrapApp(steps));
    FAIL() << "the start went on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "database broken");
  }
  EXPECT_EQ(ran, QStringList{"native"});
}

TEST_F(BootstrapTest, LoggedStepsFailAloneWithTheirOwnLines) {
  QStringList ran;
  BootstrapSteps steps{
      .initNativeLib = recording(ran, "native"),
      .openDatabase = recording(ran, "database"),
      .setupServices = recording(ran, "services"),
      .scheduleMaintenance = recording(ran, "maintenance"),
      .cleanInterruptedBackupWork = failing("no staging"),
      .ensureHostedRepositories = failing("offline"),
      .initializePluginSystem = failing("no plugins folder"),
      .startLocalMusicAutoScan = failing("no music"),
      .loadFirstRunFlags = recording(ran, "flags"),
  };
  testing::LogCapture log;
  testing::await(bootstrapApp(steps));
  EXPECT_EQ(ran, (QStringList{"native", "database", "services", "maintenance", "flags"}));
  for (const char* line :
       {"Bootstrap: Backup staging cleanup skipped no staging",
        "Bootstrap: Hosted repository reconciliation skipped offline",
        "Bootstrap: Plugin system initialization failed (non-fatal) no plugins folder",
        "Bootstrap: Local music auto-scan skipped no music"}) {
    EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n"
                                                       << log.lines().join('\n').toStdString();
  }
}

TEST_F(BootstrapTest, UnreadableFlagsKeepTheFirstRunScreens) {
  BootstrapSteps steps = BootstrapSteps::standard();
  steps.initNativeLib = []() -> QCoro::Task<> { co_return; };
  steps.scheduleMaintenance = []() -> QCoro::Task<> {
    // The database goes away before the flags are read.
    db::DBProvider::db = db::DbFuture::pending();
    db::DBProvider::db.fail(std::make_exception_ptr(std::runtime_error("closed")));
    co_return;
  };
  testing::LogCapture log;
  testing::await(bootstrapApp(steps));
  EXPECT_FALSE(OnboardingService::isDone());
  EXPECT_TRUE(
      log.contains("Bootstrap: Could not load bootstrap flag (will re-run bootstrap) closed"))
      << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace corvane::app
