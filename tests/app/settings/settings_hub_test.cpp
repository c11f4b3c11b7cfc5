#include <QLabel>

#include "app/routes/app_router.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/widgets/icon_button.h"
#include "tests/app_support/app_root_test_support.h"

namespace corvane::app::settings::testing {
namespace {

class SettingsHubTest : public AppTest {};

TEST_F(SettingsHubTest, OpensFromTheNavigationAndEachRowOpensItsPageAndComesBack) {
  startApp();
  // The hub is reached from another branch too: it opens on the explore branch.
  AppRouter::globalRouter().go("/Library");
  SettingsView* hub = openHub();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(AppRouter::globalRouter().shell()->currentIndex(), 0);
  EXPECT_EQ(hub->topBar()->title()->text(), "Settings");
  grab("settings_hub_wide");

  const QList<SettingsView::Entry> entries = SettingsView::entries(hub, hub->services());
  ASSERT_FALSE(entries.isEmpty());
  for (const SettingsView::Entry& entry : entries) {
    auto* row = top<SettingsView>()->findChild<SettingsTile*>("settingsRow-" + entry.pageName);
    ASSERT_NE(row, nullptr) << entry.pageName.toStdString();
    click(row);
    Navigator* navigator = AppRouter::globalRouter().branchNavigator(0);
    ASSERT_TRUE(waitUntil([&] { return navigator->routes().last().name == entry.pageName; }));
    QWidget* page = navigator->top();
    EXPECT_NE(page, nullptr);
    // Its back arrow returns to the hub, which is still there below it.
    click(page->findChild<SettingsTopBar*>()->backButton());
    EXPECT_TRUE(waitUntil([&] { return top<SettingsView>() == hub; }));
  }

  click(hub->topBar()->backButton());
  EXPECT_TRUE(waitUntil([&] { return AppRouter::globalRouter().current().name == "Explore"; }));
}

TEST_F(SettingsHubTest, TheListStaysInACentredColumnAndCutsLongTexts) {
  startApp(QSize(1280, 720));
  SettingsView* hub = openHub();
  ASSERT_NE(hub, nullptr);
  drain();
  SettingsSection* first = hub->sections().first();
  EXPECT_EQ(first->width(), 608);
  const int left = first->mapTo(hub, QPoint(0, 0)).x();
  EXPECT_EQ(left, hub->width() - left - first->width());

  root->resize(480, 720);
  drain();
  grab("settings_hub_narrow");
  EXPECT_EQ(first->width(), hub->width() - 32);

  // A long title takes one line with an ellipsis, a long subtitle two.
  SettingsTile tile(QString(60, u'T'), QString(400, u's').replace(QString(10, u's'), "sssssssss "),
                    Glyph::plugin, {});
  tile.resize(320, tile.heightForWidth(320));
  EXPECT_TRUE(tile.shownTitle().endsWith(QChar(0x2026)));
  const QStringList lines = tile.shownSubtitle();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace corvane::app::settings::testing
