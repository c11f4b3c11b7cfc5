#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/platform/package_info.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/utils/http_fetch.h"

namespace corvane::app::updater {

// Where releases are looked up; tests point them at a local server.
struct UpdateEndpoints {
  QString releaseInfoUrl =
      QStringLiteral("https://api.github.com/repos/corvane-audio/corvane/releases/latest");
  QString mirrorReleaseUrl =
      QStringLiteral("https://sourceforge.net/projects/corvane/best_release.json");
  QString mirrorReferer = QStringLiteral("https://sourceforge.net/projects/corvane/");
  QString changelogUrl =
      QStringLiteral("https://raw.githubusercontent.com/corvane-audio/corvane/main/CHANGELOG.md");
};

struct UpdateEnvironment {
  UpdateEndpoints endpoints;
  // Unset: the app's own answers (packaged-install detection, the app's database).
  std::function<bool()> isPackaged;
  std::function<platform::PackageInfo()> packageInfo = &platform::PackageInfo::current;
  std::optional<db::SettingsDAO> settings;
};

// The process's environment of the check; set once at start (and by tests).
UpdateEnvironment& environment();

// The result of the last check of this run, shared by every caller unless forced. A check
// still under way when the application object is destroyed is cancelled then.
QCoro::Task<QVariantMap> getAppUpdates(bool force = false);

// Ends every check under way at once (its callers get an error) and forgets the last result.
void cancelAppUpdateCheck();

bool isUpdateAvailable(const QString& currentVersion, const QString& currentBuild,
                       const QString& newVersion, const QString& newBuild, bool compareBuilds);
qint64 parseBuild(const QString& build);

QCoro::Task<std::optional<QString>> fetchChangelog(HttpCancel cancel = {});
QCoro::Task<QVariantMap> githubUpdate(HttpCancel cancel = {});
QCoro::Task<QVariantMap> sourceforgeUpdate(HttpCancel cancel = {});
QString extractUpUrl(const QJsonObject& release);

}  // namespace corvane::app::updater
