// Plug-ins as a user manages them: a package picked in the manager's file dialog is installed
// and loaded, its key is entered, it is switched off and on again, a package that cannot load
// says why in a snackbar, and the plug-in is deleted with its data.

#include <QDir>
#include <QLineEdit>

#include "app/service_locator.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/settings/api_keys_dialog.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/plugin_card.h"
#include "app/screens/settings/plugin_detail_sheet.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "app/services/db/db_provider.h"
#include "tests/app/journeys/journey_support_b.h"

namespace corvane::app::journey_b {
namespace {

class PluginsJourney : public JourneyFixture {
 protected:
  bool loaded(const QString& id) const { return plugins().state().isPluginLoaded(id); }
  bool idle() const { return !plugins().state().hasActiveOperations(); }
  PluginDetailSheet* openSheet(PluginManagerScreen* manager, const QString& id) {
    click(manager->card(id), QPoint(60, 20));
    PluginDetailSheet* sheet = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (sheet = topContent<PluginDetailSheet>()); }));
    return sheet;
  }
  CorvaneDialogButton* dialogButton(const QString& label) const {
    ModalRoute* route = topRoute();
    if (!route || route->isClosing()) return nullptr;
    for (auto* button : route->findChildren<CorvaneDialogButton*>()) {
      if (button->action().label == label && button->isVisible()) return button;
    }
    return nullptr;
  }
  std::optional<QString> stored(const QString& id, const QString& key) const {
    const auto entry = testing::await(ServiceLocator::pluginStorageDao().getEntry(id, key));
    return entry ? std::optional<QString>(entry->value) : std::nullopt;
  }
  std::filesystem::path packages() const { return dir.path() / "packages"; }
};

TEST_F(PluginsJourney, InstallEnterAKeySwitchOffAndOnSeeAFailureAndDelete) {
  start();
  PluginManagerScreen* manager = openPluginManager();
  ASSERT_NE(manager, nullptr);

  // Installed from the file a user picks; it loads and its card shows it on.
  const auto radio = packages() / "radio.cvx";
  writePackage(radio, "radio", "plugin-content-resolver",
               R"(, "keys_required": {"region_code": {"description": "Where you listen",)"
               R"( "default": "US", "is_secret": false}})");
  installThroughManager(manager, radio);
  ASSERT_TRUE(waitUntil([&] { return manager->card("radio") && loaded("radio") && idle(); }))
      << plugins().state().error.value_or("no error").toStdString();
  EXPECT_TRUE(waitUntil([&] { return snackbar() == "Plugin \"radio\" installed successfully."; }))
      << snackbar().toStdString();
  PluginCard* card = manager->card("radio");
  EXPECT_EQ(card->shownName(), "Plug-in radio");
  EXPECT_TRUE(waitUntil([&] { return card->loadSwitch()->isChecked(); }));
  picture("journey_plugins_installed");

  // Its key, typed into the keys dialog of its sheet.
  PluginDetailSheet* sheet = openSheet(manager, "radio");
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(sheet->keysButton(), nullptr);
  click(sheet->keysButton());
  ApiKeysDialogContent* keys = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    keys = topContent<ApiKeysDialogContent>();
    return keys && keys->isReady();
  }));
  QLineEdit* region = keys->field("region_code");
  ASSERT_NE(region, nullptr);
  click(region);
  QTest::keyClicks(region, "DE");
  click(keys->saveButton());
  ASSERT_TRUE(waitUntil([&] { return snackbar() == "API keys saved"; })) << snackbar().toStdString();
  EXPECT_EQ(stored("radio", "region_code"), "DE");
  ASSERT_TRUE(waitUntil([&] { return topContent<PluginDetailSheet>() == sheet; }));
  QTest::keyClick(topRoute(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return topContent<PluginDetailSheet>() == nullptr; }));

  // Off and on again with the card's switch. The switch takes a tap only once it shows the
  // host's last answer (no spinner), as a user sees it.
  const auto switchReady = [&] { return !card->loadSwitch()->isBusy(); };
  ASSERT_TRUE(waitUntil(switchReady));
  click(card->loadSwitch());
  ASSERT_TRUE(waitUntil([&] { return !loaded("radio") && idle() && switchReady(); }));
  EXPECT_FALSE(card->loadSwitch()->isChecked());
  click(card->loadSwitch());
  ASSERT_TRUE(waitUntil([&] { return loaded("radio") && idle(); }));
  EXPECT_TRUE(card->loadSwitch()->isChecked());
  // The key is still there for the plug-in loaded anew.
  EXPECT_EQ(stored("radio", "region_code"), "DE");

  // A package whose component does not fit the host: the snackbar says why it did not load.
  const auto broken = packages() / "broken.cvx";
  writePackage(broken, "broken", "plugin-wrong-import");
  installThroughManager(manager, broken);
  ASSERT_TRUE(waitUntil([&] { return plugins().state().error.has_value() && idle(); }));
  const QString error = *plugins().state().error;
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(waitUntil([&] { return snackbar() == error; }))
      << snackbar().toStdString() << " / " << error.toStdString();
  picture("journey_plugins_failure");
  EXPECT_FALSE(loaded("broken"));
  EXPECT_TRUE(loaded("radio"));

  // Deleted from its sheet, with its data.
  sheet = openSheet(manager, "radio");
  ASSERT_NE(sheet, nullptr);
  click(sheet->deleteButton());
  ASSERT_TRUE(waitUntil([&] { return dialogButton("Delete") != nullptr; }));
  click(dialogButton("Delete"));
  ASSERT_TRUE(waitUntil([&] { return dialogButton("Remove Data") != nullptr; }))
      << visibleTexts(topRoute()).join(" | ").toStdString();
  click(dialogButton("Remove Data"));
  ASSERT_TRUE(waitUntil([&] { return manager->card("radio") == nullptr && idle(); }));
  EXPECT_TRUE(waitUntil([&] { return snackbar() == "Plugin \"radio\" deleted successfully."; }))
      << snackbar().toStdString();
  EXPECT_FALSE(loaded("radio"));
  EXPECT_FALSE(QDir(db::DBProvider::appSuppDir + "/plugins/radio").exists());
  EXPECT_TRUE(waitUntil([&] { return !stored("radio", "region_code").has_value(); }));
}

}  // namespace
}  // namespace corvane::app::journey_b
