#include "app/services/plugin/plugin_service.h"

#include <QDir>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stdexcept>

#include "app/core/utils/settle.h"
#include "app/core/log/named_log.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/utils/country_info.h"

namespace corvane::app::plugins {

using bridge::ContentImporterCommand;
using bridge::PluginInfo;
using bridge::PluginInstallResult;
using bridge::PluginInstallStatus;
using bridge::PluginRequest;
using bridge::PluginResponse;
using bridge::PluginType;

namespace {

const char* const kPluginServiceLog = PluginService::logName;
const QString kPluginErrorPrefix = QStringLiteral("PLUGIN_ERROR::");

}  // namespace

std::optional<std::pair<QString, QString>> parseBridgePluginError(const QString& raw) {
  if (!raw.startsWith(kPluginErrorPrefix)) return std::nullopt;
  const QString rest = raw.mid(kPluginErrorPrefix.size());
  const qsizetype sep = rest.indexOf(QStringLiteral("::"));
  if (sep <= 0) return std::nullopt;
  const QString codePart = rest.left(sep).trimmed();
  const QString message = rest.mid(sep + 2).trimmed();
  if (codePart.isEmpty() || message.isEmpty()) return std::nullopt;
  const qsizetype paren = codePart.indexOf(QLatin1Char('('));
  const QString code = (paren < 0 ? codePart : codePart.left(paren)).trimmed();
  if (code.isEmpty()) return std::nullopt;
  return std::make_pair(code, message);
}

QString PluginService::defaultPluginsDir() {
  QString base = db::DBProvider::appSuppDir;
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(base).filePath(QStringLiteral("plugins"));
}

QString PluginService::countryMessage(const QString& pluginId, const QString& code) {
  return QStringLiteral("Plugin \"") + pluginId +
         QStringLiteral("\" is not available in your country (") + code + QStringLiteral(").");
}

const std::shared_ptr<bridge::PluginManager>& PluginService::manager() const {
  if (!manager_) throw StateError(notInitializedMessage);
  return manager_;
}

QCoro::Task<void> PluginService::initialize() {
  if (manager_) {
    log::info(kPluginServiceLog, QStringLiteral("PluginService already initialized"));
    co_return;
  }
  if (pendingInit_) {
    auto pending = *pendingInit_;
    auto waiting = pending.get();
    co_await waiting;
    co_return;
  }
  auto future = SharedFuture<void>::start(initializeInternal());
  pendingInit_ = future;
  // Cleared when it ends, whichever way, so that a failed start can be tried again.
  future.onDone([this, future] {
    if (pendingInit_ && *pendingInit_ == future) pendingInit_.reset();
  });
  auto waiting = future.get();
  co_await waiting;
}

QCoro::Task<void> PluginService::initializeInternal() {
  if (manager_) co_return;
  const QString folder = defaultPluginsDir();
  if (!QDir(folder).exists()) {
    if (!QDir().mkpath(folder)) {
      throw std::runtime_error("Could not create the plugins directory " + folder.toStdString());
    }
    log::info(kPluginServiceLog, QStringLiteral("Created plugins directory: ") + folder);
  }
  auto creating = bridge::createPluginManager(folder);
  manager_ = co_await creating;
  log::info(kPluginServiceLog, QStringLiteral("PluginService initialized (pluginsDir: ") + folder +
                                   QStringLiteral(")"));
}

QCoro::Task<void> PluginService::loadPlugin(QString pluginId, PluginType pluginType) {
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto loading = bridge::loadPlugin(manager(), pluginId, pluginType);
    co_await loading;
    log::info(kPluginServiceLog, QStringLiteral("Loaded plugin: ") + pluginId +
                                     QStringLiteral(" (") + bridge::toString(pluginType) +
                                     QStringLiteral(")"));
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) {
    throw PluginExecutionException(
        pluginId, QStringLiteral("Failed to load plugin: ") + outcome.errorText(), outcome.error);
  }
}

