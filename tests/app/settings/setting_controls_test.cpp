#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <QVBoxLayout>
#include <QtTest/QTest>
#include <cstdlib>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/plugin_detail_sheet.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app_support/app_root_test_support.h"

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
  EXPECT_TRUE(tile.toggle()->isChecked());
  // The page keeps passing the old value: the row keeps the flipped position.
  tile.setValue(false);
  EXPECT_TRUE(tile.toggle()->isChecked());
  // The page stored true, then turned it back to false.
  tile.setValue(true);
  tile.setValue(false);
  EXPECT_FALSE(tile.currentValue());
  EXPECT_FALSE(tile.toggle()->isChecked());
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

// The switch as a page holds it: reached by Tab after a field, flipped by a click, Space and
// Enter (each telling the owner the new state), deaf while busy, and back on the owner's value
// when the busy time ends, so a failed operation snaps it back.
TEST(CorvaneSwitch, KeysAndTapsFlipItUnlessBusyAndTheEndOfBusySnapsToTheOwnersValue) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* before = new QLineEdit(&page);
  auto* toggle = new CorvaneSwitch(false, &page);
  layout->addWidget(before);
  layout->addWidget(toggle);
  QList<bool> told;
  QObject::connect(toggle, &QAbstractButton::clicked, [&](bool on) { told << on; });
  page.show();
  before->setFocus();
  ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(toggle->hasFocus());

  QTest::keyClick(toggle, Qt::Key_Space);
  QTest::keyClick(toggle, Qt::Key_Return);
  click(toggle);
  EXPECT_EQ(told, (QList<bool>{true, false, true}));
  EXPECT_TRUE(toggle->isChecked());

  toggle->setBusy(true);  // the owner's operation is pending, its value still off
  click(toggle);
  QTest::keyClick(toggle, Qt::Key_Space);
  QTest::keyClick(toggle, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(told.size(), 3);
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(toggle->hasFocus());
  toggle->setBusy(false);  // it failed
  EXPECT_FALSE(toggle->isChecked());

  toggle->setValue(true);  // turned on from elsewhere
  EXPECT_TRUE(toggle->isChecked());
  // An owner that keeps passing the same value does not undo the user's tap.
  click(toggle);
  toggle->setValue(true);
  EXPECT_FALSE(toggle->isChecked());
  // A value given while busy is shown when the busy time ends.
  toggle->setBusy(true);
  toggle->setValue(false);
  toggle->setValue(true);
  EXPECT_FALSE(toggle->isChecked());
  toggle->setBusy(false);
  EXPECT_TRUE(toggle->isChecked());
}

// `top` at `alpha` laid over `under`, as the screen shows it.
QColor switchOver(QRgb top, qreal alpha, QColor under) {
  const QColor t(top);
  return QColor(qRound(t.red() * alpha + under.red() * (1 - alpha)),
                qRound(t.green() * alpha + under.green() * (1 - alpha)),
                qRound(t.blue() * alpha + under.blue() * (1 - alpha)));
}

bool switchPixelIs(const QImage& image, QPoint at, QColor expected) {
  const QColor got = image.pixelColor(at);
  return std::abs(got.red() - expected.red()) <= 2 &&
         std::abs(got.green() - expected.green()) <= 2 &&
         std::abs(got.blue() - expected.blue()) <= 2;
}

// The two looks over black, in the colours the design gives them: the settings rows' switch
// (48 x 28, an 18 px knob, the accent FE385E on and the light text F2E7F0 off) and the theme's
// switch of the plug-in cards (the knob in DAEAF7, the second accent 0EA5E0 on, no fill inside
// an accent outline off).
TEST(CorvaneSwitch, DrawsTheSettingsLookInTheRowsAndTheThemesLookWhereAsked) {
  const QColor black(Qt::black);
  const QRgb accent = 0xFE385E, light = 0xF2E7F0, knob = 0xDAEAF7, blue = 0x0EA5E0;
  const QColor accentTrack = switchOver(accent, 0.15, black);
  const QColor lightTrack = switchOver(light, 0.05, black);
  struct Probe {
    QPoint at;
    QColor expected;
    const char* what;
  };
  struct Case {
    const char* name;
    bool theme;
    bool on;
    QSize size;
    QList<Probe> probes;
  };
  const QList<Case> cases{
      {"row on",
       false,
       true,
       QSize(48, 28),
       {{{8, 14}, accentTrack, "track"},
        {{24, 0}, switchOver(accent, 0.5, accentTrack), "border"},
        {{26, 14}, QColor(accent), "knob's left"},
        {{42, 14}, QColor(accent), "knob's right"},
        {{44, 14}, accentTrack, "padding after the knob"}}},
      {"row off",
       false,
       false,
       QSize(48, 28),
       {{{40, 14}, lightTrack, "track"},
        {{24, 0}, switchOver(light, 0.15, lightTrack), "border"},
        {{6, 14}, switchOver(light, 0.4, lightTrack), "knob's left"},
        {{21, 14}, switchOver(light, 0.4, lightTrack), "knob's right"},
        {{24, 14}, lightTrack, "after the knob"}}},
      {"theme on",
       true,
       true,
       QSize(50, 28),
       {{{8, 14}, QColor(blue), "track"},
        {{25, 0}, QColor(blue), "outline"},
        {{36, 14}, QColor(knob), "knob"}}},
      {"theme off",
       true,
       false,
       QSize(50, 28),
       {{{40, 14}, black, "no fill"},
        {{25, 0}, QColor(accent), "outline"},
        {{14, 14}, QColor(knob), "knob"}}},
  };
  for (const Case& c : cases) {
    QWidget page;
    page.setStyleSheet(QStringLiteral("background: black"));
    page.resize(500, 100);
    CorvaneSwitch* toggle = nullptr;
    if (c.theme) {
      toggle = new CorvaneSwitch(c.on, &page, CorvaneSwitch::Look::theme);
    } else {
      // The kit's toggle row, as every settings page builds it.
      auto* row = new SettingToggleTile(Glyph::settings, "Auto play", "", c.on, {}, &page);
      row->resize(400, 80);
      toggle = row->toggle();
    }
    page.show();
    ASSERT_TRUE(waitUntil([&] { return toggle->position() == (c.on ? 1.0 : 0.0); })) << c.name;
    const QImage image = toggle->grab().toImage();
    EXPECT_EQ(image.size(), c.size) << c.name;
    for (const Probe& probe : c.probes) {
      EXPECT_TRUE(switchPixelIs(image, probe.at, probe.expected))
          << c.name << ", " << probe.what << ": " << image.pixelColor(probe.at).name().toStdString()
          << " instead of " << probe.expected.name().toStdString();
    }
  }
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
