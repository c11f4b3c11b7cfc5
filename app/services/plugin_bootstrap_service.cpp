#include "app/services/plugin_bootstrap_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <stdexcept>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/plugins/utils/json_text.h"
#include "app/services/plugin/plugin_load_state_service.h"
#include "app/utils/country_info.h"
#include "app/utils/http_fetch.h"

#ifndef CORVANE_HOSTED_REPOSITORIES_URL
#define CORVANE_HOSTED_REPOSITORIES_URL "https://corvanex.github.io/CorvaneAudio/repositories.json"
#endif

namespace corvane::app::plugins {

QString PluginBootstrapService::hostedCatalogueUrl =
    QStringLiteral(CORVANE_HOSTED_REPOSITORIES_URL);
std::chrono::milliseconds PluginBootstrapService::retryPause{2000};
bool PluginBootstrapService::isDone = false;

namespace {

using bridge::PluginInfo;
using bridge::PluginInstallResult;
using bridge::PluginInstallStatus;
using bridge::PluginType;
using InfoList = QList<std::shared_ptr<PluginInfo>>;

const char* const kLog = PluginBootstrapService::logName;

bool isOfflineError(const std::exception_ptr& error) {
  return exceptionAs<HttpSocketError>(error) || exceptionAs<HttpTimeout>(error) ||
         exceptionAs<TimeoutException>(error);
}

QString statusName(PluginInstallStatus status) {
  const QString full = bridge::toString(status);
  return full.mid(full.indexOf(QLatin1Char('.')) + 1);
}

bool isInstalledStatus(PluginInstallStatus status) {
  return status == PluginInstallStatus::installed || status == PluginInstallStatus::updated ||
         status == PluginInstallStatus::alreadyInstalled;
}

QString countryForLog(const QString& country) {
  return country.isEmpty() ? QStringLiteral("<unset>") : country;
}

QCoro::Task<QString> resolveBootstrapCountryCode(db::SettingsDAO settingsDao) {
  auto resolving = logged(kLog, QStringLiteral("No country for the policy check: "),
                          CountryInfoService::resolveCountryCodeForPolicyCheck(settingsDao));
  co_return (co_await resolving).value_or(QString());
}

QCoro::Task<void> markDone(db::SettingsDAO settingsDao) {
  auto writing = settingsDao.putSettingBool(PluginBootstrapService::bootstrappedKey, true);
  co_await writing;
  PluginBootstrapService::isDone = true;
}

QCoro::Task<InfoList> safeGetAvailable(PluginService& pluginService) {
  auto listing = logged(kLog, QStringLiteral("Listing the installed plug-ins failed: "),
                        pluginService.getAvailablePlugins());
  co_return (co_await listing).value_or(InfoList{});
}

// The loaded ids, or none when the manager cannot be asked.
QStringList loadedIds(PluginService& pluginService) {
  try {
    return pluginService.getLoadedPlugins();
  } catch (...) {
    return {};  // no manager or no native library yet: nothing is loaded
  }
}

QCoro::Task<QByteArray> downloadBytes(QString url) {
  const QUrl address(url, QUrl::StrictMode);
  requireSecureAddress(address);
  auto getting =
      httpSend(QNetworkRequest(address), std::nullopt, PluginBootstrapService::downloadTimeout);
  const HttpAnswer response = co_await getting;
  if (response.status != 200) {
    throw std::runtime_error("HTTP " + std::to_string(response.status));
  }
  co_return response.body;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("Cannot write " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
}

// The package goes into a folder only this user can enter, made afresh for each download and
// removed with everything in it once the install is over: a shared temporary folder under a
// name taken from the repository would let another local user plant or swap the package
// between the download and the install.
QCoro::Task<PluginInstallResult> downloadAndInstall(RemotePluginModel entry,
                                                    PluginService& pluginService,
                                                    bool loadAfterInstall, QString country) {
  QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-package-XXXXXX")));
  if (!folder.isValid()) {
    throw std::runtime_error("Cannot create a folder for the package: " +
                             folder.errorString().toStdString());
  }
  auto downloading = downloadBytes(entry.downloadUrl);
  const QByteArray bytes = co_await downloading;
  const QString path = PluginBootstrapService::packagePath(folder.path(), entry);
  writeFile(path, bytes);
  auto installing = pluginService.installPlugin(path, loadAfterInstall, country);
  co_return co_await installing;
}

QCoro::Task<void> pause(int attempt) {
  auto sleeping = QCoro::sleepFor(PluginBootstrapService::retryPause * attempt);
  co_await sleeping;
}

QCoro::Task<void> installRemotePluginWithRetry(QString country, RemotePluginModel offer,
                                               PluginService& pluginService) {
  QString lastError;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto installing = settle(downloadAndInstall(offer, pluginService, false, country));
    const auto outcome = co_await installing;
    if (outcome.failed()) {
      lastError = outcome.errorText();
    } else if (isInstalledStatus(outcome.value->status())) {
      co_return;
    } else {
      lastError = QStringLiteral("Install returned status ") + statusName(outcome.value->status());
      if (outcome.value->message()) lastError += QStringLiteral(": ") + *outcome.value->message();
    }
    if (attempt < 3) {
      auto waiting = pause(attempt);
      co_await waiting;
    }
  }
  throw std::runtime_error(
      (QStringLiteral("Failed to update ") + offer.id + QStringLiteral(": ") + lastError)
          .toStdString());
}

QCoro::Task<void> addAutoLoad(db::SettingsDAO settingsDao, QStringList ids) {
  PluginLoadStateService loadState(settingsDao);
  auto adding = loadState.addAutoLoadPluginIds(ids);
  co_await adding;
}

}  // namespace

int PluginBootstrapService::compareVersions(const QString& a, const QString& b) {
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  const auto runs = [](const QString& text) {
    QList<qint64> out;
    auto it = digits.globalMatch(text);
    while (it.hasNext()) {
      bool ok = false;
      const qint64 value = it.next().captured().toLongLong(&ok);
      if (!ok) throw std::out_of_range("Version number too large in " + text.toStdString());
      out << value;
    }
    return out;
  };
  const QList<qint64> left = runs(a);
  const QList<qint64> right = runs(b);
  if (left.isEmpty() && right.isEmpty()) return QString::compare(a, b) < 0 ? -1 : (a == b ? 0 : 1);
  const qsizetype n = std::max(left.size(), right.size());
  for (qsizetype i = 0; i < n; ++i) {
    const qint64 l = i < left.size() ? left[i] : 0;
    const qint64 r = i < right.size() ? right[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

std::optional<qint64> PluginBootstrapService::parseManifestVersion(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 whole = t.toLongLong(&ok, 10);
  if (ok) return whole;
  const double d = t.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  const double below = std::floor(d);
  if (d - below > 0.000001) return std::nullopt;
  return static_cast<qint64>(below);
}

QString PluginBootstrapService::packagePath(const QString& folder, const RemotePluginModel& entry) {
  // Only the file name of the repository's asset name counts: a remote document must not pick
  // where on disk the package lands.
  QString name = QFileInfo(entry.assetName).fileName();
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    name = QFileInfo(entry.id).fileName() + QStringLiteral(".cvx");
  }
  return QDir(folder).filePath(name);
}

QCoro::Task<QList<HostedRepoEntry>> PluginBootstrapService::fetchHostedEntries() {
  // The catalogue names the repositories plug-in code comes from: it travels over TLS like them.
  const QUrl address(hostedCatalogueUrl);
  requireSecureAddress(address);
  auto getting =
      httpSend(QNetworkRequest(address), std::nullopt, PluginRepositoryService::fetchTimeout);
  const HttpAnswer response = co_await getting;
  if (response.status != 200) throw std::runtime_error("HTTP " + std::to_string(response.status));
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(response.text().toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    throw RepositoryFormatError(error.errorString().toStdString());
  }
  if (!doc.isObject()) throw RepositoryFormatError("the catalogue is not an object");
  const QJsonValue repositories = doc.object().value(QStringLiteral("repositories"));
  if (repositories.isUndefined() || repositories.isNull()) {
    throw RepositoryFormatError("Missing \"repositories\" key");
  }
  if (!repositories.isArray()) throw RepositoryFormatError("\"repositories\" is not a list");
  QList<HostedRepoEntry> entries;
  for (const QJsonValue& member : repositories.toArray()) {
    if (!member.isObject()) throw RepositoryFormatError("a repository entry is not an object");
    const QJsonObject o = member.toObject();
    HostedRepoEntry entry;
    const QJsonValue url = o.value(QStringLiteral("url"));
    entry.url = url.isUndefined() || url.isNull() ? QString() : jsonTextForm(url);
    const QJsonValue install = o.value(QStringLiteral("install"));
    if (!install.isUndefined() && !install.isNull()) {
      if (!install.isBool()) throw RepositoryFormatError("\"install\" is not a boolean");
      entry.install = install.toBool();
    }
    if (!entry.url.isEmpty()) entries << entry;
  }
  co_return entries;
}

QCoro::Task<void> PluginBootstrapService::ensureHostedRepositoriesPresent(
    PluginRepositoryService repositoryService) {
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto fetching = fetchHostedEntries();
    const auto entries = co_await fetching;
    QStringList urls;
    for (const auto& e : entries) urls << e.url;
    auto ensuring = repositoryService.ensureRepositoryUrls(urls);
    const int added = co_await ensuring;
    if (added > 0)
      log::info(kLog, QStringLiteral("Persisted %1 hosted repositories").arg(added));
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) {
    log::warning(
        kLog, QStringLiteral("Hosted repository reconciliation skipped: ") + outcome.errorText());
  }
}

QCoro::Task<void> PluginBootstrapService::checkAndCacheDone(db::SettingsDAO settingsDao) {
  auto reading = settingsDao.getSettingBool(bootstrappedKey, false);
  isDone = (co_await reading).value_or(false);
}

namespace {

// One first-start bootstrap: the services it works with, the policy country, and what it has
// gathered so far (the repository documents to install from, the plug-ins already installed,
// the ids to load at start-up, the errors to show). `run` is the list of its steps.
struct BootstrapRun {
  std::function<void(PluginBootstrapProgress)> onProgress;
  PluginService& pluginService;
  PluginRepositoryService repositoryService;
  db::SettingsDAO settingsDao;

  QString country{};
  QStringList errors{};
  QList<HostedRepoEntry> entries{};
  QList<PluginRepositoryModel> documents{};
  QHash<QString, std::shared_ptr<PluginInfo>> installedById{};
  QStringList installedIds{};
  OrderedIdSet bootstrapIds{};

  void report(int percent) const {
    if (onProgress) onProgress(PluginBootstrapProgress{percent});
  }

  QCoro::Task<> resolveCountry();
  // None when the catalogue was read; else the result the bootstrap ends with.
  QCoro::Task<std::optional<PluginBootstrapResult>> fetchCatalogue();
  QCoro::Task<> registerRepositories();
  QCoro::Task<> loadInstallDocuments();
  QCoro::Task<> readInstalled();
  QCoro::Task<> setUpOffers();
  QCoro::Task<> loadInstalled(const RemotePluginModel& entry, const PluginInfo& installed);
  QCoro::Task<> installWithRetries(const RemotePluginModel& entry);
  QCoro::Task<> persistBootstrapIds();
  QCoro::Task<> completeWithoutErrors();
  PluginBootstrapResult result() const;
};

QCoro::Task<> BootstrapRun::resolveCountry() {
  auto resolving = resolveBootstrapCountryCode(settingsDao);
  country = co_await resolving;
  log::info(kLog, QStringLiteral("Bootstrap policy country: ") + countryForLog(country));
}

QCoro::Task<std::optional<PluginBootstrapResult>> BootstrapRun::fetchCatalogue() {
  auto fetching = settle(PluginBootstrapService::fetchHostedEntries());
  auto fetched = co_await fetching;
  if (fetched.failed()) {
    log::error(kLog, QStringLiteral("Failed to fetch repositories.json:"), fetched.error);
    errors << QStringLiteral("Could not reach the plugin catalogue. Check your connection.");
    co_return PluginBootstrapResult{false, errors,
                                    isOfflineError(fetched.error)
                                        ? PluginBootstrapFailureReason::noInternet
                                        : PluginBootstrapFailureReason::setupFailed};
  }
  entries = std::move(*fetched.value);
  log::info(kLog, QStringLiteral("Fetched %1 repository entries").arg(entries.size()));
  co_return std::nullopt;
}

QCoro::Task<> BootstrapRun::registerRepositories() {
  QStringList urls;
  for (const auto& e : entries) urls << e.url;
  auto ensuring = repositoryService.ensureRepositoryUrls(urls);
  co_await ensuring;
  report(24);
}

// The documents of the repositories marked for install; one that cannot be read is an error
// and the others go on.
QCoro::Task<> BootstrapRun::loadInstallDocuments() {
  QList<HostedRepoEntry> installRepos;
  for (const auto& e : entries) {
    if (e.install && !e.url.isEmpty()) installRepos << e;
  }
  for (qsizetype i = 0; i < installRepos.size(); ++i) {
    report(24 + static_cast<int>((16 * (i + 1)) / installRepos.size()));
    auto fetching = settle(repositoryService.fetchRepository(installRepos[i].url));
    auto fetched = co_await fetching;
    if (fetched.failed()) {
      const QString url = installRepos[i].url;
      log::error(kLog, QStringLiteral("Could not load repository at ") + url + QStringLiteral(":"),
                 fetched.error);
      errors << QStringLiteral("Failed to load plugin repository: ") + fetched.errorText();
      continue;
    }
    log::info(kLog, QStringLiteral("Loaded repo \"%1\" with %2 plugin(s)")
                        .arg(fetched.value->name)
                        .arg(fetched.value->plugins.size()));
    documents << std::move(*fetched.value);
  }
}

QCoro::Task<> BootstrapRun::readInstalled() {
  auto listing = safeGetAvailable(pluginService);
  const InfoList available = co_await listing;
  for (const auto& info : available) {
    const QString id = info->manifest().id();
    installedById.insert(id, info);
    if (!installedIds.contains(id)) installedIds << id;
  }
}

// Every offer of the documents: an installed one is loaded, an allowed one is installed, one
// the country allow-list excludes is skipped.
QCoro::Task<> BootstrapRun::setUpOffers() {
  qsizetype total = 0;
  for (const auto& doc : documents) total += doc.plugins.size();
  qsizetype k = 0;
  for (const auto& doc : documents) {
    for (const auto& entry : doc.plugins) {
      report(static_cast<int>(40 + (55 * k) / total));
      if (auto installed = installedById.find(entry.id); installed != installedById.end()) {
        auto loading = loadInstalled(entry, **installed);
        co_await loading;
      } else if (entry.countryAllowlist.isEmpty() ||
                 (!country.isEmpty() && entry.countryAllowlist.contains(country))) {
        auto installing = installWithRetries(entry);
        co_await installing;
        report(static_cast<int>(40 + (55 * (k + 1)) / total));
      } else {
        log::info(kLog, QStringLiteral("Skipped by allowlist: ") + entry.id +
                            QStringLiteral(" country=") + country +
                            QStringLiteral(" allowlist=[") +
                            entry.countryAllowlist.join(QStringLiteral(", ")) +
                            QStringLiteral("]"));
      }
      ++k;
    }
  }
}

QCoro::Task<> BootstrapRun::loadInstalled(const RemotePluginModel& entry,
                                          const PluginInfo& installed) {
  if (!loadedIds(pluginService).contains(entry.id)) {
    auto loading = settle(pluginService.loadPlugin(entry.id, installed.pluginType()));
    const auto loaded = co_await loading;
    if (loaded.failed()) {
      errors << QStringLiteral("Could not load \"") + entry.name + QStringLiteral("\": ") +
                    loaded.errorText();
    }
  }
  bootstrapIds.insert(entry.id);
}

// Up to three attempts with a growing pause between them; a refusal for the country is final
// and no error.
QCoro::Task<> BootstrapRun::installWithRetries(const RemotePluginModel& entry) {
  bootstrapIds.insert(entry.id);
  QString lastError;
  bool succeeded = false;
  bool refused = false;
  for (int attempt = 1; attempt <= 3 && !succeeded && !refused; ++attempt) {
    auto installing = settle(downloadAndInstall(entry, pluginService, true, country));
    const auto outcome = co_await installing;
    if (outcome.errorAs<PluginCountryRestrictedException>()) {
      refused = true;
    } else if (outcome.failed()) {
      lastError = outcome.errorText();
    } else if (isInstalledStatus(outcome.value->status())) {
      if (!installedIds.contains(entry.id)) installedIds << entry.id;
      succeeded = true;
    } else {
      lastError = QStringLiteral("Install returned status: ") + statusName(outcome.value->status());
      if (outcome.value->message()) lastError += QStringLiteral(" — ") + *outcome.value->message();
    }
    if (!succeeded && !refused && attempt < 3) {
      auto waiting = pause(attempt);
      co_await waiting;
    }
  }
  if (!succeeded && !refused) {
    errors << QStringLiteral("Could not install \"") + entry.name + QStringLiteral("\": ") +
                  lastError;
  }
}

QCoro::Task<> BootstrapRun::persistBootstrapIds() {
  if (bootstrapIds.isEmpty()) co_return;
  auto adding = logged(kLog, QStringLiteral("Failed to persist bootstrap auto-load IDs:"),
                       addAutoLoad(settingsDao, bootstrapIds.toList()));
  if (co_await adding) {
    log::info(
        kLog,
        QStringLiteral("Persisted %1 bootstrap plugin IDs for auto-load").arg(bootstrapIds.size()));
  }
}

// Only a bootstrap without errors adds what it installed to the auto-load list and counts as
// done; one with errors is offered again.
QCoro::Task<> BootstrapRun::completeWithoutErrors() {
  if (!errors.isEmpty()) {
    log::warning(kLog,
                 QStringLiteral("Plugin bootstrap completed with %1 error(s).").arg(errors.size()));
    co_return;
  }
  auto relisting = safeGetAvailable(pluginService);
  const InfoList now = co_await relisting;
  QStringList toAdd;
  for (const auto& info : now) {
    const QString id = info->manifest().id();
    if (installedIds.contains(id) && !toAdd.contains(id)) toAdd << id;
  }
  if (!toAdd.isEmpty()) {
    auto adding = logged(kLog, QStringLiteral("Failed to update auto-load list:"),
                         addAutoLoad(settingsDao, toAdd));
    if (co_await adding) {
      log::info(kLog, QStringLiteral("Added %1 plugins to auto-load list").arg(toAdd.size()));
    }
  }
  auto marking = markDone(settingsDao);
  co_await marking;
  log::info(kLog, QStringLiteral("Plugin bootstrap completed successfully."));
}

PluginBootstrapResult BootstrapRun::result() const {
  return PluginBootstrapResult{errors.isEmpty(), errors,
                               errors.isEmpty() ? PluginBootstrapFailureReason::none
                                                : PluginBootstrapFailureReason::setupFailed};
}

}  // namespace

QCoro::Task<PluginBootstrapResult> PluginBootstrapService::run(
    std::function<void(PluginBootstrapProgress)> onProgress, PluginService& pluginService,
    PluginRepositoryService repositoryService, db::SettingsDAO settingsDao) {
  BootstrapRun bootstrap{std::move(onProgress), pluginService, std::move(repositoryService),
                         std::move(settingsDao)};
  auto attempt = settle([&]() -> QCoro::Task<PluginBootstrapResult> {
    auto initializing = pluginService.initialize();
    co_await initializing;
    bootstrap.report(8);
    auto resolving = bootstrap.resolveCountry();
    co_await resolving;
    auto fetching = bootstrap.fetchCatalogue();
    if (auto ended = co_await fetching) co_return *ended;
    auto registering = bootstrap.registerRepositories();
    co_await registering;
    auto loading = bootstrap.loadInstallDocuments();
    co_await loading;
    auto reading = bootstrap.readInstalled();
    co_await reading;
    auto settingUp = bootstrap.setUpOffers();
    co_await settingUp;
    auto persisting = bootstrap.persistBootstrapIds();
    co_await persisting;
    auto completing = bootstrap.completeWithoutErrors();
    co_await completing;
    bootstrap.report(100);
    co_return bootstrap.result();
  });
  auto outcome = co_await attempt;
  if (outcome.failed()) {
    log::error(kLog, QStringLiteral("Plugin setup failed"), outcome.error);
    co_return PluginBootstrapResult{false,
                                    {QStringLiteral("Plugin setup failed: ") + outcome.errorText()},
                                    PluginBootstrapFailureReason::setupFailed};
  }
  co_return std::move(*outcome.value);
}

QCoro::Task<void> PluginBootstrapService::syncOnAppOpenIfDue(
    PluginService& pluginService, PluginRepositoryService repositoryService,
    db::SettingsDAO settingsDao) {
  bool due = true;
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto reading = settingsDao.getSettingStr(lastSyncKey);
    const auto stored = co_await reading;
    if (stored) {
      const QDateTime last = QDateTime::fromString(*stored, Qt::ISODateWithMs);
      if (last.isValid()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        due = last.toUTC().msecsTo(now) >=
              std::chrono::duration_cast<std::chrono::milliseconds>(syncInterval).count();
      }
    }
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) {
    log::error(kLog, QStringLiteral("Background plugin sync failed"), outcome.error);
    co_return;
  }
  if (!due) co_return;
  auto syncing = syncRepositoriesAndAutoUpdate(pluginService, repositoryService, settingsDao);
  co_await syncing;
}

QCoro::Task<void> PluginBootstrapService::syncRepositoriesAndAutoUpdate(
    PluginService& pluginService, PluginRepositoryService repositoryService,
    db::SettingsDAO settingsDao) {
  const auto sync = [&]() -> QCoro::Task<> {
    auto resolving = CountryInfoService::resolveCountryCodeForPolicyCheck(settingsDao);
    const QString country = co_await resolving;
    log::info(kLog, QStringLiteral("Sync policy country: ") + countryForLog(country));

    auto fetching = fetchHostedEntries();
    const auto entries = co_await fetching;
    QStringList hostedUrls;
    for (const auto& e : entries) hostedUrls << e.url;
    auto ensuring = repositoryService.ensureRepositoryUrls(hostedUrls);
    co_await ensuring;

    auto reading = repositoryService.getSavedRepositoryUrls();
    const QStringList saved = co_await reading;
    QStringList urls;
    for (const auto& url : saved) {
      if (!urls.contains(url)) urls << url;
    }
    QList<PluginRepositoryModel> documents;
    for (const auto& url : urls) {
      auto fetchingDoc =
          logged(kLog, QStringLiteral("Failed to fetch repository ") + url + QStringLiteral(":"),
                 repositoryService.fetchRepository(url));
      if (auto doc = co_await fetchingDoc) documents << std::move(*doc);
    }
    if (documents.isEmpty()) co_return;

    auto refreshing = pluginService.refreshPlugins();
    co_await refreshing;
    auto listing = safeGetAvailable(pluginService);
    const InfoList installed = co_await listing;

    QList<RemotePluginModel> offers;
    const auto offerFor = [&](const QString& id) -> RemotePluginModel* {
      for (auto& o : offers) {
        if (o.id == id) return &o;
      }
      return nullptr;
    };
    for (const auto& doc : documents) {
      for (const auto& entry : doc.plugins) {
        if (parseManifestVersion(entry.manifestVersion) != 1) continue;
        if (!entry.countryAllowlist.isEmpty() &&
            (country.isEmpty() || !entry.countryAllowlist.contains(country))) {
          continue;
        }
        RemotePluginModel* current = offerFor(entry.id);
        if (!current) {
          offers << entry;
        } else if (compareVersions(entry.version, current->version) > 0) {
          *current = entry;
        }
      }
    }

    for (const auto& info : installed) {
      const bridge::Manifest manifest = info->manifest();
      const QString id = manifest.id();
      const RemotePluginModel* offer = offerFor(id);
      if (!offer || compareVersions(offer->version, manifest.version()) <= 0) continue;
      const PluginType type = info->pluginType();
      const bool wasLoaded = loadedIds(pluginService).contains(id);
      if (wasLoaded) {
        auto unloading = logged(
            kLog, QStringLiteral("Failed to unload ") + id + QStringLiteral(" before update:"),
            pluginService.unloadPlugin(id, type));
        if (co_await unloading) {
          log::info(kLog, QStringLiteral("Unloaded ") + id + QStringLiteral(" for update"));
        }
      }
      const auto update = [&]() -> QCoro::Task<> {
        auto installing = installRemotePluginWithRetry(country, *offer, pluginService);
        co_await installing;
        auto adding = addAutoLoad(settingsDao, {id});
        co_await adding;
      };
      auto updating = logged(
          kLog, QStringLiteral("Auto-update failed for ") + id + QStringLiteral(":"), update);
      co_await updating;
      if (wasLoaded && !loadedIds(pluginService).contains(id)) {
        auto loading = settle(pluginService.loadPlugin(id, type));
        const auto loaded = co_await loading;
        if (loaded.failed()) {
          log::warning(kLog, QStringLiteral("Could not reload ") + id +
                                    QStringLiteral(" after update: ") + loaded.errorText());
        }
      }
    }

    auto refreshingAgain = pluginService.refreshPlugins();
    co_await refreshingAgain;
    auto selecting = autoSelectPluginDefaults(pluginService, settingsDao);
    co_await selecting;
    auto writing = settingsDao.putSettingStr(
        lastSyncKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    co_await writing;
  };
  auto syncing = logged(kLog, QStringLiteral("Background plugin sync failed"), sync);
  co_await syncing;
}

QCoro::Task<void> PluginBootstrapService::autoSelectPluginDefaults(PluginService& pluginService,
                                                                   db::SettingsDAO settingsDao) {
  const auto choose = [&]() -> QCoro::Task<> {
    auto listing = safeGetAvailable(pluginService);
    const InfoList plugins = co_await listing;
    const auto firstOf = [&](PluginType type) -> std::optional<QString> {
      for (const auto& info : plugins) {
        if (info->pluginType() == type) return info->manifest().id();
      }
      return std::nullopt;
    };
    const struct {
      const QString& key;
      PluginType type;
      const char* label;
    } steps[] = {
        {suggestionPluginKey, PluginType::searchSuggestionProvider, "suggestion"},
        {homePluginKey, PluginType::contentResolver, "home"},
        {searchPluginKey, PluginType::contentResolver, "search"},
    };
    for (const auto& step : steps) {
      auto reading = settingsDao.getSettingStr(step.key);
      const auto current = co_await reading;
      if (current && !current->isEmpty()) continue;
      const auto id = firstOf(step.type);
      if (!id) co_return;
      auto writing = settingsDao.putSettingStr(step.key, *id);
      co_await writing;
      log::info(
          kLog, QStringLiteral("Auto-selected %1 plugin: ").arg(QLatin1String(step.label)) + *id);
    }
  };
  auto choosing = logged(kLog, QStringLiteral("Choosing the default plug-ins failed: "), choose);
  co_await choosing;
}

}  // namespace corvane::app::plugins
