/*
 * Keeps an observable picture of the installed plug-ins, those loaded and those being worked on,
 * and carries out requests to load, unload, install, delete and refresh them. Requests and the
 * manager's bus events both enter through add(), which starts handle() in a detached coroutine.
 * The request handlers call the plug-in service and mostly publish the start or failure of an
 * operation; the matching bus event, taken by onSystemEvent(), usually publishes its end. Handlers
 * share the state, autoLoadIds_ and autoLoadingIds_ and can interleave at each co_await, so values
 * read before a wait may be stale after it. Objects come from create(), which connects the bus.
 */
#include "app/plugins/blocs/plugin_bloc.h"

#include "app/core/utils/settle.h"

#include <QHash>
#include <QTimer>

#include "app/core/log/named_log.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/plugin/plugin_storage_service.h"
#include "app/services/plugin_bootstrap_service.h"

namespace corvane::app::plugins {

using bridge::PluginInstallStatus;
using bridge::PluginManagerEvent;
using bridge::PluginType;

namespace {

const char* const kPluginBlocLog = PluginBloc::logName;

// Returns a pointer into ops, or null when the id has no entry. The pointer lasts only as long as
// that list is alive and unchanged, which is why operationFor() copies the value out before
// handing it on.
const PluginOperation* findOperation(const PluginOperations& ops, const QString& id) {
  for (const auto& entry : ops) {
    if (entry.first == id) return &entry.second;
  }
  return nullptr;
}

// Works on its own copy of the list and replaces an existing entry in place, so an id never gets a
// second one. With {a: loading}, setting a to deleting gives {a: deleting}; setting b appends it
// at the end. withoutOperation() relies on this when it stops at the first match.
PluginOperations withOperation(PluginOperations ops, const QString& id, PluginOperation op) {
  for (auto& entry : ops) {
    if (entry.first == id) {
      entry.second = op;
      return ops;
    }
  }
  ops.append({id, op});
  return ops;
}

PluginOperations withoutOperation(PluginOperations ops, const QString& id) {
  for (qsizetype i = 0; i < ops.size(); ++i) {
    if (ops[i].first == id) {
      ops.removeAt(i);
      break;
    }
  }
  return ops;
}

OrderedIdSet idSet(const QStringList& ids) { return OrderedIdSet(ids); }

}  // namespace

// ---- state --------------------------------------------------------------------------------

PluginState PluginState::copyWith(const Changes& c) const {
  // An unset optional means "keep the old value", so passing no error cannot erase one; that is
  // what the two clear flags are for.
  PluginState s = *this;
  if (c.availablePlugins) s.availablePlugins = *c.availablePlugins;
  if (c.loadedPluginIds) s.loadedPluginIds = *c.loadedPluginIds;
  if (c.isInitialized) s.isInitialized = *c.isInitialized;
  if (c.isLoading) s.isLoading = *c.isLoading;
  if (c.pluginOperations) s.pluginOperations = *c.pluginOperations;
  if (c.error) s.error = c.error;
  if (c.successMessage) s.successMessage = c.successMessage;
  // The clear flags are applied last and win: a change with both an error text and clearError set
  // ends with no error.
  if (c.clearError) s.error.reset();
  if (c.clearSuccessMessage) s.successMessage.reset();
  return s;
}

bool PluginState::operator==(const PluginState& o) const {
  // Operations are compared by id and not by position, so {a: loading, b: deleting} equals {b:
  // deleting, a: loading}. Equal sizes plus a match for each entry are enough because an id occurs
  // once per list.
  if (pluginOperations.size() != o.pluginOperations.size()) return false;
  for (const auto& entry : pluginOperations) {
    const auto* other = findOperation(o.pluginOperations, entry.first);
    if (!other || *other != entry.second) return false;
  }
  return availablePlugins == o.availablePlugins && loadedPluginIds == o.loadedPluginIds &&
         isInitialized == o.isInitialized && isLoading == o.isLoading && error == o.error &&
         successMessage == o.successMessage;
}

std::optional<PluginOperation> PluginState::operationFor(const QString& id) const {
  if (const auto* op = findOperation(pluginOperations, id)) return *op;
  return std::nullopt;
}

// The result follows the order of availablePlugins. An id that is marked loaded but has no entry
// in availablePlugins yields nothing, since the type is known only from the plug-in info.
PluginInfoList PluginState::loadedOfType(PluginType type) const {
  PluginInfoList out;
  for (const auto& info : availablePlugins) {
    if (info->pluginType() == type && loadedPluginIds.contains(info->manifest().id())) out << info;
  }
  return out;
}

PluginInfoList PluginState::loadedContentResolvers() const {
  return loadedOfType(PluginType::contentResolver);
}
PluginInfoList PluginState::loadedChartProviders() const {
  return loadedOfType(PluginType::chartProvider);
}
PluginInfoList PluginState::loadedLyricsProviders() const {
  return loadedOfType(PluginType::lyricsProvider);
}
PluginInfoList PluginState::loadedSearchSuggestionProviders() const {
  return loadedOfType(PluginType::searchSuggestionProvider);
}
PluginInfoList PluginState::loadedContentImporters() const {
  return loadedOfType(PluginType::contentImporter);
}

// ---- the holder ---------------------------------------------------------------------------

PluginBloc::PluginBloc(PluginEventBus& eventBus, PluginService& pluginService,
                       PluginRepositoryService repositoryService, db::SettingsDAO settingsDao,
                       Timings timings)
    : Cubit(PluginState{}, Publishing::queuedChanges()),
      eventBus_(eventBus),
      pluginService_(pluginService),
      loadState_(settingsDao),
      repositoryService_(std::move(repositoryService)),
      settingsDao_(std::move(settingsDao)),
      timings_(timings) {}

std::shared_ptr<PluginBloc> PluginBloc::create(PluginEventBus& eventBus,
                                               PluginService& pluginService,
                                               PluginRepositoryService repositoryService,
                                               db::SettingsDAO settingsDao, Timings timings) {
  std::shared_ptr<PluginBloc> bloc(new PluginBloc(
      eventBus, pluginService, std::move(repositoryService), std::move(settingsDao), timings));
  std::weak_ptr<PluginBloc> weak = bloc;
  // The subscription is made here and not in the constructor because a weak pointer to the object
  // exists only once a shared_ptr owns it. The callback holds it weakly: a strong pointer would
  // let the bus keep the bloc alive through a subscription that the bloc itself holds.
  bloc->busSubscription_ = eventBus.listen([weak](const PluginManagerEvent& event) {
    auto self = weak.lock();
    if (self && !self->isClosed()) self->add(PluginSystemEvent{event});
  });
  return bloc;
}

// The bus is cut off first so that no further event reaches a closing bloc. Handlers already
// running hold a shared pointer and may still resume afterwards, which is why code after a wait
// checks isClosed() before starting more work.
void PluginBloc::close() {
  busSubscription_.cancel();
  Cubit::close();
}

void PluginBloc::add(PluginEvent event) {
  if (isClosed()) return;
  // The first running handler opens a new idle future and the last one to finish completes it.
  // With two overlapping events running_ goes 1, 2, 1, 0, and those waiting in idle() wake only at
  // 0.
  if (running_++ == 0) idle_ = SharedFuture<void>::pending();
  auto self = shared_from_this();
  // The lambda captures nothing and takes the bloc and the event as parameters, because parameters
  // are kept in the coroutine frame while captures would die with the temporary lambda at the
  // first suspension. settle() turns an escaped exception into a value, so the countdown below is
  // reached after a failure too.
  startDetached([](std::shared_ptr<PluginBloc> bloc, PluginEvent e) -> QCoro::Task<void> {
    auto handling = settle(bloc->handle(std::move(e)));
    const auto handled = co_await handling;
    if (handled.failed()) {
      log::error(kPluginBlocLog, QStringLiteral("Unhandled error in a handler"), handled.error);
    }
    if (--bloc->running_ == 0) bloc->idle_.complete();
  }(self, std::move(event)));
}

QCoro::Task<void> PluginBloc::idle() {
  auto waiting = idle_.get();
  co_await waiting;
}

// The event is taken by value and so lives in this coroutine's frame; the pointers from get_if
// stay valid across the waits. A system event is handled without any wait, so its whole state
// change happens in one go.
QCoro::Task<void> PluginBloc::handle(PluginEvent event) {
  if (std::holds_alternative<InitializePluginSystem>(event)) {
    auto t = onInitialize();
    co_await t;
  } else if (auto* load = std::get_if<LoadPlugin>(&event)) {
    auto t = onLoadOrUnload(load->pluginId, load->pluginType, true);
    co_await t;
  } else if (auto* unload = std::get_if<UnloadPlugin>(&event)) {
    auto t = onLoadOrUnload(unload->pluginId, unload->pluginType, false);
    co_await t;
  } else if (auto* install = std::get_if<InstallPlugin>(&event)) {
    auto t = onInstallPlugin(*install);
    co_await t;
  } else if (auto* del = std::get_if<DeletePlugin>(&event)) {
    auto t = onDeletePlugin(*del);
    co_await t;
  } else if (std::holds_alternative<RefreshPlugins>(event)) {
    auto t = onRefreshPlugins();
    co_await t;
  } else if (auto* system = std::get_if<PluginSystemEvent>(&event)) {
    onSystemEvent(system->event);
  } else if (auto* autoLoad = std::get_if<AutoLoadPlugins>(&event)) {
    auto t = onAutoLoadPlugins(*autoLoad);
    co_await t;
  }
}

// Enters or replaces the operation and drops an old success message, but leaves an old error
// standing. Handlers that start a user's request add clearError themselves.
PluginState PluginBloc::setPluginOperation(const PluginState& s, const QString& id,
                                           PluginOperation op) const {
  return s.copyWith({.isLoading = true,
                     .pluginOperations = withOperation(s.pluginOperations, id, op),
                     .clearSuccessMessage = true});
}

// isLoading stays on while any other operation remains: taking a from {a, b} leaves it true,
// taking a from {a} makes it false. An id without an entry changes nothing in the list.
PluginState PluginBloc::clearPluginOperation(const PluginState& s, const QString& id) const {
  const PluginOperations ops = withoutOperation(s.pluginOperations, id);
  return s.copyWith({.isLoading = !ops.isEmpty(), .pluginOperations = ops});
}

QCoro::Task<void> PluginBloc::persistAutoLoadSafe(OrderedIdSet ids) {
  // Memory is updated before the write, so later changes build on the new set even while the write
  // is pending. A failed write is logged and not thrown: the set in memory then stays ahead of the
  // stored one until a later write succeeds.
  autoLoadIds_ = ids;
  auto writing = settle(loadState_.writeAutoLoadPluginIds(ids));
  const auto written = co_await writing;
  if (written.failed()) {
    log::error(kPluginBlocLog, QStringLiteral("Failed to persist auto-load plugin IDs"),
               written.error);
  }
}

// For callers that cannot wait, such as the bus event branches. QCoro tasks run at once up to
// their first suspension, so autoLoadIds_ already holds the new set when this returns, and two
// calls in a row add up instead of overwriting each other.
void PluginBloc::persistWith(const QString& id, bool added) {
  OrderedIdSet ids = autoLoadIds_;
  if (added) {
    ids.insert(id);
  } else {
    ids.remove(id);
  }
  auto self = shared_from_this();
  startDetached([](std::shared_ptr<PluginBloc> bloc, OrderedIdSet next) -> QCoro::Task<void> {
    auto persisting = bloc->persistAutoLoadSafe(std::move(next));
    co_await persisting;
  }(self, std::move(ids)));
}

// ---- start-up -----------------------------------------------------------------------------

QCoro::Task<void> PluginBloc::onInitialize() {
  update({.isLoading = true, .clearError = true, .clearSuccessMessage = true});
  // Without a manager the start still counts as finished: isInitialized becomes true with empty
  // lists and an error text, so a screen waiting for the start does not wait for ever. No timers
  // are set in this case.
  if (!pluginService_.hasManager()) {
    update({.availablePlugins = PluginInfoList(),
            .loadedPluginIds = OrderedIdSet(),
            .isInitialized = true,
            .isLoading = false,
            .pluginOperations = PluginOperations(),
            .error = QStringLiteral("Plugin system unavailable")});
    co_return;
  }
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto listing = pluginService_.getAvailablePlugins();
    const PluginInfoList available = co_await listing;
    const QStringList loaded = pluginService_.getLoadedPlugins();
    // The lists are published before the auto-load ids are read, so they can be shown without
    // waiting for the settings or for any plug-in to load.
    update({.availablePlugins = available,
            .loadedPluginIds = idSet(loaded),
            .isInitialized = true,
            .isLoading = false,
            .pluginOperations = PluginOperations()});

    auto reading = loadState_.readAutoLoadPluginIds();
    autoLoadIds_ = co_await reading;

    QHash<QString, std::shared_ptr<bridge::PluginInfo>> byId;
    for (const auto& info : available) byId.insert(info->manifest().id(), info);
    QList<AutoLoadEntry> candidates;
    // Picks the stored ids that are installed but not yet loaded. With a, b, c stored, a and b
    // installed and a already loaded, only b becomes a candidate; c stays stored and is loaded
    // again once it is back.
    for (const QString& id : autoLoadIds_) {
      if (loaded.contains(id)) continue;
      const auto it = byId.find(id);
      if (it == byId.end()) continue;  // no longer installed: skipped, kept in the list
      candidates << AutoLoadEntry{id, (*it)->pluginType()};
    }
    // Both timers hold the bloc weakly, so a pending one does not prolong its life. They have no
    // context object that would cancel them, so each must check for itself that the bloc still
    // exists and is open.
    std::weak_ptr<PluginBloc> weak = weak_from_this();
    if (!candidates.isEmpty()) {
      QTimer::singleShot(timings_.autoLoadDelay, [weak, candidates] {
        auto self = weak.lock();
        if (self && !self->isClosed()) self->add(AutoLoadPlugins{candidates});
      });
    }
    // Runs detached, so neither the end of the initialization nor the auto-load timer waits for
    // it.
    startDetached(PluginBootstrapService::autoSelectPluginDefaults(
        pluginService_, db::SettingsDAO(db::DBProvider::db)));
    QTimer::singleShot(timings_.syncDelay, [weak] {
      auto self = weak.lock();
      if (!self || self->isClosed()) return;
      startDetached([](std::shared_ptr<PluginBloc> bloc) -> QCoro::Task<void> {
        auto syncing = bloc->syncPluginRepositoriesIfDue();
        co_await syncing;
      }(self));
    });
    log::info(kPluginBlocLog, QStringLiteral("PluginBloc initialized: %1 available, %2 loaded")
                                  .arg(available.size())
                                  .arg(loaded.size()));
  });
  const auto outcome = co_await attempt;
  // isInitialized is not touched here. If the failure came after the lists were published, for
  // instance while reading the stored ids, it is already true and the lists stay in place beside
  // the error.
  if (outcome.failed()) {
    log::error(kPluginBlocLog, QStringLiteral("PluginBloc initialization failed"), outcome.error);
    update({.isLoading = false,
            .error = QStringLiteral("Failed to initialize plugin system: ") + outcome.errorText()});
  }
}