QCoro::Task<void> PluginService::unloadPlugin(QString pluginId, PluginType pluginType) {
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto unloading = bridge::unloadPlugin(manager(), pluginId, pluginType);
    co_await unloading;
    log::info(kPluginServiceLog, QStringLiteral("Unloaded plugin: ") + pluginId +
                                     QStringLiteral(" (") + bridge::toString(pluginType) +
                                     QStringLiteral(")"));
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) {
    throw PluginExecutionException(
        pluginId, QStringLiteral("Failed to unload plugin: ") + outcome.errorText(), outcome.error);
  }
}

QCoro::Task<QList<std::shared_ptr<PluginInfo>>> PluginService::getAvailablePlugins() {
  auto listing = bridge::getAvailablePlugins(manager());
  co_return co_await listing;
}

QCoro::Task<void> PluginService::refreshPlugins() {
  auto refreshing = bridge::refreshAvailablePlugins(manager());
  co_await refreshing;
}

QStringList PluginService::getLoadedPlugins() { return bridge::getLoadedPlugins(manager()); }

QCoro::Task<std::optional<std::shared_ptr<PluginInfo>>> PluginService::getPluginInfo(
    QString pluginId, PluginType pluginType) {
  auto asking = bridge::getPluginInfo(manager(), pluginId, pluginType);
  co_return co_await asking;
}

QCoro::Task<bool> PluginService::isPluginLoaded(QString pluginId) {
  auto asking = bridge::isPluginLoaded(manager(), pluginId, PluginType::contentResolver);
  co_return co_await asking;
}

QCoro::Task<void> PluginService::deletePlugin(QString pluginId, PluginType pluginType) {
  auto asking = bridge::isPluginLoaded(manager(), pluginId, pluginType);
  if (co_await asking) {
    auto unloading = unloadPlugin(pluginId, pluginType);
    co_await unloading;
  }
  auto finding = getPluginInfo(pluginId, pluginType);
  const auto info = co_await finding;
  if (!info) {
    throw PluginExecutionException(
        pluginId, QStringLiteral("Cannot delete: plugin not found in available list"));
  }
  const QString path = (*info)->pluginPath();
  QDir folder(path);
  if (folder.exists()) {
    if (!folder.removeRecursively()) {
      throw std::runtime_error("Could not delete the plugin directory " + path.toStdString());
    }
    log::info(kPluginServiceLog, QStringLiteral("Deleted plugin directory: ") + path);
  }
  auto refreshing = refreshPlugins();
  co_await refreshing;
  log::info(kPluginServiceLog, QStringLiteral("Plugin deleted: ") + pluginId);
}

std::exception_ptr PluginService::mapError(const QString& pluginId,
                                           std::exception_ptr error) const {
  const QString raw = log::describeError(error);
  const auto parsed = parseBridgePluginError(raw);
  if (!parsed) {
    return std::make_exception_ptr(PluginExecutionException(
        pluginId, QStringLiteral("Command execution failed: ") + raw, error));
  }
  if (parsed->first == QStringLiteral("PluginNotLoaded")) {
    return std::make_exception_ptr(PluginNotLoadedException(pluginId, parsed->second));
  }
  if (parsed->first == QStringLiteral("PluginNotFound")) {
    return std::make_exception_ptr(PluginNotFoundException(pluginId, parsed->second));
  }
  return std::make_exception_ptr(PluginExecutionException(pluginId, parsed->second, error));
}

void PluginService::holdRequestsUntil(const QString& pluginId, SharedFuture<void> ready) {
  // Kept once done (a done hold costs a request nothing): a callback that removed it could
  // outlast the service.
  requestHolds_.insert(pluginId, std::move(ready));
}

QCoro::Task<PluginResponse> PluginService::execute(QString pluginId, PluginRequest request) {
  if (const auto hold = requestHolds_.constFind(pluginId);
      hold != requestHolds_.cend() && !hold->isDone()) {
    auto waiting = settle(hold->get());
    co_await waiting;
  }
  // The bridge throws before it has a task when there is no manager or native library.
  auto asking = settle([&] { return bridge::handlePluginRequest(manager(), pluginId, request); });
  auto answer = co_await asking;
  if (answer.failed()) std::rethrow_exception(mapError(pluginId, answer.error));
  co_return std::move(*answer.value);
}

