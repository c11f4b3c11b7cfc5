#pragma once

// The state holder through which the screens see and change the installed and loaded plug-ins.
// User events are carried out through the plug-in service; what really happened arrives as the
// native manager's events from the event bus. It keeps the auto-load list in step with the
// user's actions and runs the start-up sequence (auto-load, default plug-ins, repository sync).

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "app/bridge/generated/api.h"
#include "app/core/blocs/cubit.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_load_state_service.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app::plugins {

enum class PluginOperation { loading, unloading, installing, deleting };

using PluginInfoList = QList<std::shared_ptr<bridge::PluginInfo>>;
// Plug-in id to its running operation, in the order the entries were made.
using PluginOperations = QList<std::pair<QString, PluginOperation>>;

struct PluginState {
  PluginInfoList availablePlugins;
  OrderedIdSet loadedPluginIds;
  bool isInitialized = false;
  bool isLoading = false;
  PluginOperations pluginOperations;
  std::optional<QString> error;
  std::optional<QString> successMessage;

  // The fields to change; the rest are kept.
  struct Changes {
    std::optional<PluginInfoList> availablePlugins = std::nullopt;
    std::optional<OrderedIdSet> loadedPluginIds = std::nullopt;
    std::optional<bool> isInitialized = std::nullopt;
    std::optional<bool> isLoading = std::nullopt;
    std::optional<PluginOperations> pluginOperations = std::nullopt;
    std::optional<QString> error = std::nullopt;
    std::optional<QString> successMessage = std::nullopt;
    bool clearError = false;
    bool clearSuccessMessage = false;
  };
  PluginState copyWith(const Changes& changes) const;

  bool operator==(const PluginState& other) const;

  bool isPluginLoaded(const QString& id) const { return loadedPluginIds.contains(id); }
  std::optional<PluginOperation> operationFor(const QString& id) const;
  bool hasActiveOperations() const { return isLoading || !pluginOperations.isEmpty(); }
  PluginInfoList loadedContentResolvers() const;
  PluginInfoList loadedChartProviders() const;
  PluginInfoList loadedLyricsProviders() const;
  PluginInfoList loadedSearchSuggestionProviders() const;
  PluginInfoList loadedContentImporters() const;

 private:
  PluginInfoList loadedOfType(bridge::PluginType type) const;
};

struct AutoLoadEntry {
  QString pluginId;
  bridge::PluginType pluginType;
};

struct InitializePluginSystem {};
struct LoadPlugin {
  QString pluginId;
  bridge::PluginType pluginType;
};
struct UnloadPlugin {
  QString pluginId;
  bridge::PluginType pluginType;
};
// How one install ended, for the screen that asked for it: the texts of the state say it to
// the user, but only this names the plug-in for sure, also when the failure text does not.
struct InstallReport {
  // The id the package's manifest gave, when the install got that far.
  std::optional<QString> pluginId;
  bool succeeded = false;
  // The state's success or error text for this install.
  QString message;
};
struct InstallPlugin {
  QString filePath;
  bool loadAfterInstall = true;
  // Called once when the install has ended, after the state with its text was published.
  std::function<void(const InstallReport&)> onReport = {};
};
struct DeletePlugin {
  QString pluginId;
  bridge::PluginType pluginType;
  bool clearStorage = false;
};
struct RefreshPlugins {};
struct PluginSystemEvent {
  bridge::PluginManagerEvent event;
};
struct AutoLoadPlugins {
  QList<AutoLoadEntry> plugins;
};
using PluginEvent = std::variant<InitializePluginSystem, LoadPlugin, UnloadPlugin, InstallPlugin,
                                 DeletePlugin, RefreshPlugins, PluginSystemEvent, AutoLoadPlugins>;

// Timings of the start-up sequence.
struct PluginBlocTimings {
  std::chrono::milliseconds autoLoadDelay{180};
  std::chrono::milliseconds autoLoadTimeout{20000};
  std::chrono::milliseconds syncDelay{5000};
};

class PluginBloc : public Cubit<PluginState>,
                   public std::enable_shared_from_this<PluginBloc> {
 public:
  static inline const char* const logName = "PluginBloc";

  using Timings = PluginBlocTimings;

  static std::shared_ptr<PluginBloc> create(PluginEventBus& eventBus, PluginService& pluginService,
                                            PluginRepositoryService repositoryService,
                                            db::SettingsDAO settingsDao,
                                            Timings timings = Timings());

  // Starts the event's handler at once, also while earlier handlers still wait.
  void add(PluginEvent event);
  void close() override;

  // Completes when every handler started so far has finished.
  QCoro::Task<void> idle();

 private:
  PluginBloc(PluginEventBus& eventBus, PluginService& pluginService,
             PluginRepositoryService repositoryService, db::SettingsDAO settingsDao,
             Timings timings);

  QCoro::Task<void> handle(PluginEvent event);
  QCoro::Task<void> onInitialize();
  QCoro::Task<void> onAutoLoadPlugins(AutoLoadPlugins event);
  QCoro::Task<void> onLoadOrUnload(QString pluginId, bridge::PluginType pluginType, bool load);
  QCoro::Task<void> onInstallPlugin(InstallPlugin event);
  QCoro::Task<void> onDeletePlugin(DeletePlugin event);
  QCoro::Task<void> onRefreshPlugins();
  void onSystemEvent(const bridge::PluginManagerEvent& event);
  QCoro::Task<void> syncPluginRepositoriesIfDue();
  QCoro::Task<void> persistAutoLoadSafe(OrderedIdSet ids);
  void persistWith(const QString& id, bool added);
  void update(const PluginState::Changes& changes) { emitState(state().copyWith(changes)); }

  PluginState setPluginOperation(const PluginState& s, const QString& id, PluginOperation op) const;
  PluginState clearPluginOperation(const PluginState& s, const QString& id) const;

  PluginEventBus& eventBus_;
  PluginService& pluginService_;
  PluginLoadStateService loadState_;
  PluginRepositoryService repositoryService_;
  db::SettingsDAO settingsDao_;
  Timings timings_;
  Subscription busSubscription_;
  OrderedIdSet autoLoadIds_;
  OrderedIdSet autoLoadingIds_;
  int running_ = 0;
  SharedFuture<void> idle_ = SharedFuture<void>::completed();
};

}  // namespace corvane::app::plugins
