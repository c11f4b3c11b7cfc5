#pragma once

// The app's one road to the plug-ins: the native plug-in manager, every plug-in request, and
// loading, unloading, installing, deleting and listing plug-ins. Native failures come out as
// the plug-in exceptions.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "app/bridge/generated/api.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/plugin/packed_manifest.h"
#include "app/services/plugin/plugin_exceptions.h"

namespace corvane::app::plugins {

class PluginService {
 public:
  static inline const char* const logName = "PluginService";
  static inline const QString notInitializedMessage =
      QStringLiteral("PluginService not initialized. Call initialize() first.");

  // How long one caller waits for an import request, by command.
  struct ImportTimeouts {
    std::chrono::milliseconds canHandleUrl{10000};
    std::chrono::milliseconds getCollectionInfo{60000};
    std::chrono::milliseconds getTracks{120000};
  };

  PluginService() = default;
  PluginService(const PluginService&) = delete;
  PluginService& operator=(const PluginService&) = delete;

  // Creates the native manager once; concurrent callers share one creation.
  QCoro::Task<void> initialize();
  bool hasManager() const { return manager_ != nullptr; }
  // The manager; a StateError before initialisation.
  const std::shared_ptr<bridge::PluginManager>& manager() const;

  QCoro::Task<void> loadPlugin(QString pluginId, bridge::PluginType pluginType);
  QCoro::Task<void> unloadPlugin(QString pluginId, bridge::PluginType pluginType);
  QCoro::Task<QList<std::shared_ptr<bridge::PluginInfo>>> getAvailablePlugins();
  QCoro::Task<void> refreshPlugins();
  QStringList getLoadedPlugins();
  QCoro::Task<std::optional<std::shared_ptr<bridge::PluginInfo>>> getPluginInfo(
      QString pluginId, bridge::PluginType pluginType);
  // Asks about content resolvers only.
  QCoro::Task<bool> isPluginLoaded(QString pluginId);
  // Unloads a loaded plug-in, removes its folder and rescans.
  QCoro::Task<void> deletePlugin(QString pluginId, bridge::PluginType pluginType);

  // Waits first for what holds the plug-in's requests, if anything does.
  QCoro::Task<bridge::PluginResponse> execute(QString pluginId, bridge::PluginRequest request);
  // Holds the plug-in's requests until `ready` is done, whichever way it ends: the storage
  // service hands a plug-in's secret keys over before its first request.
  void holdRequestsUntil(const QString& pluginId, SharedFuture<void> ready);
  // Equal import requests running at once share one native request; each caller waits at most
  // the command's time-out.
  QCoro::Task<bridge::PluginResponse> executeImport(bridge::ContentImporterCommand command,
                                                    QString pluginId);
  // Checks the package's manifest (within the unpacker's bounds, on a worker) and country
  // allow-list first, then installs it natively.
  QCoro::Task<bridge::PluginInstallResult> installPlugin(
      QString packedPath, bool loadAfterInstall,
      std::optional<QString> policyCountryCode = std::nullopt);

  // The application-support folder's "plugins".
  static QString defaultPluginsDir();
  static QString countryMessage(const QString& pluginId, const QString& code);

  ImportTimeouts importTimeouts;

 private:
  using ImportKey = std::pair<QString, bridge::ContentImporterCommand>;

  QCoro::Task<void> initializeInternal();
  QCoro::Task<bridge::PluginResponse> runImport(QString pluginId,
                                                bridge::ContentImporterCommand command);
  QCoro::Task<bridge::PluginInstallResult> installChecked(QString packedPath, bool loadAfterInstall,
                                                          std::optional<QString> policyCountryCode);
  std::exception_ptr mapError(const QString& pluginId, std::exception_ptr error) const;

  std::shared_ptr<bridge::PluginManager> manager_;
  std::optional<SharedFuture<void>> pendingInit_;
  QList<std::pair<ImportKey, SharedFuture<bridge::PluginResponse>>> inFlightImports_;
  QHash<QString, SharedFuture<void>> requestHolds_;
};

// The (code, message) of a native "PLUGIN_ERROR::" text, or none for any other text.
std::optional<std::pair<QString, QString>> parseBridgePluginError(const QString& raw);

}  // namespace corvane::app::plugins
