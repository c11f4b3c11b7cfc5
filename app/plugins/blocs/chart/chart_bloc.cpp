/*
 * Turns chart events into plug-in requests and folds their answers into one ChartState. add()
 * starts a detached coroutine per load; each builds a cache source and a set of steps and hands
 * both to serveCachedThenRefresh, which calls back with data, an error or an unexpected answer.
 * The steps reach the holder through a QPointer, since it may be closed or deleted while a request
 * is under way. List and entries have their own status but share one error text, which each new
 * load clears.
 */
#include "app/plugins/blocs/chart/chart_bloc.h"

#include <QPointer>

#include "app/service_locator.h"
#include "app/core/log/named_log.h"
#include "app/plugins/blocs/plugin_request_steps.h"
#include "app/plugins/utils/async_utils.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/cache/plugin_cache_codec.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/plugin/plugin_exceptions.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {

using namespace bridge;

// Cuts at the first separator: with S as the separator, "aSbSc" gives "bSc", and an id without one
// passes unchanged.
QString localId(const QString& id) {
  const auto at = id.indexOf(plugins::kMediaIdSeparator);
  return at < 0 ? id : id.mid(at + plugins::kMediaIdSeparator.size());
}

const QString kNotFound = QStringLiteral("Chart plugin not found: ");

}  // namespace

// The service is kept as a plain pointer and must outlive the holder and its running requests; the
// cache is co-owned.
ChartBloc::ChartBloc(plugins::PluginService& service, QObject* parent)
    : Cubit(ChartState{}, parent),
      service_(&service),
      cache_(ServiceLocator::pluginCacheSlot.shared()) {}

QString ChartBloc::chartListKey(const QString& pluginId) {
  return QStringLiteral("chart_list::") + pluginId;
}

// Both ids are part of the key, since two plug-ins may use the same chart id: plug-in "p" and
// chart "c" give "chart_cache::p::c".
QString ChartBloc::chartKey(const QString& pluginId, const QString& chartId) {
  return QStringLiteral("chart_cache::") + pluginId + QStringLiteral("::") + chartId;
}

// The handlers take their event by value, because this `event` ends when add() returns while the
// coroutine may still be waiting.
void ChartBloc::add(ChartEvent event) {
  if (isClosed()) return;
  if (auto* e = std::get_if<LoadCharts>(&event)) {
    plugins::startDetached(onLoadCharts(*e));
  } else if (auto* e = std::get_if<LoadChartDetails>(&event)) {
    plugins::startDetached(onLoadChartDetails(*e, true));
  } else if (auto* e = std::get_if<ForceRefreshChartDetails>(&event)) {
    plugins::startDetached(onLoadChartDetails(LoadChartDetails{e->pluginId, e->chartId}, false));
  } else {
    // ClearCharts is the one alternative left; a new event type without a branch of its own would
    // also reset the state here.
    emitState(ChartState{});
  }
}

// Works on a copy, so one call gives one emission however many fields `change` sets.
void ChartBloc::update(const std::function<void(ChartState&)>& change) {
  ChartState next = state();
  change(next);
  emitState(std::move(next));
}

QCoro::Task<plugins::RequestOutcome> ChartBloc::run(plugins::PluginService* service,
                                                    QString pluginId,
                                                    bridge::ChartProviderCommand command) {
  return settle(service->execute(std::move(pluginId),
                                 bridge::PluginRequest_ChartProvider(std::move(command))));
}

// `entries` picks which status turns to error: true for the entries of a chart, false for the
// list.
bool ChartBloc::publishPluginError(QPointer<ChartBloc> self, bool live,
                                   const std::exception_ptr& error, bool entries) {
  return plugins::publishPluginError(error, kNotFound, [&](const QString& message) {
    if (!live) return;
    self->update([&](ChartState& s) {
      (entries ? s.chartDetailStatus : s.chartsStatus) = ChartStatus::error;
      s.error = message;
    });
  });
}

void ChartBloc::unexpectedResponse(const QString& context) {
  log::warning(logName, QStringLiteral("Unexpected response type for ") + context);
  update([](ChartState& s) {
    s.error = QStringLiteral("Unexpected response from plugin");
    // Only a status still loading turns to error; after a background refresh of data already
    // loaded the status stays and just the text is set.
    if (s.chartsStatus == ChartStatus::loading) s.chartsStatus = ChartStatus::error;
    if (s.chartDetailStatus == ChartStatus::loading) s.chartDetailStatus = ChartStatus::error;
  });
}

