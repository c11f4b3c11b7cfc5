#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/blocs/timer/timer_bloc.h"
#include "app/core/services/snackbar_service.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/utility/timer_view.h"
#include "tests/app/player_screens/player_screens_support.h"

namespace corvane::app {
namespace {

using blocs::TimerState;
using blocs::TimerStateKind;
using testing::holdAnimationsAt;
using testing::PlayerScreensTest;
using testing::waitUntil;

class SleepTimerTest : public PlayerScreensTest {
 protected:
  void SetUp() override {
    PlayerScreensTest::SetUp();
    timerBloc = std::make_unique<blocs::TimerBloc>(*cubit);
    host->resize(900, 700);
    host->show();
  }
  void TearDown() override {
    delete page.data();
    timerBloc->close();
    timerBloc.reset();
    PlayerScreensTest::TearDown();
  }
  blocs::TimerBloc& timer() { return *timerBloc; }
  std::unique_ptr<blocs::TimerBloc> timerBloc;
  QPointer<TimerView> page;

  // The sleep timer page, opened as the user does: the T key.
  // A new page over the same timer, as each opening makes.
  TimerView* openPage() {
    delete page.data();
    page = new TimerView(timer(), host.get());
    page->resize(host->size());
    page->show();
    return page;
  }
  void closePage(TimerView*) { delete page.data(); }
  static void click(QWidget* w, QPoint at = QPoint()) {
    if (at.isNull()) at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
  }
  QString snackbar() const {
    Snackbar* shown = messenger->currentSnackbar();
    return shown ? shown->message() : QString();
  }
  static void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  void grab(const QString&) {}
  static QStringList numbers(TimerView* view) {
    QStringList shown;
    for (auto* label : view->findChildren<QLabel*>("timerNumber")) {
      if (label->isVisible()) shown << label->text();
    }
    return shown;
  }
  static NumberWheel* wheel(TimerView* view, const char* name) {
    for (auto* w : view->findChildren<NumberWheel*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  static QPushButton* shownButton(TimerView* view, const char* name) {
    for (auto* b : view->findChildren<QPushButton*>(name)) {
      if (b->isVisible()) return b;
    }
    return nullptr;
  }
  // A click on the wheel's upper neighbour turns it one step down.
  static void turnDown(NumberWheel* wheel) {
    click(wheel->findChild<WheelNeighbour*>(QStringLiteral("wheelAbove")));
  }
};

TEST(SleepTimerParts, DurationsSplitIntoHoursMinutesAndSeconds) {
  struct Case {
    qint64 seconds;
    int h, m, s;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 1}, Case{750, 0, 12, 30},
                        Case{3600, 1, 0, 0}, Case{86399, 23, 59, 59}}) {
    int h = -1, m = -1, s = -1;
    parseDuration(c.seconds, [&](int v) { h = v; }, [&](int v) { m = v; }, [&](int v) { s = v; });
    EXPECT_EQ((std::tuple{h, m, s}), (std::tuple{c.h, c.m, c.s})) << c.seconds;
  }
}

TEST_F(SleepTimerTest, PicksACountdownRunsItAndPausesThePlayerAtZero) {
  TimerView* view = openPage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->topBar()->title()->text(), "Sleep Timer");
  EXPECT_EQ(view->shown(), TimerView::Shown::picker);

  // Nothing chosen: a notice, and no countdown.
  click(shownButton(view, "timerStart"));
  EXPECT_TRUE(waitUntil([&] { return snackbar() == "Please set a time"; }));
  EXPECT_EQ(timer().state().kind, TimerStateKind::initial);

  // Turning the minutes down from 00 wraps to 59 and leaves the hours alone.
  turnDown(wheel(view, "minutesWheel"));
  EXPECT_EQ(wheel(view, "minutesWheel")->value(), 59);
  EXPECT_EQ(wheel(view, "hoursWheel")->value(), 0);
  turnDown(wheel(view, "hoursWheel"));
  wheel(view, "secondsWheel")->setFocus();
  QTest::keyClick(wheel(view, "secondsWheel"), Qt::Key_Up);
  EXPECT_EQ((std::tuple{view->hours(), view->minutes(), view->seconds()}), (std::tuple{23, 59, 59}));
  grab("sleep_timer_picker");

