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

// The plug-in cards' switch slides its knob over 300 ms, quick at first and slowing at the end:
// the knob's painted centre at moments of the run, against the ease-out curve.
TEST(CorvaneSwitch, TheThemesKnobSlidesOverThreeHundredMillisecondsEasingOut) {
  QWidget page;
  page.setStyleSheet(QStringLiteral("background: black"));
  page.resize(200, 60);
  auto* toggle = new CorvaneSwitch(false, &page, CorvaneSwitch::Look::theme);
  toggle->move(20, 16);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // The knob's centre on the middle line: the mean place of its light pixels.
  const auto knobCentre = [&] {
    const QImage image = page.grab(toggle->geometry()).toImage();
    const QColor knob(0xDAEAF7);
    qreal sum = 0;
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
      const QColor px = image.pixelColor(x, image.height() / 2);
      if (std::abs(px.red() - knob.red()) + std::abs(px.green() - knob.green()) +
              std::abs(px.blue() - knob.blue()) < 40) {
        sum += x + 0.5;
        ++count;
      }
    }
    return count ? sum / count : -1.0;
  };
  // 50 wide, the 20 px knob 4 px in from either end.
  const auto centreAt = [](qreal travelled) { return 4 + 10 + travelled * 22; };
  // The knob stands at its start until the test holds it, however long the click's events take.
  const app::testing::StillAnimationClock still;
  click(toggle);
  struct Case {
    int atMs;
    qreal travelled;
  };
  for (const Case& c : {Case{0, 0}, Case{100, 1 - (2.0 / 3) * (2.0 / 3)}, Case{200, 1 - (1.0 / 3) * (1.0 / 3)},
                        Case{300, 1}}) {
    SCOPED_TRACE(c.atMs);
    holdAnimationsAt(toggle, c.atMs);
    EXPECT_NEAR(knobCentre(), centreAt(c.travelled), 1.0);
  }
}

// The rows of `image` inside `band` holding a pixel that is not black, as the ranges where the
// label or text of a field was painted.
QList<int> litRows(const QImage& image, QRect band) {
  QList<int> rows;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) {
      if (qGray(image.pixel(x, y)) > 40) {
        rows << y;
        break;
      }
    }
  }
  return rows;
}

// The field's label as the page paints it: over the empty field while it rests, above it in the
// accent once the field has the focus, above it and dim once it holds text; the move up runs
// through the places between.
TEST(SettingTextFieldTile, TheLabelRestsInTheEmptyFieldAndFloatsAboveItOnFocusOrText) {
  QWidget page;
  page.setStyleSheet(QStringLiteral("background: black"));
  page.resize(420, 200);
  auto* layout = new QVBoxLayout(&page);
  auto* other = new QLineEdit(&page);
  layout->addWidget(other);
  auto* field = new QLineEdit;
  auto* tile = new SettingTextFieldTile("API key", field, false, &page);
  layout->addWidget(tile);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  other->setFocus();
  ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));

  // The field's line, right of where a cursor would blink, and the margin above it.
  const auto frame = [&] { return page.grab(tile->geometry()).toImage(); };
  const QRect line = field->geometry().adjusted(6, 0, 0, 0);
  const QRect above(line.left(), 0, line.width(), line.top());
  const auto topOfLabel = [&](const QImage& image) {
    return litRows(image, QRect(line.left(), 0, line.width(), line.bottom() + 1)).value(0, -1);
  };
  const QImage resting = frame();
  EXPECT_FALSE(litRows(resting, line).isEmpty()) << "the label rests over the empty field";
  EXPECT_TRUE(litRows(resting, above).isEmpty());

  struct Case {
    const char* name;
    bool focused;
    const char* text;
    bool accent;
  };
  for (const Case& c : {Case{"focused", true, "", true}, Case{"with text", false, "abc123", false}}) {
    SCOPED_TRACE(c.name);
    field->setText(c.text);
    if (c.focused) field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus() == c.focused; }));
    holdAnimationsAt(tile, 1000);
    const QImage floated = frame();
    EXPECT_FALSE(litRows(floated, above).isEmpty()) << "the label is above the field";
    EXPECT_EQ(litRows(floated, line).isEmpty(), !*c.text) << "only the text is in the field";
    // The floated label's colour: the accent while focused, the dim text colour otherwise.
    bool accentSeen = false;
    for (int y : litRows(floated, above)) {
      for (int x = above.left(); x <= above.right(); ++x) {
        const QColor px = floated.pixelColor(x, y);
        if (px.red() > 150 && px.green() < 120 && px.blue() < 150) accentSeen = true;
      }
    }
    EXPECT_EQ(accentSeen, c.accent);
    field->clear();
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    holdAnimationsAt(tile, 1000);
    EXPECT_EQ(frame(), resting) << "back at rest";
  }

  // Part of the way up, the label is between its two places; it stands at its start until the
  // test holds it, however long the focus takes to come.
  const app::testing::StillAnimationClock still;
  field->setFocus();
  ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  holdAnimationsAt(tile, 0);
  const int rest = topOfLabel(frame());
  holdAnimationsAt(tile, 60);
  const int between = topOfLabel(frame());
  holdAnimationsAt(tile, 1000);
  const int up = topOfLabel(frame());
  EXPECT_EQ(rest, topOfLabel(resting));
  EXPECT_LT(up, line.top());
  EXPECT_GT(between, up);
  EXPECT_LT(between, rest);
}

// A secret's characters are drawn as bullets: the hidden field paints what a plain field with
// one bullet per character paints.
TEST(SettingTextFieldTile, AHiddenFieldShowsABulletForEachCharacter) {
  QWidget page;
  page.setStyleSheet(QStringLiteral("background: black"));
  auto* layout = new QVBoxLayout(&page);
  auto* secret = new QLineEdit(QStringLiteral("hunter2"));
  auto* plain = new QLineEdit(QString(7, QChar(0x2022)));
  layout->addWidget(new SettingTextFieldTile("Secret", secret, true, &page));
  layout->addWidget(new SettingTextFieldTile("Secret", plain, false, &page));
  // The focus rests elsewhere, so neither field draws a cursor.
  auto* elsewhere = new QLineEdit(&page);
  layout->addWidget(elsewhere);
  page.resize(420, 280);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  elsewhere->setFocus();
  ASSERT_TRUE(waitUntil([&] { return elsewhere->hasFocus(); }));
  const QImage hidden = page.grab(secret->geometry().translated(secret->parentWidget()->pos())).toImage();
  const QImage bullets = page.grab(plain->geometry().translated(plain->parentWidget()->pos())).toImage();
  EXPECT_EQ(secret->displayText(), QString(7, QChar(0x2022)));
  EXPECT_EQ(hidden, bullets);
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
