#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/screens/settings/corvane_switch.h"
#include "app/screens/settings/custom_switch.h"
#include "app/screens/settings/plugin_detail_sheet.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/settings/settings_test_support.h"

namespace corvane::app::settings::testing {
namespace {

TEST(SettingsPagePadding, KeepsACentredColumnAndAMinimumMargin) {
  struct Case {
    int window, minHorizontal, expected;
  };
  for (const Case& c : {Case{1280, 20, 320}, Case{600, 20, 20}, Case{600, 16, 16}, Case{680, 20, 20},
                        Case{700, 20, 30}}) {
    const QMargins m = settingsPagePaddingForWidth(c.window, c.minHorizontal, 8);
    EXPECT_EQ(m.left(), c.expected) << c.window;
    EXPECT_EQ(m.right(), c.expected) << c.window;
    EXPECT_EQ(m.top(), 8);
  }
}

TEST(SettingToggleTile, ShowsATapAtOnceAndFollowsThePageWhenItTurnsTheChoiceBack) {
  QList<bool> told;
  SettingToggleTile tile(Glyph::settings, "Auto play", "Plays similar songs", false,
                         [&](bool value) { told << value; });
  tile.resize(400, 80);
  tile.show();
  click(tile.toggle());
  EXPECT_EQ(told, QList<bool>{true});
  EXPECT_TRUE(tile.currentValue());
  EXPECT_TRUE(tile.toggle()->isOn());
  // The page keeps passing the old value: the row keeps the flipped position.
  tile.setValue(false);
  EXPECT_TRUE(tile.toggle()->isOn());
  // The page stored true, then turned it back to false.
  tile.setValue(true);
  tile.setValue(false);
  EXPECT_FALSE(tile.currentValue());
  EXPECT_FALSE(tile.toggle()->isOn());
  // Taps on the texts do nothing.
  click(tile.titleLabel());
  EXPECT_EQ(told.size(), 1);
}

TEST(SettingQualityChipRow, ReportsEveryTapAlsoOfTheSelectedChipAndMatchesExactly) {
  QStringList told;
  SettingQualityChipRow row(Glyph::download, "Quality", "", {"Low", "Medium", "High"}, "high",
                            [&](const QString& v) { told << v; });
  row.resize(420, 160);
  row.show();
  drain();
  for (auto* chip : row.chips()) EXPECT_FALSE(chip->isSelected()) << chip->label().toStdString();
  click(row.chips()[2]);
  click(row.chips()[2]);
  EXPECT_EQ(told, (QStringList{"High", "High"}));
}

TEST(SettingRadioTile, TappingTheChosenRowCallsAgainWithItsValue) {
  QList<int> told;
  auto* chosen = makeSettingRadioTile<int>("Seven days", "", 7, 7, [&](int v) { told << v; });
  auto* other = makeSettingRadioTile<int>("Thirty days", "", 30, 7, [&](int v) { told << v; });
  EXPECT_TRUE(chosen->isChosen());
  EXPECT_FALSE(other->isChosen());
  chosen->resize(300, 50);
  chosen->show();
  click(chosen);
  EXPECT_EQ(told, QList<int>{7});
  delete chosen;
  delete other;
}

TEST(SettingDropdownTile, ShowsTheMatchingItemAndReportsTheChosenOneAlsoWhenAlreadyChosen) {
  QWidget window;
  window.resize(600, 700);
  window.show();
  QList<int> told;
  const QList<SettingDropdownItem<int>> items = {{0, "Off"}, {7, "Seven days"}, {30, "Thirty days"}};
  auto* row = makeSettingDropdownTile<int>(Glyph::storage, "History", "Cleared after", 7, items,
                                           [&](int v) { told << v; }, &window);
  row->resize(600, 80);
  row->show();
  EXPECT_EQ(row->pillLabel(), "Seven days");

  struct Case {
    int option;
    int value;
  };
  for (const Case& c : {Case{1, 7}, Case{2, 30}}) {
    click(row, QPoint(40, 20));
    ASSERT_TRUE(waitUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    DropdownBottomSheet* sheet = row->sheet();
    ASSERT_EQ(sheet->options().size(), 3);
    EXPECT_TRUE(sheet->options()[1]->isSelected());
    click(sheet->options()[c.option]);
    EXPECT_EQ(told.last(), c.value);
    EXPECT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(&window) == nullptr; }));
  }
  // Closing the sheet another way chooses nothing.
  click(row, QPoint(40, 20));
  ASSERT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(&window) != nullptr; }));
  QTest::keyClick(ModalRoute::topmostOver(&window), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(&window) == nullptr; }));
  EXPECT_EQ(told.size(), 2);

  auto* none = makeSettingDropdownTile<int>(Glyph::storage, "History", "", 5, items, {}, &window);
  EXPECT_EQ(none->pillLabel(), "");
}

// A row without an action is only a row: a press draws no highlight and Tab passes it by. The
// same row with an action highlights under the press and calls it, so the pictures can differ.
TEST(SettingNavTile, WithoutAnActionHasNoHighlightAndDoesNothing) {
  int taps = 0;
  SettingNavTile idle(Glyph::info, "About", "Version");
  SettingNavTile active(Glyph::info, "About", "Version", std::nullopt, [&] { ++taps; });
  const auto pressChangesThePicture = [](SettingNavTile& tile) {
    tile.resize(400, 72);
    tile.show();
    const QImage before = tile.grab().toImage();
    QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(40, 20));
    const QImage pressed = tile.grab().toImage();
    QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(40, 20));
    return before != pressed;
  };
  EXPECT_FALSE(pressChangesThePicture(idle));
  EXPECT_EQ(idle.focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(pressChangesThePicture(active));
  EXPECT_EQ(taps, 1);
  EXPECT_NE(active.focusPolicy(), Qt::NoFocus);
}

TEST(CustomSwitch, MovesAtOnceIgnoresTapsWhileBusyAndSnapsBackWhenAnOperationFails) {
  int taps = 0;
  CustomSwitch toggle(false, false, [&] { ++taps; });
  toggle.show();
  click(&toggle);
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(toggle.localValue());
  toggle.setInputs(false, true);  // the load is pending
  click(&toggle);
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(toggle.localValue());
  toggle.setInputs(false, false);  // it failed
  EXPECT_FALSE(toggle.localValue());
  toggle.setInputs(true, false);  // loaded from elsewhere
  EXPECT_TRUE(toggle.localValue());
}

TEST(ManifestTexts, DatesAndKeyLabels) {
  struct DateCase {
    const char* in;
    const char* out;
  };
  for (const DateCase& c : {DateCase{"2024-03-05", "2024-03-05"},
                            DateCase{"2024-03-05T23:30:00-02:00", "2024-03-06"},
                            DateCase{"2024-03-05T23:30:00Z", "2024-03-05"},
                            DateCase{"2024-03-05T23:30:00", "2024-03-05"},
                            DateCase{"last spring", "last spring"}}) {
    EXPECT_EQ(formatManifestDate(c.in), c.out) << c.in;
  }
  EXPECT_EQ(keyLabel("api_key"), "Api Key");
  EXPECT_EQ(keyLabel("client__ID"), "Client ID");
}

}  // namespace
}  // namespace corvane::app::settings::testing
