#include "app/screens/settings/app_ui_settings.h"

#include <QVBoxLayout>

#include "app/core/services/snackbar_service.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/plugins/blocs/chart/chart_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/scrobble/lastfm_api.h"

namespace corvane::app {

namespace {

bool shownFieldsDiffer(const SettingsState& a, const SettingsState& b) {
  return a.autoSlideCharts != b.autoSlideCharts || a.lFMPicks != b.lFMPicks ||
         a.chartMap != b.chartMap;
}

}  // namespace

AppUISettings::AppUISettings(SettingsCubit& settings, plugins::PluginBloc& plugins,
                             plugins::PluginService* service, QWidget* parent)
    : SettingsPage(QStringLiteral("appUISettings"), parent),
      settings_(settings),
      shown_(settings.state()) {
  if (service) {
    charts_ = new ChartBloc(*service, this);
    connect(charts_, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
    const plugins::PluginInfoList providers = plugins.state().loadedChartProviders();
    if (!providers.isEmpty()) charts_->add(LoadCharts{providers.first()->manifest().id()});
  }
  subscription_ = connect(&settings_, &SettingsCubit::stateChanged, this,
                          [this](const SettingsState& next) {
                            const bool differ = shownFieldsDiffer(shown_, next);
                            shown_ = next;
                            if (differ) rebuild();
                          });
  rebuild();
}

AppUISettings::~AppUISettings() {
  disconnect(subscription_);
  if (charts_) charts_->close();
}

QString AppUISettings::title() const { return textsOf(this).appuiTitle(); }

void AppUISettings::setLastFmPicks(bool on) {
  settings_.setLastFMExpore(on);
  if (!on || scrobble::LastFmAPI::isAuthenticated) return;
  SnackbarService::showMessage(textsOf(this).appuiLoginToLastFm());
  turnBackOffSoon(settings_, &SettingsCubit::setLastFMExpore);
}

void AppUISettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  auto* slide = new SettingToggleTile(
      Glyph::chart, t.appuiAutoSlideCharts(), t.appuiAutoSlideChartsSubtitle(),
      shown_.autoSlideCharts, [this](bool on) { settings_.setAutoSlideCharts(on); }, host);
  slide->setObjectName(QStringLiteral("autoSlideRow"));
  auto* picks = new SettingToggleTile(Glyph::heart, t.exploreLastFmPicks(),
                                      t.appuiLastFmPicksSubtitle(), shown_.lFMPicks,
                                      [this](bool on) { setLastFmPicks(on); }, host);
  picks->setObjectName(QStringLiteral("lastFmPicksRow"));
  addSettingSection(column, t.settingsHomeScreen(), QList<QWidget*>{slide, picks}, 28);

  QList<QWidget*> rows;
  const QList<bridge::ChartSummary> charts = charts_ ? charts_->state().charts : QList<bridge::ChartSummary>();
  for (const bridge::ChartSummary& chart : charts) {
    const QString title = chart.title();
    auto* row = new SettingToggleTile(
        Glyph::chart, title, t.appuiShowInCarousel(), shown_.chartMap.value(title, true),
        [this, title](bool on) { settings_.setChartShow(title, on); }, host);
    row->setObjectName(QStringLiteral("chartRow-") + chart.id());
    rows << row;
  }
  if (rows.isEmpty()) {
    QWidget* none = settingsNoticeRow(Glyph::chart, t.appuiNoChartsAvailable(), host);
    none->setObjectName(QStringLiteral("noChartsRow"));
    rows << none;
  }
  addSettingSection(column, t.settingsChartVisibility(), rows, 40);
}

}  // namespace corvane::app
