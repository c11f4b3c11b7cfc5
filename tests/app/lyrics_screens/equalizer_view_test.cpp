#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QWindow>

#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/player/equalizer_view.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/widgets/icon_button.h"
#include "tests/app/lyrics_screens/lyrics_screens_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::waitUntil;

TEST(EqualizerCurveMath, PresetsBandsAndGains) {
  struct Match {
    QList<double> gains;
    QString preset;
  };
  const Match matches[] = {
      {{6, 5, 4, 2, 0, 0, 0, 0, 0, 0}, "Bass Boost"},
      {{6.5, 4.5, 4, 2, 0, 0, 0, 0, 0, 0.5}, "Bass Boost"},
      {{6.51, 5, 4, 2, 0, 0, 0, 0, 0, 0}, "Custom"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Flat"},
      {{-1, 2, 4, 4, 2, 0, -1, -1, 2, 3}, "Pop"},
      {{9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Custom"},
  };
  for (const auto& m : matches) EXPECT_EQ(equalizer::matchingPreset(m.gains), m.preset);
  EXPECT_EQ(equalizer::presets().size(), 24);

  const std::pair<double, QString> labels[] = {
      {32, "32"}, {125, "125"}, {1000, "1K"}, {2500, "2.5K"}, {16000, "16K"}};
  for (const auto& [hz, label] : labels) EXPECT_EQ(equalizer::freqLabel(hz), label);

  // Pointer height to gain: 200 px of travel from y = 30, held at the ends, snapped near zero.
  const std::pair<double, double> gains[] = {{30, 15},  {230, -15}, {0, 15}, {300, -15},
                                             {126, 0.6}, {127, 0},  {130, 0}, {80, 7.5}};
  for (const auto& [y, gain] : gains) EXPECT_NEAR(equalizer::gainAt(y), gain, 1e-9) << y;
  // Pointer x to band, on a 900 px curve of ten bands (100 px apart).
  const std::pair<double, int> bands[] = {{-40, 0}, {49, 0}, {50, 1}, {449, 4}, {960, 9}};
  for (const auto& [x, band] : bands) EXPECT_EQ(equalizer::bandAt(x, 900, 10), band) << x;
}

class EqualizerViewTest : public testing::LyricsScreensTest {
 protected:
  void SetUp() override {
    LyricsScreensTest::SetUp();
    settings = std::make_unique<SettingsCubit>(SettingsRepository(db::SettingsDAO(db)),
                                               SettingsCubit::AutoBackupCheck{});
  }
  void TearDown() override {
    host.reset();
    settings->close();
    settings.reset();
    LyricsScreensTest::TearDown();
  }
  EqualizerView* openView() {
    Navigator& n = navigator(QSize(900, 1000));
    auto* view = new EqualizerView(music->engine(), *settings, &n);
    n.push(view, RouteMatch{});
    EXPECT_TRUE(waitUntil([&] { return view->isVisible() && view->curve()->width() > 0; }));
    return view;
  }
  QString filter() { return await(music->engine().activePlayer()->getProperty("af")); }
  std::optional<QString> stored(const QString& key) {
    return await(db::SettingsDAO(db).getSettingStr(key));
  }
  QList<double> storedGains() {
    QList<double> out;
    for (const auto& v : QJsonDocument::fromJson(stored("eqBandGains").value_or("").toUtf8()).array())
      out << v.toDouble();
    return out;
  }
  QList<double> engineGains() {
    QList<double> out;
    for (const auto& band : music->engine().equalizerBands()) out << band.gain;
    return out;
  }
  std::unique_ptr<SettingsCubit> settings;
};

TEST_F(EqualizerViewTest, TheCurveChangesTheEnginesFilterAndTheStoredSetting) {
  play({tone("p::1", 60)});
  // Stored gains of a preset under another name: the chip follows the gains.
  await(music->engine().setEqualizerBandGains({3, 2, 1, 0, 0, 0, 1, 2, 2, 3}));
  settings->setEqPreset("Rock");
  EqualizerView* view = openView();
  EXPECT_EQ(view->selectedPreset(), "Acoustic");
  EXPECT_EQ(view->presetChips().size(), 24);

  // Switched on, the filter reaches the playing track.
  QTest::mouseClick(view->enabledSwitch(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return music->engine().equalizerEnabledStream().value(); }));
  EXPECT_TRUE(settings->state().eqEnabled);
  ASSERT_TRUE(waitUntil([&] { return filter().contains("equalizer=f=32.0:t=o:w=1.8:g=3.00"); }));

  // A preset chip.
  QTest::mouseClick(view->presetChip("Bass Boost"), Qt::LeftButton);
  const QList<double> bass{6, 5, 4, 2, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(engineGains(), bass);
  ASSERT_TRUE(waitUntil([&] { return filter().contains("equalizer=f=32.0:t=o:w=1.8:g=6.00"); }));
  EXPECT_EQ(settings->state().eqPreset, "Bass Boost");
  ASSERT_TRUE(waitUntil([&] { return storedGains() == bass && stored("eqPreset") == "Bass Boost"; }));

  // A drag across the curve from band 2 to band 5 at the top sets each band it passes; the
  // engine hears of a band when the pointer leaves it and of the last one at the release.
  EqualizerCurve* curve = view->curve();
  auto at = [&](int band, int y) { return QPoint(int(curve->pointOf(band).x()), y); };
  QTest::mousePress(curve, Qt::LeftButton, {}, at(2, 30));
  EXPECT_EQ(view->activeBand(), 2);
  EXPECT_EQ(view->gains()[2], 15);
  EXPECT_EQ(engineGains()[2], 4);
  QTest::mouseMove(curve, at(3, 30));
  EXPECT_EQ(engineGains()[2], 15);
  QTest::mouseMove(curve, at(5, 30));  // band 4 skipped
  QTest::mouseRelease(curve, Qt::LeftButton, {}, at(5, 30));
  EXPECT_FALSE(view->activeBand());
  const QList<double> dragged{6, 5, 15, 15, 0, 15, 0, 0, 0, 0};
  EXPECT_EQ(engineGains(), dragged);
  EXPECT_EQ(view->selectedPreset(), "Custom");
  ASSERT_TRUE(waitUntil([&] { return filter().contains("equalizer=f=1000.0:t=o:w=1.25:g=15.00"); }));
  ASSERT_TRUE(waitUntil([&] { return storedGains() == dragged && stored("eqPreset") == "Custom"; }));

  // A drag that ends just off zero snaps to it.
  QTest::mousePress(curve, Qt::LeftButton, {}, at(5, 127));
  QTest::mouseRelease(curve, Qt::LeftButton, {}, at(5, 127));
  EXPECT_EQ(engineGains()[5], 0);

  // Reset.
  view->resetButton()->click();
  EXPECT_EQ(engineGains(), QList<double>(10, 0.0));
  EXPECT_EQ(view->selectedPreset(), "Flat");
  ASSERT_TRUE(waitUntil([&] { return filter().isEmpty(); }));
}

// On a page that scrolls, dragging a point up moves its gain with the pointer and leaves the
// page where it is; dragged beside the graph once the pointer is up, the page follows the
// pointer. The pointer comes through the window, as the page's drag scrolling sees it.
TEST_F(EqualizerViewTest, DraggingAPointUpMovesItsGainAndNotThePage) {
  play({tone("p::1", 60)});
  await(music->engine().setEqualizerEnabled(true));
  // Low enough that the page scrolls further than the drags below go.
  Navigator& n = navigator(QSize(1280, 560));
  auto* view = new EqualizerView(music->engine(), *settings, &n);
  n.push(view, RouteMatch{});
  ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->curve()->width() > 0; }));
  auto* page = view->findChild<QScrollArea*>(QStringLiteral("equalizerScroll"));
  ASSERT_NE(page, nullptr);
  // Dragged with the pointer, as the app makes every page.
  CustomScrollBehavior::apply(page);
  QScroller* scroller = QScroller::scroller(page->viewport());
  QScrollBar* bar = page->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the page scrolls";
  EqualizerCurve* curve = view->curve();
  page->ensureWidgetVisible(curve, 0, 0);
  QWindow* window = host->windowHandle();
  const int scrolled = bar->value();
  const QPoint point = curve->pointOf(3).toPoint();
  {
    testing::PointerDrag drag(window, curve->mapTo(host.get(), point));
    drag.moveTo(drag.at() - QPoint(0, 35), 7);
    EXPECT_NEAR(view->gains()[3], equalizer::gainAt(point.y() - 35), 1e-9) << "half way";
    drag.moveTo(drag.at() - QPoint(0, 35), 7);
    EXPECT_EQ(bar->value(), scrolled);
  }
  ASSERT_TRUE(waitUntil([&] { return scroller->state() == QScroller::Inactive; }));
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_NEAR(engineGains()[3], equalizer::gainAt(point.y() - 70), 1e-9);
  EXPECT_GT(engineGains()[3], 9.5);

  // Beside the column the page follows the pointer, towards its other end: once the drag has
  // begun, by as far as the pointer moves.
  const int way = scrolled > 0 ? 1 : -1;
  testing::PointerDrag drag(
      window, page->viewport()->mapTo(host.get(), QPoint(10, page->viewport()->height() / 2)));
  drag.moveTo(drag.at() + QPoint(0, way * 30), 6);
  const int begun = bar->value();
  EXPECT_NE(begun, scrolled) << "the page moves while the pointer is down";
  drag.moveTo(drag.at() + QPoint(0, way * 40), 8);
  EXPECT_EQ(bar->value(), begun - way * 40);
  // Let go, it stays where the pointer took it or glides on the same way.
  const int dragged = bar->value();
  drag.release();
  ASSERT_TRUE(waitUntil([&] { return scroller->state() == QScroller::Inactive; }));
  EXPECT_LE(way * (bar->value() - dragged), 0);
}

