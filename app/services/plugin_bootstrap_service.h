#pragma once

// Gets a fresh installation to a working set of plug-ins from the hosted repositories, keeps
// installed plug-ins up to date from every stored repository, and fills the default plug-in
// settings. All operations are static and take the services they use.

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

#include "app/plugins/models/plugin_repository_model.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app::plugins {

struct PluginBootstrapProgress {
  int percent = 0;
};

enum class PluginBootstrapFailureReason { none, noInternet, setupFailed };

struct PluginBootstrapResult {
  bool success = false;
  QStringList errors;
  PluginBootstrapFailureReason failureReason = PluginBootstrapFailureReason::none;
};

// One repository of the hosted catalogue.
struct HostedRepoEntry {
  QString url;
  bool install = false;
};

class PluginBootstrapService {
 public:
  static inline const char* const logName = "PluginBootstrap";
  static inline const QString bootstrappedKey = QStringLiteral("repositoriesBootstrapped");
  static inline const QString lastSyncKey = QStringLiteral("pluginRepositoryLastSync");
  static inline const QString homePluginKey = QStringLiteral("homePluginId");
  static inline const QString searchPluginKey = QStringLiteral("searchPluginId");
  static inline const QString suggestionPluginKey = QStringLiteral("suggestionPluginId");
  static constexpr std::chrono::minutes syncInterval{30};
  static constexpr std::chrono::milliseconds downloadTimeout{45000};

  // The hosted catalogue's address, fixed when the app is built.
  static QString hostedCatalogueUrl;
  // The pause after a failed install attempt is this times the attempt's number.
  static std::chrono::milliseconds retryPause;
  // Set by `checkAndCacheDone` and by a successful bootstrap.
  static bool isDone;

  PluginBootstrapService() = delete;

  // Never fails: every failure ends in the result.
  static QCoro::Task<PluginBootstrapResult> run(
      std::function<void(PluginBootstrapProgress)> onProgress, PluginService& pluginService,
      PluginRepositoryService repositoryService, db::SettingsDAO settingsDao);
  static QCoro::Task<void> checkAndCacheDone(db::SettingsDAO settingsDao);
  // Runs the sync when the last one is at least 30 minutes old (or never ran).
  static QCoro::Task<void> syncOnAppOpenIfDue(PluginService& pluginService,
                                              PluginRepositoryService repositoryService,
                                              db::SettingsDAO settingsDao);
  // Never fails; failures are logged.
  static QCoro::Task<void> syncRepositoriesAndAutoUpdate(PluginService& pluginService,
                                                         PluginRepositoryService repositoryService,
                                                         db::SettingsDAO settingsDao);
  // Fills the home, search and suggestion plug-in settings when they are empty; never fails.
  static QCoro::Task<void> autoSelectPluginDefaults(PluginService& pluginService,
                                                    db::SettingsDAO settingsDao);

  // The hosted catalogue's repositories.
  static QCoro::Task<QList<HostedRepoEntry>> fetchHostedEntries();
  // Adds every address of the hosted catalogue to the stored list; never fails.
  static QCoro::Task<void> ensureHostedRepositoriesPresent(
      PluginRepositoryService repositoryService);

  // By the runs of decimal digits in each; negative, 0 or positive.
  static int compareVersions(const QString& a, const QString& b);
  static std::optional<qint64> parseManifestVersion(const QString& text);
  // Where in `folder` a downloaded package is written before it is installed: the file name of
  // the entry's asset name, never a path the repository picks.
  static QString packagePath(const QString& folder, const RemotePluginModel& entry);
};

}  // namespace corvane::app::plugins