QCoro::Task<void> PluginBloc::syncPluginRepositoriesIfDue() {
  auto syncing = settle(
      PluginBootstrapService::syncOnAppOpenIfDue(pluginService_, repositoryService_, settingsDao_));
  const auto synced = co_await syncing;
  if (synced.failed()) {
    log::error(kPluginBlocLog, QStringLiteral("Background plugin sync failed"), synced.error);
    co_return;
  }
  // The refresh follows whenever the call ends without an error, whether or not it had anything to
  // fetch. The bloc may have been closed during the wait, hence the check.
  if (!isClosed()) add(RefreshPlugins{});
}

QCoro::Task<void> PluginBloc::onAutoLoadPlugins(AutoLoadPlugins event) {
  for (const auto& entry : event.plugins) {
    // One load after another, with the loop free to handle other events in between.
    auto yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await yielding;
    // The mark must be set before the load starts, because pluginLoaded can arrive while the load
    // is still being awaited. Set later, the event would be taken for a user's load and the list
    // would be written.
    autoLoadingIds_.insert(entry.pluginId);
    auto loading = settle(withTimeout(pluginService_.loadPlugin(entry.pluginId, entry.pluginType),
                                      timings_.autoLoadTimeout));
    const auto loaded = co_await loading;
    // A timeout also counts as failed, so it is tested first. Its mark is left in place: if the
    // load finishes late, its pluginLoaded event is still recognised as an auto-load.
    if (loaded.errorAs<TimeoutException>()) {
      log::warning(kPluginBlocLog, QStringLiteral("Auto-load timed out for ") + entry.pluginId);
    } else if (loaded.failed()) {
      log::warning(kPluginBlocLog, QStringLiteral("Auto-load failed for ") + entry.pluginId +
                                       QStringLiteral(": ") + loaded.errorText());
      autoLoadingIds_.remove(entry.pluginId);
    }
    // A load that worked stays marked until its event arrives, which the bus may deliver
    // after the load has returned: an auto-load must not rewrite the stored list.
  }
}

