/*
 * Brings the application up by running a list of replaceable steps one after another, then sets up
 * the player separately. In bootstrapApp an error from the first group leaves the coroutine at
 * once, while each step of the second group runs through logged. The order matters: later steps
 * use the database and the ServiceLocator entries that earlier ones set up. setupPlayerCubit fills
 * a single slot that corvanePlayerCubit reads and endPlayerCubit empties.
 */
#include "app/services/bootstrap.h"

#include <QStandardPaths>
#include <stdexcept>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/bridge/native_lib.h"
#include "app/service_locator.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/utils/settle.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/repository/backup/backup_repository.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_errors.h"
#include "app/services/db/db_provider.h"
#include "app/services/local_music_service.h"
#include "app/services/onboarding_service.h"
#include "app/services/player/player_messages.h"
#include "app/services/player_initializer.h"
#include "app/services/plugin_bootstrap_service.h"

namespace corvane::app {

namespace {

constexpr const char* kBootstrapLog = "Bootstrap";

namespace steps {

QCoro::Task<> initNativeLib() {
  auto init = bridge::NativeLib::instance().init();
  co_await init;
}

// Both folders are looked up before the database is touched, so an unknown folder ends the step
// with its own message.
QCoro::Task<> openDatabase() {
  const QString docs = documentsFolder();
  const QString support = applicationSupportFolder();
  auto opened = db::DBProvider::init(docs, support);
  co_await opened;
}

QCoro::Task<> setupServices() {
  auto setup = ServiceLocator::setup();
  co_await setup;
}

QCoro::Task<> scheduleMaintenance() {
  // In the backup repository's serial queue, so that maintenance never overlaps backup work.
  std::shared_ptr<backup::BackupRepository> backups =
      ServiceLocator::backupRepositorySlot.shared();
  // The runner holds a shared pointer to the repository, which keeps it alive for as long as the
  // scheduled job may still call it.
  db::DBProvider::MaintenanceRunner runner = [backups](db::DBProvider::MaintenanceTask task) {
    return backups->runMaintenance(std::move(task));
  };
  auto scheduled = db::DBProvider::scheduleMaintenance(std::move(runner));
  co_await scheduled;
}

QCoro::Task<> cleanInterruptedBackupWork() {
  auto cleaning = ServiceLocator::backupRepository().cleanInterruptedWork();
  co_await cleaning;
}

QCoro::Task<> ensureHostedRepositories() {
  auto ensuring = plugins::PluginBootstrapService::ensureHostedRepositoriesPresent(
      ServiceLocator::pluginRepositoryService());
  co_await ensuring;
}

QCoro::Task<> initializePluginSystem() {
  auto started = ServiceLocator::initializePluginSystem();
  co_await started;
  log::info(kBootstrapLog, QStringLiteral("Plugin system initialized successfully"));
}

// Started and not awaited: a slow or failing scan must not hold up the start.
QCoro::Task<> runLocalMusicScan() {
  // The lambda is a coroutine, so the service it creates lives in its frame until the scan has
  // finished.
  const auto scanOnce = []() -> QCoro::Task<> {
    const auto service = LocalMusicService::create();
    auto scanning = service.scanAndPersist();
    co_await scanning;
  };
  // Nobody awaits this scan, so its failure has to be logged here; bootstrapApp has no way to see
  // it.
  auto scan = logged(kBootstrapLog, QStringLiteral("Local music auto-scan skipped"), scanOnce);
  co_await scan;
}

// Dropping a QCoro task does not cancel it: the coroutine has already started and continues from
// the event loop.
void startLocalMusicScan() {
  auto scan = runLocalMusicScan();
  (void)scan;
}

// Only reading the setting is awaited by the bootstrap; the scan it may start runs on by itself.
QCoro::Task<> startLocalMusicAutoScan() {
  const db::SettingsDAO settings(db::DBProvider::db);
  const auto enabled = co_await settings.getSettingBool(QStringLiteral("localMusicAutoScan"));
  // A setting that was never stored counts as on, so only a stored false prevents the scan.
  if (enabled.value_or(true)) startLocalMusicScan();
}

// The two flags load in turn, so an error in the onboarding check also leaves the plug-in flag
// unloaded for this start.
QCoro::Task<> loadFirstRunFlags() {
  const db::SettingsDAO settings(db::DBProvider::db);
  auto onboarding = OnboardingService::checkAndCacheDone(settings);
  co_await onboarding;
  auto plugins = plugins::PluginBootstrapService::checkAndCacheDone(settings);
  co_await plugins;
}

}  // namespace steps

}  // namespace

BootstrapSteps BootstrapSteps::standard() {
  return BootstrapSteps{
      .initNativeLib = steps::initNativeLib,
      .openDatabase = steps::openDatabase,
      .setupServices = steps::setupServices,
      .scheduleMaintenance = steps::scheduleMaintenance,
      .cleanInterruptedBackupWork = steps::cleanInterruptedBackupWork,
      .ensureHostedRepositories = steps::ensureHostedRepositories,
      .initializePluginSystem = steps::initializePluginSystem,
      .startLocalMusicAutoScan = steps::startLocalMusicAutoScan,
      .loadFirstRunFlags = steps::loadFirstRunFlags,
  };
}

QCoro::Task<> bootstrapApp() {
  auto run = bootstrapApp(BootstrapSteps::standard());
  co_await run;
}

// The steps are taken by value and stay in the coroutine frame, which keeps the pointers used
// below valid across each co_await.
QCoro::Task<> bootstrapApp(BootstrapSteps steps) {
  for (const auto* fatal : {&steps.initNativeLib, &steps.openDatabase, &steps.setupServices,
                            &steps.scheduleMaintenance}) {
    // There is deliberately no catch: the exception reaches the caller and no later step runs.
    auto run = (*fatal)();
    co_await run;
  }
  struct LoggedStep {
    const BootstrapSteps::Step* step;
    const char* message;
  };
  const LoggedStep loggedSteps[] = {
      {&steps.cleanInterruptedBackupWork, "Backup staging cleanup skipped"},
      {&steps.ensureHostedRepositories, "Hosted repository reconciliation skipped"},
      {&steps.initializePluginSystem, "Plugin system initialization failed (non-fatal)"},
      {&steps.startLocalMusicAutoScan, "Local music auto-scan skipped"},
      {&steps.loadFirstRunFlags, "Could not load bootstrap flag (will re-run bootstrap)"},
  };
  for (const auto& step : loggedSteps) {
    // Each step is awaited before the next starts, so the hosted repositories are dealt with
    // before the plug-in system, whether or not that step succeeded.
    auto run = logged(kBootstrapLog, QString::fromLatin1(step.message), *step.step);
    co_await run;
  }
}

QString documentsFolder() {
  // Qt answers with an empty string when it cannot determine the location; passed on, that would
  // turn into a relative path.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty())
    throw db::FileSystemError(QStringLiteral("The documents folder is unknown"));
  return folder;
}

QString applicationSupportFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty()) {
    throw db::FileSystemError(QStringLiteral("The application-support folder is unknown"));
  }
  return folder;
}

