#pragma once

// The state holder of charts: a chart provider's list of charts and the entries of one chart,
// both served from the plug-in response cache for eight hours and refreshed in the background
// when stale. One holder per screen.

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/plugins/blocs/plugin_request_steps.h"

namespace corvane::app::plugins {
class PluginService;
class PluginCacheRepository;
class PluginException;
}  // namespace corvane::app::plugins

namespace corvane::app {

enum class ChartStatus { initial, loading, loaded, error };

struct ChartState {
  std::optional<QString> activePluginId;
  ChartStatus chartsStatus = ChartStatus::initial;
  QList<bridge::ChartSummary> charts;
  ChartStatus chartDetailStatus = ChartStatus::initial;
  std::optional<QString> activeChartId;
  QList<bridge::ChartItem> chartItems;
  std::optional<QString> error;

  bool operator==(const ChartState&) const = default;
};

struct LoadCharts {
  QString pluginId;
};
struct LoadChartDetails {
  QString pluginId;
  QString chartId;
};
struct ForceRefreshChartDetails {
  QString pluginId;
  QString chartId;
};
struct ClearCharts {};

using ChartEvent = std::variant<LoadCharts, LoadChartDetails, ForceRefreshChartDetails, ClearCharts>;

class ChartBloc : public Cubit<ChartState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "ChartBloc";
  static constexpr int ttlSeconds = 28800;

  // Takes the app's plug-in response cache from the service locator.
  explicit ChartBloc(plugins::PluginService& service, QObject* parent = nullptr);

  // Refused after close().
  void add(ChartEvent event);

  static QString chartListKey(const QString& pluginId);
  static QString chartKey(const QString& pluginId, const QString& chartId);

 private:
  QCoro::Task<> onLoadCharts(LoadCharts event);
  QCoro::Task<> onLoadChartDetails(LoadChartDetails event, bool readCache);

  static QCoro::Task<plugins::RequestOutcome> run(plugins::PluginService* service,
                                                  QString pluginId,
                                                  bridge::ChartProviderCommand command);
  // The bus is told even when the holder has gone; the state changes only while `live`.
  // False when `error` is not a plug-in's failure.
  static bool publishPluginError(QPointer<ChartBloc> self, bool live,
                                 const std::exception_ptr& error, bool entries);
  void unexpectedResponse(const QString& context);
  void update(const std::function<void(ChartState&)>& change);

  plugins::PluginService* service_;
  std::shared_ptr<plugins::PluginCacheRepository> cache_;
};

}  // namespace corvane::app
