#pragma once

#include <QMetaObject>
#include <memory>

#include "app/blocs/settings/settings_state.h"
#include "app/screens/settings/settings_page.h"

namespace corvane::app {

class ChartBloc;
class SettingsCubit;
namespace plugins {
class PluginBloc;
class PluginService;
}  // namespace plugins

// The home screen's options: whether the chart carousel slides by itself, whether Last.fm picks
// are shown, and which charts of the first loaded chart plug-in the carousel offers. The chart
// list is the page's own, loaded once when the page opens.
class AppUISettings : public SettingsPage {
  Q_OBJECT
 public:
  // Without a plug-in service the page lists no charts.
  AppUISettings(SettingsCubit& settings, plugins::PluginBloc& plugins,
                plugins::PluginService* service, QWidget* parent = nullptr);
  ~AppUISettings() override;

  ChartBloc* chartBloc() const { return charts_; }

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  void setLastFmPicks(bool on);
  SettingsCubit& settings_;
  ChartBloc* charts_ = nullptr;
  SettingsState shown_;
  QMetaObject::Connection subscription_;
};

}  // namespace corvane::app