TEST_F(EqualizerViewTest, TheDeviceSourceTurnsTheBuiltInEqualiserOff) {
  play({tone("p::1", 60)});
  await(music->engine().setEqualizerEnabled(true));
  settings->setEqEnabled(true);
  EqualizerView* view = openView();
  QTest::mouseClick(view->sourceOption("device"), Qt::LeftButton);
  EXPECT_FALSE(music->engine().equalizerEnabledStream().value());
  EXPECT_FALSE(settings->state().eqEnabled);
  EXPECT_EQ(settings->state().eqSource, "device");
  EXPECT_TRUE(view->presetChips().isEmpty());
  EXPECT_EQ(view->curve(), nullptr);
  ASSERT_NE(view->deviceHint(), nullptr);
  EXPECT_FALSE(view->resetButton()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return stored("eqSource") == "device"; }));

  // Back to the app's own: the curve is there, switched off, and presses change nothing.
  QTest::mouseClick(view->sourceOption("builtin"), Qt::LeftButton);
  ASSERT_NE(view->curve(), nullptr);
  EXPECT_FALSE(view->enabledSwitch()->isChecked());
  QTest::mousePress(view->curve(), Qt::LeftButton, {}, QPoint(30, 30));
  QTest::mouseRelease(view->curve(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(engineGains(), QList<double>(10, 0.0));
  // A preset still applies while off; leaving stores what is shown.
  QTest::mouseClick(view->presetChip("Jazz"), Qt::LeftButton);
  nav->pop();
  ASSERT_TRUE(waitUntil([&] { return stored("eqPreset") == "Jazz"; }));
  EXPECT_EQ(storedGains(), (QList<double>{2, 1, 0, -1, -1, 0, 1, 2, 3, 3}));
}

}  // namespace
}  // namespace corvane::app