// ---- user operations ----------------------------------------------------------------------

QCoro::Task<void> PluginBloc::onLoadOrUnload(QString pluginId, PluginType pluginType, bool load) {
  emitState(setPluginOperation(state(), pluginId,
                               load ? PluginOperation::loading : PluginOperation::unloading)
                .copyWith({.clearError = true, .clearSuccessMessage = true}));
  std::optional<QString> message;
  try {
    auto running = load ? pluginService_.loadPlugin(pluginId, pluginType)
                        : pluginService_.unloadPlugin(pluginId, pluginType);
    co_await running;
  } catch (const PluginException& e) {
    // The text is copied out because the exception object ends with the catch block.
    message = e.message();
  }
  if (message) {
    const PluginState& s = state();
    // The count is taken before the entry is removed. If this plug-in and one other are listed, 2
    // > 1 keeps isLoading on; if it is listed alone, 1 > 1 turns it off.
    update({.isLoading = s.pluginOperations.size() > 1,
            .pluginOperations = withoutOperation(s.pluginOperations, pluginId),
            .error = *message});
  }
}

namespace {

// Tells the asker of an install its outcome exactly once; an install that ends without a word
// (an unexpected error) is still told, as a failure, so that nobody waits for it for good.
class InstallReporter {
 public:
  explicit InstallReporter(std::function<void(const InstallReport&)> onReport)
      : onReport_(std::move(onReport)) {}
  // A copy would carry the callback too, and both objects would report when destroyed.
  InstallReporter(const InstallReporter&) = delete;
  InstallReporter& operator=(const InstallReporter&) = delete;
  ~InstallReporter() {
    try {
      report({std::nullopt, false, QStringLiteral("Failed to install plugin.")});
    } catch (...) {
      // a destructor may not throw: the report is lost, the line says so
      log::warning(kPluginBlocLog, QStringLiteral("An install report failed"));
    }
  }
  void report(const InstallReport& outcome) {
    if (!onReport_) return;
    // The callback is taken out before it is called. If it throws or leads to another report, the
    // member is already empty, so neither a second call nor the destructor can tell the asker
    // again. An install without a callback passes through the same empty check.
    auto told = std::exchange(onReport_, {});
    told(outcome);
  }