QCoro::Task<> ChartBloc::onLoadCharts(LoadCharts event) {
  QPointer<ChartBloc> self(this);
  update([&](ChartState& s) {
    s.chartsStatus = ChartStatus::loading;
    s.activePluginId = event.pluginId;
    s.error.reset();
  });
  auto alive = [self] { return self && !self->isClosed(); };
  plugins::CachedAnswer<QList<ChartSummary>> source{
      cache_,
      chartListKey(event.pluginId),
      std::chrono::seconds(ttlSeconds),
      plugins::CacheType::chartList,
      &plugins::decodeChartListCacheAsync,
      &plugins::encodeChartListCache,
      logName,
      QStringLiteral("Chart list cache read failed"),
      QStringLiteral("LoadCharts error"),
      QStringLiteral("Background chart refresh failed: ")};
  plugins::CachedAnswerSteps<QList<ChartSummary>> steps{
      alive,
      [self](const QList<ChartSummary>& charts) {
        self->update([&](ChartState& s) {
          s.chartsStatus = ChartStatus::loaded;
          s.charts = charts;
        });
      },
      [service = service_, pluginId = event.pluginId] {
        // Works from captured copies instead of `self`, so this step reads no member of the
        // holder.
        return run(service, pluginId, ChartProviderCommand_GetCharts());
      },
      [](const PluginResponse& response) -> std::optional<QList<ChartSummary>> {
        // nullopt means an answer of another kind; an empty list is a valid answer and is passed
        // on.
        if (!response.is<PluginResponse_Charts>()) return std::nullopt;
        return response.as<PluginResponse_Charts>().field0();
      },
      [self, alive](const std::exception_ptr& error) {
        const bool live = alive();
        // publishPluginError stands first so that it runs even when the holder is gone; the
        // general text is for failures that are not a plug-in's.
        if (!publishPluginError(self, live, error, false) && live) {
          self->update([&](ChartState& s) {
            s.chartsStatus = ChartStatus::error;
            s.error = QStringLiteral("Failed to load charts: ") + log::describeError(error);
          });
        }
      },
      [self] { self->unexpectedResponse(QStringLiteral("loadCharts")); }};
  auto serving = plugins::serveCachedThenRefresh(std::move(source), true, std::move(steps));
  co_await serving;
}

// A forced refresh is the same road without the cache read and with its own failure texts.
QCoro::Task<> ChartBloc::onLoadChartDetails(LoadChartDetails event, bool readCache) {
  QPointer<ChartBloc> self(this);
  update([&](ChartState& s) {
    s.chartDetailStatus = ChartStatus::loading;
    // A forced refresh leaves the active chart as it is.
    if (readCache) s.activeChartId = event.chartId;
    s.error.reset();
  });
  auto alive = [self] { return self && !self->isClosed(); };
  plugins::CachedAnswer<QList<ChartItem>> source{
      cache_,
      chartKey(event.pluginId, event.chartId),
      std::chrono::seconds(ttlSeconds),
      plugins::CacheType::chart,
      &plugins::decodeChartItemsCacheAsync,
      &plugins::encodeChartItemsCache,
      logName,
      QStringLiteral("Chart cache read failed"),
      readCache ? QStringLiteral("LoadChartDetails error")
                : QStringLiteral("ForceRefreshChartDetails error"),
      QStringLiteral("Background chart detail refresh failed: ")};
  plugins::CachedAnswerSteps<QList<ChartItem>> steps{
      alive,
      [self](const QList<ChartItem>& items) {
        self->update([&](ChartState& s) {
          s.chartDetailStatus = ChartStatus::loaded;
          s.chartItems = items;
        });
      },
      [service = service_, pluginId = event.pluginId, chartId = event.chartId] {
        // The request carries the plug-in's own half of the id, while the cache key keeps the full
        // one.
        return run(service, pluginId, ChartProviderCommand_GetChartDetails(localId(chartId)));
      },
      [](const PluginResponse& response) -> std::optional<QList<ChartItem>> {
        if (!response.is<PluginResponse_ChartDetails>()) return std::nullopt;
        return response.as<PluginResponse_ChartDetails>().field0();
      },
      [self, alive, readCache](const std::exception_ptr& error) {
        const bool live = alive();
        if (!publishPluginError(self, live, error, true) && live) {
          self->update([&](ChartState& s) {
            s.chartDetailStatus = ChartStatus::error;
            s.error = (readCache ? QStringLiteral("Failed to load chart details: ")
                                 : QStringLiteral("Failed to refresh chart: ")) +
                      log::describeError(error);
          });
        }
      },
      [self, readCache] {
        self->unexpectedResponse(readCache ? QStringLiteral("loadChartDetails")
                                           : QStringLiteral("forceRefreshChartDetails"));
      }};
  auto serving = plugins::serveCachedThenRefresh(std::move(source), readCache, std::move(steps));
  co_await serving;
}

}  // namespace corvane::app