  // The longest countdown the wheels allow.
  click(shownButton(view, "timerStart"));
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::running; }));
  EXPECT_EQ(timer().state(), (TimerState{TimerStateKind::runInProgress, 86399}));
  EXPECT_EQ(numbers(view), (QStringList{"23", "59", "59"}));
  ASSERT_NE(shownButton(view, "timerStop"), nullptr);
  EXPECT_FALSE(shownButton(view, "timerStop")->icon().isNull());

  // The timer's own ticks, sent straight to it rather than waited for.
  timer().add(blocs::TimerTicked{750});
  drain();
  EXPECT_EQ(numbers(view), (QStringList{"00", "12", "30"}));
  grab("sleep_timer_running");

  // Stop keeps the time that was left on the wheels; Start again runs from it.
  click(shownButton(view, "timerStop"));
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::picker; }));
  EXPECT_EQ(wheel(view, "minutesWheel")->value(), 12);
  EXPECT_EQ(wheel(view, "secondsWheel")->value(), 30);
  click(shownButton(view, "timerStart"));
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::running; }));
  EXPECT_EQ(timer().state().duration, 750);

  // Playing, then the countdown reaches zero: playback pauses and the page says so.
  play({tone("a", 30)});
  timer().add(blocs::TimerTicked{0});
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::finished; }));
  EXPECT_TRUE(waitUntil([&] { return !music->engine().playing(); }));
  drain();
  QStringList messages;
  for (auto* label : view->findChildren<QLabel*>("timerMessage")) {
    if (label->isVisible()) messages << label->text();
  }
  EXPECT_EQ(messages, QStringList{"The sleep timer stopped playback."});
  grab("sleep_timer_finished");

  click(shownButton(view, "timerGotIt"));
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::picker; }));
  EXPECT_EQ((std::tuple{view->hours(), view->minutes(), view->seconds()}), (std::tuple{0, 0, 0}));
  EXPECT_EQ(timer().state().kind, TimerStateKind::initial);
}

// The picker and the running view cross-fade into each other over 500 ms: half-way, where the
// two pictures differ, the screen shows a mix of both; the running and finished views replace
// each other at once.
TEST_F(SleepTimerTest, ThePickerAndTheCountdownCrossFade) {
  TimerView* view = openPage();
  ASSERT_NE(view, nullptr);
  turnDown(wheel(view, "minutesWheel"));
  holdAnimationsAt(view, 10000);
  const auto frame = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const QImage picker = frame();

  // The fade stands at its start until the test holds it, however long the click's events take.
  const testing::StillAnimationClock still;
  click(shownButton(view, "timerStart"));
  ASSERT_EQ(view->shown(), TimerView::Shown::running);
  holdAnimationsAt(view, 0);
  const QImage first = frame();
  holdAnimationsAt(view, 250);
  // The next second's numbers, half-way through, join the fade rather than end it.
  timer().add(blocs::TimerTicked{3539});
  drain();
  holdAnimationsAt(view, 250);
  const QImage halfway = frame();
  holdAnimationsAt(view, 10000);
  const QImage running = frame();
  // The places where the two views differ clearly, and how many of them show a mix.
  int differing = 0, mixed = 0, firstLikePicker = 0;
  for (int y = 0; y < picker.height(); ++y) {
    for (int x = 0; x < picker.width(); ++x) {
      const int from = qGray(picker.pixel(x, y)), to = qGray(running.pixel(x, y));
      if (std::abs(from - to) < 80) continue;
      ++differing;
      const int now = qGray(halfway.pixel(x, y));
      if (now > std::min(from, to) + 15 && now < std::max(from, to) - 15) ++mixed;
      if (std::abs(qGray(first.pixel(x, y)) - from) < 10) ++firstLikePicker;
    }
  }
  ASSERT_GT(differing, 500);
  EXPECT_GT(mixed, differing * 8 / 10) << mixed << " of " << differing;
  EXPECT_GT(firstLikePicker, differing * 9 / 10) << "the fade starts from the picker";

  // Zero: the finished view at once, with nothing of the running view left over it.
  timer().add(blocs::TimerTicked{0});
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::finished; }));
  holdAnimationsAt(view, 0);
  const QImage atOnce = frame();
  holdAnimationsAt(view, 10000);
  EXPECT_EQ(atOnce, frame());
}

TEST_F(SleepTimerTest, TheCountdownOutlivesThePage) {
  TimerView* view = openPage();
  ASSERT_NE(view, nullptr);
  turnDown(wheel(view, "minutesWheel"));
  click(shownButton(view, "timerStart"));
  ASSERT_EQ(timer().state().kind, TimerStateKind::runInProgress);
  closePage(view);
  EXPECT_EQ(timer().state().kind, TimerStateKind::runInProgress);

  // Back while it runs: the running view at once, its numbers at zero until the next tick.
  view = openPage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->shown(), TimerView::Shown::running);
  EXPECT_EQ(numbers(view), (QStringList{"00", "00", "00"}));
  timer().add(blocs::TimerTicked{100});
  drain();
  EXPECT_EQ(numbers(view), (QStringList{"00", "01", "40"}));

  // It ends while the page is closed: the page opens on the finished view.
  closePage(view);
  timer().add(blocs::TimerTicked{0});
  view = openPage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->shown(), TimerView::Shown::finished);

  // After Stop and leaving, the wheels open at zero.
  click(shownButton(view, "timerGotIt"));
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::picker; }));
  turnDown(wheel(view, "secondsWheel"));
  click(shownButton(view, "timerStart"));
  click(shownButton(view, "timerStop"));
  ASSERT_TRUE(waitUntil([&] { return view->shown() == TimerView::Shown::picker; }));
  closePage(view);
  view = openPage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->shown(), TimerView::Shown::picker);
  EXPECT_EQ(wheel(view, "secondsWheel")->value(), 0);
}

}  // namespace
}  // namespace corvane::app