 private:
  std::function<void(const InstallReport&)> onReport_;
};

}  // namespace

QCoro::Task<void> PluginBloc::onInstallPlugin(InstallPlugin event) {
  // Created before anything that can fail, so each way out of this coroutine, including an
  // exception not caught below, runs its destructor.
  InstallReporter reporter(std::move(event.onReport));
  const auto fail = [&](std::optional<QString> id, const QString& message) {
    update({.isLoading = false, .error = message});
    reporter.report({std::move(id), false, message});
  };
  // Only isLoading is set, with no operation entry, because the plug-in's id is not known until
  // the service has read the file. The pluginInstalling event adds the entry.
  update({.isLoading = true, .clearError = true, .clearSuccessMessage = true});
  std::optional<QString> message;
  try {
    auto installing = pluginService_.installPlugin(event.filePath, event.loadAfterInstall);
    bridge::PluginInstallResult result = co_await installing;
    const QString id = result.pluginId();
    // A loaded plug-in blocks its own update, so it is unloaded and the same file is installed a
    // second time. There is one retry: if the second result is pluginLoaded again, the switch
    // below reports the plug-in as still in use.
    if (result.status() == PluginInstallStatus::pluginLoaded) {
      log::info(kPluginBlocLog, QStringLiteral("Plugin ") + id +
                                    QStringLiteral(" is loaded; unloading before update"));
      // The install result gives only the id, while unloading also needs the type; that comes from
      // the last published list.
      std::shared_ptr<bridge::PluginInfo> info;
      for (const auto& candidate : state().availablePlugins) {
        if (candidate->manifest().id() == id) info = candidate;
      }
      if (!info) {
        fail(id, QStringLiteral("Cannot update \"") + id +
                     QStringLiteral("\": plugin info not found. Try restarting the app."));
        co_return;
      }
      auto unloading = settle(pluginService_.unloadPlugin(id, info->pluginType()));
      const auto unloaded = co_await unloading;
      // A failed unload does not end the update. The second install is tried anyway and its status
      // decides what the user is told.
      if (unloaded.failed()) {
        log::warning(kPluginBlocLog, QStringLiteral("Failed to unload ") + id +
                                         QStringLiteral(" before update: ") + unloaded.errorText());
      } else {
        log::info(kPluginBlocLog, QStringLiteral("Unloaded ") + id + QStringLiteral(" for update"));
      }
      auto again = pluginService_.installPlugin(event.filePath, event.loadAfterInstall);
      result = co_await again;
      log::info(kPluginBlocLog, QStringLiteral("Install result after unload: ") +
                                    result.pluginId() + QStringLiteral(" — ") +
                                    bridge::toString(result.status()));
    } else {
      log::info(kPluginBlocLog, QStringLiteral("Install result: ") + id + QStringLiteral(" — ") +
                                    bridge::toString(result.status()));
    }
    const QString finalId = result.pluginId();
    const QString quoted = QStringLiteral("\"") + finalId + QStringLiteral("\"");
    // Failures leave here, before the auto-load list is touched; the second switch only chooses
    // the wording for results that count as success.
    switch (result.status()) {
      case PluginInstallStatus::pluginLoaded:
        fail(finalId, QStringLiteral("Could not update ") + quoted +
                          QStringLiteral(": plugin is still in use. Try restarting the app."));
        co_return;
      case PluginInstallStatus::failed:
        fail(finalId, QStringLiteral("Failed to install plugin ") + quoted + QStringLiteral("."));
        co_return;
      default:
        break;
    }
    QString text;
    switch (result.status()) {
      case PluginInstallStatus::installed:
        text = QStringLiteral("Plugin ") + quoted + QStringLiteral(" installed successfully.");
        break;
      case PluginInstallStatus::updated:
        text = QStringLiteral("Plugin ") + quoted + QStringLiteral(" upgraded to a newer version.");
        break;
      case PluginInstallStatus::downgraded:
        text = QStringLiteral("Plugin ") + quoted +
               QStringLiteral(" installed with an older version.");
        break;
      // Any other status that is not a failure is worded as nothing new to install, and still
      // counts as a success below.
      default:
        text = QStringLiteral("Plugin ") + quoted +
               QStringLiteral(" is already on the latest version.");
        break;
    }
    // The set is read after the waits so that changes made meanwhile are kept. Unloading for an
    // update can have taken the id off the list through pluginUnloaded; inserting it here puts it
    // back. The id is stored whatever loadAfterInstall says, so the plug-in becomes a candidate at
    // the next start.
    OrderedIdSet ids = autoLoadIds_;
    ids.insert(finalId);
    auto persisting = persistAutoLoadSafe(ids);
    co_await persisting;
    // isLoading is not reset in this step; the refresh added below does so once its listing
    // succeeds.
    update({.successMessage = text});
    // The asker is told before the refresh begins, so availablePlugins may not show the new
    // plug-in yet when the callback runs.
    reporter.report({finalId, true, text});
    add(RefreshPlugins{});
  } catch (const PluginException& e) {
    message = e.message();
  }
  // The exception came in place of a result, so the report carries no id.
  if (message) fail(std::nullopt, *message);
}

