#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/app_localizations.h"
#include "app/navigation/navigator.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/widgets/icon_button.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/app_support/painted_pixels.h"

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

// The list scrolls by what its rows need beyond the window at the width they are shown at, and
// the floating bar's thumb is the window's share of it; a new language relabels the rows where
// they stand, so the list stays where the user left it.
TEST_F(SettingsHubTest, TheListScrollsOnlyWhatDoesNotFitAndALanguageChangeKeepsItsPlace) {
  startApp(QSize(1100, 560));
  SettingsView* hub = openHub();
  ASSERT_NE(hub, nullptr);
  drain();
  QScrollArea* area = hub->scrollArea();
  QScrollBar* bar = area->verticalScrollBar();
  auto* overlay = area->findChild<QScrollBar*>("overlayScrollBar");
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(waitUntil([&] { return overlay->isVisible(); }));
  SettingsSection* last = hub->sections().last();
  // Below the last group: the column's padding and 32 px of space.
  const int end = last->mapTo(area->widget(), QPoint(0, last->height())).y() + AppSpacing::l +
                  AppSpacing::xxl;
  EXPECT_EQ(bar->maximum(), end - area->viewport()->height());
  const int viewport = area->viewport()->height();
  const int thumb = app::testing::inkBox(app::testing::paintedArea(overlay), 20).height();
  const int expected = overlay->height() * viewport / (bar->maximum() + viewport);
  // The groove keeps a margin at each end.
  EXPECT_GE(thumb, expected * 3 / 4) << "the thumb is " << thumb << " px of " << expected;
  EXPECT_LE(thumb, expected);

  const int scrolled = bar->maximum() / 2;
  bar->setValue(scrolled);
  drain();
  root->providers()->settingsCubit().setLanguageCode("de");
  const auto& german = l10n::lookupAppLocalizations(l10n::AppLocale{"de", ""});
  ASSERT_TRUE(waitUntil([&] { return &textsOf(root.get()) == &german; }));
  drain();
  // The same hub, not one built anew in its place.
  ASSERT_EQ(top<SettingsView>(), hub);
  auto* plugins = hub->findChild<SettingsTile*>("settingsRow-PluginManagerScreen");
  ASSERT_NE(plugins, nullptr);
  EXPECT_EQ(hub->topBar()->title()->text(), german.settingsTitle());
  EXPECT_EQ(plugins->title(), german.settingsPlugins());
  EXPECT_EQ(bar->value(), scrolled);

  // The same when the language is chosen on its page above the hub.
  click(hub->findChild<SettingsTile*>("settingsRow-CountrySettings"));
  Navigator* navigator = AppRouter::globalRouter().branchNavigator(0);
  ASSERT_TRUE(waitUntil([&] { return navigator->routes().last().name == "CountrySettings"; }));
  root->providers()->settingsCubit().setLanguageCode("tr");
  const auto& turkish = l10n::lookupAppLocalizations(l10n::AppLocale{"tr", ""});
  ASSERT_TRUE(waitUntil([&] { return &textsOf(root.get()) == &turkish; }));
  drain();
  navigator->pop();
  ASSERT_TRUE(waitUntil([&] { return top<SettingsView>() != nullptr; }));
  ASSERT_EQ(top<SettingsView>(), hub);
  EXPECT_EQ(plugins->title(), turkish.settingsPlugins());
  drain();
  EXPECT_EQ(bar->value(), scrolled);
}

}  // namespace
}  // namespace corvane::app::settings::testing
