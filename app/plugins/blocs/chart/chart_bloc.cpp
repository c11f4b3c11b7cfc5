#include "app/plugins/blocs/chart/chart_bloc.h"

#include <QPointer>

#include "app/core/di/service_locator.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/log/named_log.h"
#include "app/plugins/utils/async_utils.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/cache/plugin_cache_codec.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/plugin/plugin_exceptions.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {

using namespace bridge;

QString localId(const QString& id) {
  const auto at = id.indexOf(plugins::kMediaIdSeparator);
  return at < 0 ? id : id.mid(at + plugins::kMediaIdSeparator.size());
}

const plugins::PluginException* pluginError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const plugins::PluginException& e) {
    return &e;  // lives as long as `error`
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

ChartBloc::ChartBloc(plugins::PluginService& service, QObject* parent)
    : Cubit(ChartState{}, parent),
      service_(&service),
      cache_(ServiceLocator::pluginCacheSlot.shared()) {}

QString ChartBloc::chartListKey(const QString& pluginId) {
  return QStringLiteral("chart_list::") + pluginId;
}

QString ChartBloc::chartKey(const QString& pluginId, const QString& chartId) {
  return QStringLiteral("chart_cache::") + pluginId + QStringLiteral("::") + chartId;
}

void ChartBloc::add(ChartEvent event) {
  if (isClosed()) return;
  if (auto* e = std::get_if<LoadCharts>(&event)) {
    plugins::startDetached(onLoadCharts(*e));
  } else if (auto* e = std::get_if<LoadChartDetails>(&event)) {
    plugins::startDetached(onLoadChartDetails(*e, true));
  } else if (auto* e = std::get_if<ForceRefreshChartDetails>(&event)) {
    plugins::startDetached(onLoadChartDetails(LoadChartDetails{e->pluginId, e->chartId}, false));
  } else {
    emitState(ChartState{});
  }
}

void ChartBloc::update(const std::function<void(ChartState&)>& change) {
  ChartState next = state();
  change(next);
  emitState(std::move(next));
}

QCoro::Task<ChartBloc::Outcome> ChartBloc::run(plugins::PluginService* service, QString pluginId,
                                               bridge::ChartProviderCommand command) {
  Outcome outcome;
  try {
    auto request = service->execute(std::move(pluginId),
                                    bridge::PluginRequest_ChartProvider(std::move(command)));
    outcome.response = co_await request;
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

void ChartBloc::reportPluginError(const plugins::PluginException& error) {
  const QString id = error.pluginId().value_or(QStringLiteral("unknown"));
  if (dynamic_cast<const plugins::PluginNotLoadedException*>(&error)) {
    GlobalEventBus::instance().emitError(PluginNotLoadedError(id));
  } else if (dynamic_cast<const plugins::PluginNotFoundException*>(&error)) {
    GlobalEventBus::instance().emitError(
        PluginErrorEvent(id, QStringLiteral("Chart plugin not found: ") + id));
  }
}

void ChartBloc::publishPluginError(const plugins::PluginException& error, bool entries) {
  update([&](ChartState& s) {
    (entries ? s.chartDetailStatus : s.chartsStatus) = ChartStatus::error;
    s.error = error.message();
  });
}

void ChartBloc::unexpectedResponse(const QString& context) {
  log::warning(logName, QStringLiteral("Unexpected response type for ") + context);
  update([](ChartState& s) {
    s.error = QStringLiteral("Unexpected response from plugin");
    if (s.chartsStatus == ChartStatus::loading) s.chartsStatus = ChartStatus::error;
    if (s.chartDetailStatus == ChartStatus::loading) s.chartDetailStatus = ChartStatus::error;
  });
}

QCoro::Task<> ChartBloc::onLoadCharts(LoadCharts event) {
  QPointer<ChartBloc> self(this);
  auto cache = cache_;
  const QString key = chartListKey(event.pluginId);
  update([&](ChartState& s) {
    s.chartsStatus = ChartStatus::loading;
    s.activePluginId = event.pluginId;
    s.error.reset();
  });
  bool cacheShown = false;
  plugins::PluginCacheRepository::Cached<QList<ChartSummary>> cached;
  try {
    auto reading = cache->getCachedWithStaleness<QList<ChartSummary>>(
        key, std::chrono::seconds(ttlSeconds), &plugins::decodeChartListCacheAsync,
        plugins::CacheType::chartList);
    cached = co_await reading;
  } catch (...) {
    // An entry that cannot be decoded is a miss: the plug-in answers instead.
    log::error(logName, QStringLiteral("Chart list cache read failed"), std::current_exception());
  }
  if (!self || self->isClosed()) co_return;
  if (cached.value) {
    self->update([&](ChartState& s) {
      s.chartsStatus = ChartStatus::loaded;
      s.charts = *cached.value;
    });
    cacheShown = true;
    if (!cached.isStale) co_return;
  }
  auto running = run(service_, event.pluginId, ChartProviderCommand_GetCharts());
  const Outcome outcome = co_await running;
  const bool live = self && !self->isClosed();
  if (outcome.error) {
    if (const auto* pe = pluginError(outcome.error)) {
      if (cacheShown) {
        log::warning(logName, QStringLiteral("Background chart refresh failed: ") + pe->message());
        co_return;
      }
      reportPluginError(*pe);
      if (live) self->publishPluginError(*pe, false);
      co_return;
    }
    log::error(logName, QStringLiteral("LoadCharts error"), outcome.error);
    if (live && !cacheShown) {
      self->update([&](ChartState& s) {
        s.chartsStatus = ChartStatus::error;
        s.error = QStringLiteral("Failed to load charts: ") + log::describeError(outcome.error);
      });
    }
    co_return;
  }
  if (!outcome.response->is<PluginResponse_Charts>()) {
    if (live && !cacheShown) self->unexpectedResponse(QStringLiteral("loadCharts"));
    co_return;
  }
  const auto& charts = outcome.response->as<PluginResponse_Charts>().field0();
  cache->put(key, charts, plugins::CacheType::chartList, plugins::encodeChartListCache(charts));
  if (!live) co_return;
  self->update([&](ChartState& s) {
    s.chartsStatus = ChartStatus::loaded;
    s.charts = charts;
  });
}

// A forced refresh is the same road without the cache read and with its own failure texts.
QCoro::Task<> ChartBloc::onLoadChartDetails(LoadChartDetails event, bool readCache) {
  QPointer<ChartBloc> self(this);
  auto cache = cache_;
  const QString key = chartKey(event.pluginId, event.chartId);
  update([&](ChartState& s) {
    s.chartDetailStatus = ChartStatus::loading;
    if (readCache) s.activeChartId = event.chartId;
    s.error.reset();
  });
  bool cacheShown = false;
  if (readCache) {
    plugins::PluginCacheRepository::Cached<QList<ChartItem>> cached;
    try {
      auto reading = cache->getCachedWithStaleness<QList<ChartItem>>(
          key, std::chrono::seconds(ttlSeconds), &plugins::decodeChartItemsCacheAsync,
          plugins::CacheType::chart);
      cached = co_await reading;
    } catch (...) {
      log::error(logName, QStringLiteral("Chart cache read failed"), std::current_exception());
    }
    if (!self || self->isClosed()) co_return;
    if (cached.value) {
      self->update([&](ChartState& s) {
        s.chartDetailStatus = ChartStatus::loaded;
        s.chartItems = *cached.value;
      });
      cacheShown = true;
      if (!cached.isStale) co_return;
    }
  }
  auto running =
      run(service_, event.pluginId, ChartProviderCommand_GetChartDetails(localId(event.chartId)));
  const Outcome outcome = co_await running;
  const bool live = self && !self->isClosed();
  if (outcome.error) {
    if (const auto* pe = pluginError(outcome.error)) {
      if (cacheShown) {
        log::warning(logName,
                     QStringLiteral("Background chart detail refresh failed: ") + pe->message());
        co_return;
      }
      reportPluginError(*pe);
      if (live) self->publishPluginError(*pe, true);
      co_return;
    }
    log::error(logName,
               readCache ? QStringLiteral("LoadChartDetails error")
                         : QStringLiteral("ForceRefreshChartDetails error"),
               outcome.error);
    if (live && !cacheShown) {
      self->update([&](ChartState& s) {
        s.chartDetailStatus = ChartStatus::error;
        s.error = (readCache ? QStringLiteral("Failed to load chart details: ")
                             : QStringLiteral("Failed to refresh chart: ")) +
                  log::describeError(outcome.error);
      });
    }
    co_return;
  }
  if (!outcome.response->is<PluginResponse_ChartDetails>()) {
    if (live && !cacheShown) {
      self->unexpectedResponse(readCache ? QStringLiteral("loadChartDetails")
                                         : QStringLiteral("forceRefreshChartDetails"));
    }
    co_return;
  }
  const auto& items = outcome.response->as<PluginResponse_ChartDetails>().field0();
  cache->put(key, items, plugins::CacheType::chart, plugins::encodeChartItemsCache(items));
  if (!live) co_return;
  self->update([&](ChartState& s) {
    s.chartDetailStatus = ChartStatus::loaded;
    s.chartItems = items;
  });
}

}  // namespace corvane::app