QCoro::Task<void> PluginBloc::onDeletePlugin(DeletePlugin event) {
  const QString id = event.pluginId;
  emitState(setPluginOperation(state(), id, PluginOperation::deleting)
                .copyWith({.clearError = true, .clearSuccessMessage = true}));
  // The steps depend on their order: a refused delete throws out of the block, so the auto-load
  // list and the stored data are left alone. On success the entry is not removed here but by the
  // pluginDeleted event or by a refreshed list.
  auto attempt = settle([&]() -> QCoro::Task<> {
    // The manifest names the keys kept in the keyring; it is gone with the plug-in's folder.
    std::optional<bridge::Manifest> manifest;
    if (event.clearStorage) {
      auto finding = pluginService_.getPluginInfo(id, event.pluginType);
      // If no info is found, manifest stays empty and the plug-in is deleted without the storage
      // clean-up.
      if (const auto info = co_await finding) manifest = (*info)->manifest();
    }
    auto deleting = pluginService_.deletePlugin(id, event.pluginType);
    co_await deleting;
    OrderedIdSet ids = autoLoadIds_;
    ids.remove(id);
    auto persisting = persistAutoLoadSafe(ids);
    co_await persisting;
    if (manifest) {
      // The clean-up runs detached because the plug-in is already gone and its outcome cannot
      // change that; a failure is only logged. The manager is passed as a shared pointer, which
      // keeps it alive until the clean-up ends.
      startDetached([](std::shared_ptr<bridge::PluginManager> manager,
                       bridge::Manifest manifest) -> QCoro::Task<void> {
        // The id is copied now because the manifest is moved away in the next statement and the
        // log lines still need it.
        const QString pluginId = manifest.id();
        auto removing = settle(PluginStorageService::removeData(
            db::PluginStorageDao(db::DBProvider::db), std::move(manager), std::move(manifest)));
        const auto removed = co_await removing;
        if (removed.failed()) {
          log::warning(kPluginBlocLog, QStringLiteral("Failed to clean storage for plugin ") +
                                           pluginId + QStringLiteral(": ") + removed.errorText());
        } else {
          log::info(kPluginBlocLog,
                    QStringLiteral("Cleaned storage for deleted plugin: ") + pluginId);
        }
      }(pluginService_.manager(), std::move(*manifest)));
    }
  });
  const auto outcome = co_await attempt;
  std::optional<QString> error;
  // A PluginException carries a text that is shown as it is; other errors get a prefix and a log
  // line as well.
  if (const auto* refused = outcome.errorAs<PluginException>()) {
    error = refused->message();
  } else if (outcome.failed()) {
    log::warning(kPluginBlocLog, QStringLiteral("Delete failed for ") + id + QStringLiteral(": ") +
                                     outcome.errorText());
    error = QStringLiteral("Failed to delete plugin: ") + outcome.errorText();
  }
  if (error) {
    const PluginState& s = state();
    update({.isLoading = s.pluginOperations.size() > 1,
            .pluginOperations = withoutOperation(s.pluginOperations, id),
            .error = *error});
  }
}