namespace {
std::unique_ptr<blocs::CorvanePlayerCubit>& playerCubitSlot() {
  static std::unique_ptr<blocs::CorvanePlayerCubit> cubit;
  return cubit;
}
}  // namespace

// The audio session is set up before the player is requested. A repeat call goes through both
// again but keeps an existing cubit.
QCoro::Task<> setupPlayerCubit() {
  auto session = player::setupAudioSession();
  co_await session;
  auto get = player::PlayerInitializer::instance().getCorvaneMusicPlayer();
  player::CorvaneMusicPlayer* musicPlayer = co_await get;
  if (!playerCubitSlot()) {
    playerCubitSlot() = std::make_unique<blocs::CorvanePlayerCubit>(*musicPlayer);
    // Connecting only along with a new cubit avoids showing a message twice. The cubit owns the
    // connection, so endPlayerCubit drops it and the next set-up makes a fresh one.
    showPlayerMessages(musicPlayer->messages(), playerCubitSlot().get());
  }
}

void endPlayerCubit() { playerCubitSlot().reset(); }

void showPlayerMessages(player::PlayerMessages& messages, QObject* owner) {
  // The context object ends the connection when it is destroyed; without an owner, messages itself
  // takes that role.
  QObject::connect(&messages, &player::PlayerMessages::message, owner ? owner : &messages,
                   [](const QString& text, std::chrono::milliseconds duration) {
                     SnackbarService::showMessage(text, duration);
                   });
}

blocs::CorvanePlayerCubit* corvanePlayerCubit() { return playerCubitSlot().get(); }

}  // namespace corvane::app
