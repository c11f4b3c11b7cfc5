#pragma once

#include <QMetaObject>

#include "app/blocs/settings/settings_state.h"
#include "app/screens/settings/settings_page.h"

namespace corvane::app {

class SettingsCubit;

// The quality downloads are made in and the folder they are saved to. The downloader reads both
// when it starts a download, so a change applies to the next one.
class DownloadSettings : public SettingsPage {
  Q_OBJECT
 public:
  explicit DownloadSettings(SettingsCubit& settings, QWidget* parent = nullptr);
  ~DownloadSettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  void chooseDownloadFolder();
  SettingsCubit& settings_;
  QMetaObject::Connection subscription_;
};

}  // namespace corvane::app
