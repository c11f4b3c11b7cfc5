#pragma once

#include <QMetaObject>

#include "app/screens/settings/settings_page.h"

namespace corvane::app {

class NotificationCubit;
class SettingsCubit;

// Whether a new version is announced at start (not for a packaged install, whose updates come
// from its store), and whether the announcement feed may put its card on the home screen.
class UpdatesSettings : public SettingsPage {
  Q_OBJECT
 public:
  UpdatesSettings(SettingsCubit& settings, NotificationCubit& notifications, bool packaged,
                  QWidget* parent = nullptr);
  ~UpdatesSettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  void openUpdateCheck();
  SettingsCubit& settings_;
  NotificationCubit& notifications_;
  bool packaged_;
  bool shownNotify_;
  bool shownOnHome_;
  QMetaObject::Connection settingsChanged_;
  QMetaObject::Connection notificationsChanged_;
};

}  // namespace corvane::app
