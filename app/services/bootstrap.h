#pragma once

#include <QObject>
#include <QCoroTask>
#include <QString>
#include <functional>

namespace corvane::app::blocs {
class CorvanePlayerCubit;
}
namespace corvane::app::player {
class PlayerMessages;
}

namespace corvane::app {

// The steps of the start-up, in the order bootstrapApp runs them. The first four are fatal:
// their error ends the start-up and the failure screen shows it. The others are logged under
// "Bootstrap" and skipped. Tests swap single steps.
struct BootstrapSteps {
  using Step = std::function<QCoro::Task<>()>;

  Step initNativeLib;               // load the native library, check its interface, start it
  Step openDatabase;                // the documents and support folders, then the database
  Step setupServices;               // the service locator
  Step scheduleMaintenance;         // reserved playlists now, the job later behind backup work
  Step cleanInterruptedBackupWork;  // "Backup staging cleanup skipped"
  Step ensureHostedRepositories;    // "Hosted repository reconciliation skipped"
  Step initializePluginSystem;      // "Plugin system initialization failed (non-fatal)"
  Step startLocalMusicAutoScan;     // "Local music auto-scan skipped"
  Step loadFirstRunFlags;           // "Could not load bootstrap flag (will re-run bootstrap)"

  static BootstrapSteps standard();
};

// Completes when the native library, the database, the services and the plug-in system are
// ready; fails with the first fatal error.
QCoro::Task<> bootstrapApp();
QCoro::Task<> bootstrapApp(BootstrapSteps steps);

// The user's documents folder and the application-support folder; each fails when the platform
// names none.
QString documentsFolder();
QString applicationSupportFolder();

// The player's set-up after the bootstrap: audio focus, the player handler and the process-wide
// player state holder. Filled by playback; fatal like the bootstrap's first steps.
QCoro::Task<> setupPlayerCubit();
// The player state holder made by setupPlayerCubit, or null before it ran.
blocs::CorvanePlayerCubit* corvanePlayerCubit();
// Ends the player state holder with the app that used it; the next setupPlayerCubit makes a
// new one over the same player.
void endPlayerCubit();
// Shows what the player tells the user in the app's snackbar, for as long as `messages` (and
// `owner`, when given) lives. setupPlayerCubit connects the app's player this way.
void showPlayerMessages(player::PlayerMessages& messages, QObject* owner = nullptr);

}  // namespace corvane::app
