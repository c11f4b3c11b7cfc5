#pragma once

#include <QMetaObject>

#include "app/blocs/settings/settings_state.h"
#include "app/screens/settings/settings_page.h"

namespace corvane::app {

class SettingsCubit;

// The language of the app's texts, whether the country is detected, and the country plug-in
// installs are checked against. A new language applies at once, to this page as well.
class CountrySettings : public SettingsPage {
  Q_OBJECT
 public:
  explicit CountrySettings(SettingsCubit& settings, QWidget* parent = nullptr);
  ~CountrySettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  SettingsCubit& settings_;
  SettingsState shown_;
  QMetaObject::Connection subscription_;
};

}  // namespace corvane::app