QCoro::Task<PluginResponse> PluginService::runImport(QString pluginId,
                                                     ContentImporterCommand command) {
  std::optional<PluginResponse> response;
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto asking = execute(pluginId, bridge::PluginRequest_ContentImporter(command));
    response.emplace(co_await asking);
  });
  const auto outcome = co_await attempt;
  const ImportKey key{pluginId, command};
  for (qsizetype i = 0; i < inFlightImports_.size(); ++i) {
    if (inFlightImports_[i].first == key) {
      inFlightImports_.removeAt(i);
      break;
    }
  }
  if (outcome.failed()) std::rethrow_exception(outcome.error);
  co_return std::move(*response);
}

QCoro::Task<PluginResponse> PluginService::executeImport(ContentImporterCommand command,
                                                         QString pluginId) {
  const ImportKey key{pluginId, command};
  std::optional<SharedFuture<PluginResponse>> future;
  for (const auto& entry : inFlightImports_) {
    if (entry.first == key) future = entry.second;
  }
  if (!future) {
    future = SharedFuture<PluginResponse>::start(runImport(pluginId, command));
    // A request that failed before it reached the native side is already over.
    if (!future->isDone()) inFlightImports_.append({key, *future});
  }
  std::chrono::milliseconds limit = importTimeouts.getTracks;
  if (command.is<bridge::ContentImporterCommand_CanHandleUrl>()) {
    limit = importTimeouts.canHandleUrl;
  } else if (command.is<bridge::ContentImporterCommand_GetCollectionInfo>()) {
    limit = importTimeouts.getCollectionInfo;
  }
  auto waiting = future->getFor(limit);
  co_return co_await waiting;
}

QCoro::Task<PluginInstallResult> PluginService::installPlugin(
    QString packedPath, bool loadAfterInstall, std::optional<QString> policyCountryCode) {
  auto installing = settle(installChecked(packedPath, loadAfterInstall, policyCountryCode));
  auto installed = co_await installing;
  if (!installed.failed()) co_return std::move(*installed.value);
  if (installed.errorAs<PluginInstallException>()) std::rethrow_exception(installed.error);
  throw PluginInstallException(QStringLiteral("Failed to install plugin from ") + packedPath +
                                   QStringLiteral(": ") + installed.errorText(),
                               installed.error);
}

QCoro::Task<PluginInstallResult> PluginService::installChecked(
    QString packedPath, bool loadAfterInstall, std::optional<QString> policyCountryCode) {
  // Off the event loop: a hostile package may take a while to refuse.
  auto reading = QtConcurrent::run([packedPath] { return readPackedManifest(packedPath); });
  const auto read = co_await reading;
  if (!read && read.error().pastLimits) {
    throw PluginInstallException(QStringLiteral("The plugin package ") + packedPath +
                                     QStringLiteral(" is refused: ") + read.error().message,
                                 std::exception_ptr());
  }
  if (!read) throw std::runtime_error(read.error().message.toStdString());
  const PackedPluginManifest& manifest = *read;
  QString code = CountryInfoService::normalizeCountryCode(policyCountryCode);
  if (code.isEmpty()) {
    auto resolving =
        CountryInfoService::resolveCountryCodeForPolicyCheck(db::SettingsDAO(db::DBProvider::db));
    code = co_await resolving;
  }
  const bool allowed = manifest.countryAllowlist.isEmpty() ||
                       (!code.isEmpty() && manifest.countryAllowlist.contains(code));
  if (!allowed) {
    throw PluginCountryRestrictedException(manifest.id, countryMessage(manifest.id, code));
  }
  const QString temp = QDir::tempPath();
  auto asking = bridge::getPluginsDir(manager());
  const QString pluginsDir = co_await asking;
  auto installing =
      bridge::installPackedPlugin(packedPath, pluginsDir, temp, loadAfterInstall, code, manager());
  PluginInstallResult result = co_await installing;
  if (result.status() == PluginInstallStatus::failed && result.message() &&
      result.message()->contains(QStringLiteral("country"))) {
    throw PluginCountryRestrictedException(result.pluginId(),
                                           countryMessage(result.pluginId(), code));
  }
  log::info(kPluginServiceLog, QStringLiteral("Installed plugin: ") + result.pluginId() +
                                   QStringLiteral(" (status: ") +
                                   bridge::toString(result.status()) + QStringLiteral(")"));
  co_return result;
}

}  // namespace corvane::app::plugins
