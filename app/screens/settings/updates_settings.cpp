#include "app/screens/settings/updates_settings.h"

#include <QVBoxLayout>

#include "app/blocs/notification/notification_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/utility/check_update_view.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

UpdatesSettings::UpdatesSettings(SettingsCubit& settings, NotificationCubit& notifications,
                                 bool packaged, QWidget* parent)
    : SettingsPage(QStringLiteral("updatesSettings"), parent),
      settings_(settings),
      notifications_(notifications),
      packaged_(packaged),
      shownNotify_(settings.state().autoUpdateNotify),
      shownOnHome_(notifications.state().showOnHome) {
  settingsChanged_ = connect(&settings_, &SettingsCubit::stateChanged, this,
                             [this](const SettingsState& next) {
                               if (next.autoUpdateNotify == shownNotify_) return;
                               shownNotify_ = next.autoUpdateNotify;
                               rebuild();
                             });
  notificationsChanged_ = connect(&notifications_, &StateHolderBase::stateChanged, this, [this] {
    if (notifications_.state().showOnHome == shownOnHome_) return;
    shownOnHome_ = notifications_.state().showOnHome;
    rebuild();
  });
  rebuild();
}

UpdatesSettings::~UpdatesSettings() {
  disconnect(settingsChanged_);
  disconnect(notificationsChanged_);
}

void UpdatesSettings::openUpdateCheck() {
  Navigator* navigator = navigatorOf(this);
  if (!navigator) return;
  RouteMatch route;
  route.name = QStringLiteral("CheckUpdate");
  navigator->push(new CheckUpdateView(navigator), route);
}

QString UpdatesSettings::title() const { return textsOf(this).settingsNotifications(); }

void UpdatesSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  if (!packaged_) {
    auto* notify = new SettingToggleTile(
        Glyph::refresh, t.updateAutoNotify(), t.updateAutoNotifySubtitle(), shownNotify_,
        [this](bool on) { settings_.setAutoUpdateNotify(on); }, host);
    notify->setObjectName(QStringLiteral("autoUpdateNotifyRow"));
    auto* check = new SettingNavTile(Glyph::download, t.updateCheckForUpdates(),
                                     t.updateCheckSubtitle(), std::nullopt,
                                     [this] { openUpdateCheck(); }, false, host);
    check->setObjectName(QStringLiteral("checkForUpdatesRow"));
    addSettingSection(column, t.updateSettingTitle(), QList<QWidget*>{check, notify}, 28);
  }
  auto* onHome = new SettingToggleTile(
      Glyph::info, t.feedOnHome(), t.feedOnHomeSubtitle(), shownOnHome_,
      [this](bool on) {
        auto storing = notifications_.setShowOnHome(on);
        (void)storing;  // published before it is stored
      },
      host);
  onHome->setObjectName(QStringLiteral("feedOnHomeRow"));
  addSettingSection(column, t.feedSection(), QList<QWidget*>{onHome}, 40);
}

}  // namespace corvane::app