QCoro::Task<void> PluginBloc::onRefreshPlugins() {
  // A failed refresh is logged but not shown as an error, and the last published lists stay as
  // they were.
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto refreshing = pluginService_.refreshPlugins();
    co_await refreshing;
    auto listing = pluginService_.getAvailablePlugins();
    const PluginInfoList available = co_await listing;
    // Read after the last wait, so no other handler can run between this snapshot and the update
    // that publishes it.
    const QStringList loaded = pluginService_.getLoadedPlugins();
    update({.availablePlugins = available,
            .loadedPluginIds = idSet(loaded),
            .isLoading = false,
            .pluginOperations = PluginOperations()});
  });
  const auto outcome = co_await attempt;
  if (outcome.failed())
    log::error(kPluginBlocLog, QStringLiteral("Failed to refresh plugins"), outcome.error);
}

// ---- the manager's events -----------------------------------------------------------------

void PluginBloc::onSystemEvent(const PluginManagerEvent& event) {
  // Each branch builds its next state from s before it emits. Keep that order when adding a
  // branch, since s refers to the bloc's own state and not to a copy.
  const PluginState& s = state();
  const auto opOf = [&](const QString& id) { return s.operationFor(id); };
  const auto loadedWith = [&](const QString& id, bool in) {
    OrderedIdSet ids = s.loadedPluginIds;
    if (in) {
      ids.insert(id);
    } else {
      ids.remove(id);
    }
    return ids;
  };
  // The returned 0 has no meaning; when<int> needs a value from each branch and the result is
  // dropped. The three storage events are accepted without changing the state.
  event.when<int>({
      .pluginLoading =
          [&](const QString& id) {
            // Deleting outranks the steps it may involve: the entry stays on deleting while the
            // plug-in is loaded or unloaded on the way. An id with no entry gives an empty
            // optional, which never equals deleting, so it takes the other branch.
            if (opOf(id) == PluginOperation::deleting) {
              update({.isLoading = true});
            } else {
              emitState(setPluginOperation(s, id, PluginOperation::loading));
            }
            return 0;
          },
      .pluginLoaded =
          [&](const QString& id, PluginType) {
            emitState(clearPluginOperation(s, id).copyWith(
                {.loadedPluginIds = loadedWith(id, true), .clearError = true}));
            // The mark is used up by one event. A marked load came from the stored list and writes
            // nothing; an unmarked one adds the id, so the plug-in is loaded again at the next
            // start.
            if (autoLoadingIds_.contains(id)) {
              autoLoadingIds_.remove(id);
            } else {
              persistWith(id, true);
            }
            return 0;
          },
      .pluginLoadFailed =
          [&](const QString& id, const QString& err) {
            // The stored list is not changed on a failed load, so the plug-in remains a candidate
            // for the next start.
            autoLoadingIds_.remove(id);
            emitState(clearPluginOperation(s, id).copyWith(
                {.error = QStringLiteral("Failed to load ") + id + QStringLiteral(": ") + err}));
            return 0;
          },
      .pluginUnloading =
          [&](const QString& id) {
            if (opOf(id) == PluginOperation::deleting) {
              update({.isLoading = true});
            } else {
              emitState(setPluginOperation(s, id, PluginOperation::unloading));
            }
            return 0;
          },
      .pluginUnloaded =
          [&](const QString& id) {
            // During a delete only the loaded mark goes; the entry and isLoading stay until the
            // delete itself ends. The auto-load list is left to onDeletePlugin() and the
            // pluginDeleted branch. A plain unload, by contrast, takes the id off that list at
            // once.
            if (opOf(id) == PluginOperation::deleting) {
              update({.loadedPluginIds = loadedWith(id, false),
                      .isLoading = true,
                      .clearError = true});
            } else {
              const bool busy = s.pluginOperations.size() > 1;
              update({.loadedPluginIds = loadedWith(id, false),
                      .isLoading = busy,
                      .pluginOperations = withoutOperation(s.pluginOperations, id),
                      .clearError = true});
              persistWith(id, false);
            }
            return 0;
          },
      .pluginUnloadFailed =
          [&](const QString& id, const QString& err) {
            emitState(clearPluginOperation(s, id).copyWith(
                {.error = QStringLiteral("Failed to unload ") + id + QStringLiteral(": ") + err}));
            return 0;
          },
      .pluginInstalling =
          [&](const QString& id) {
            emitState(setPluginOperation(s, id, PluginOperation::installing));
            return 0;
          },
      .pluginInstalled =
          [&](const QString& id) {
            // No success text is set here, because only onInstallPlugin() knows whether this was a
            // new install, an upgrade or a downgrade.
            emitState(clearPluginOperation(s, id));
            return 0;
          },
      .pluginInstallFailed =
          [&](const QString& id, const QString& err) {
            emitState(clearPluginOperation(s, id).copyWith(
                {.error =
                     QStringLiteral("Install failed for ") + id + QStringLiteral(": ") + err}));
            return 0;
          },
      .pluginDeleting =
          [&](const QString& id) {
            emitState(setPluginOperation(s, id, PluginOperation::deleting));
            return 0;
          },
      .pluginDeleted =
          [&](const QString& id) {
            emitState(clearPluginOperation(s, id).copyWith(
                {.loadedPluginIds = loadedWith(id, false),
                 .successMessage = QStringLiteral("Plugin \"") + id +
                                   QStringLiteral("\" deleted successfully.")}));
            // Also covers deletes that did not come through onDeletePlugin(); after one that did,
            // it removes the id again without effect.
            persistWith(id, false);
            add(RefreshPlugins{});
            return 0;
          },
      .pluginDeleteFailed =
          [&](const QString& id, const QString& err) {
            emitState(clearPluginOperation(s, id).copyWith(
                {.error = QStringLiteral("Delete failed for ") + id + QStringLiteral(": ") + err}));
            return 0;
          },
      .pluginListRefreshed =
          [&](const QList<std::shared_ptr<bridge::PluginInfo>>& plugins) {
            OrderedIdSet loaded;
            if (pluginService_.hasManager()) loaded = idSet(pluginService_.getLoadedPlugins());
            QStringList listed;
            for (const auto& info : plugins) listed << info->manifest().id();
            QStringList finished;
            PluginOperations ops;
            // A delete whose plug-in is no longer listed counts as finished, even if no
            // pluginDeleted event has been handled. With {a: deleting, b: loading} and only b
            // listed, a is finished, b stays and isLoading remains true. A deleting entry that is
            // still listed is kept.
            for (const auto& entry : s.pluginOperations) {
              if (entry.second == PluginOperation::deleting && !listed.contains(entry.first)) {
                finished << entry.first;
              } else {
                ops.append(entry);
              }
            }
            PluginState next = s.copyWith({.availablePlugins = plugins,
                                           .loadedPluginIds = loaded,
                                           .isLoading = !ops.isEmpty(),
                                           .pluginOperations = ops});
            // Only the first finished id is named if several end together. When none has finished,
            // an earlier success message is dropped; an error is left standing in both cases.
            if (!finished.isEmpty()) {
              next.successMessage = QStringLiteral("Plugin \"") + finished.first() +
                                    QStringLiteral("\" deleted successfully.");
            } else {
              next.successMessage.reset();
            }
            emitState(next);
            return 0;
          },
      .storageSet = [](const QString&, const QString&, const QString&) { return 0; },
      .storageDeleted = [](const QString&, const QString&) { return 0; },
      .storageCleared = [](const QString&) { return 0; },
      .managerInitialized =
          [&] {
            // Only the flag changes; the lists are filled by onInitialize() or by a refreshed
            // list.
            update({.isInitialized = true});
            return 0;
          },
      .error =
          [&](const QString& message) {
            // The event names no plug-in, so operation entries and isLoading stay as they are.
            update({.error = message, .clearSuccessMessage = true});
            return 0;
          },
  });
}

}  // namespace corvane::app::plugins
