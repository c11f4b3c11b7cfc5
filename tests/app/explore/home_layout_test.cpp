#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QApplication>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QTest>

#include "app/l10n/localization_scope.h"
#include "app/screens/explore/chart_carousel.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/explore/home_shelves.h"
#include "app/screens/widgets/track_list_view.h"
#include "tests/app/explore/explore_test_support.h"

namespace corvane::app::explore::testing {
namespace {

TEST(HomeMetrics, TheBreakpointsChooseTheCardShareTheCarouselHeightAndTheColumnWidth) {
  struct Case {
    double width;
    double height;
    double fraction;
    double chartHeight;
    double column;
  };
  const Case cases[] = {
      {450, 700, 0.65, 252, 410 * 0.88},  // exactly 450 is narrow
      {451, 700, 0.4, 252, 411 * 0.88},
      {800, 700, 0.4, 252, 760 * 0.88},   // exactly 800 is medium
      {801, 700, 0.3, 250, 761 * 0.48},
      {600, 1200, 0.4, 360, 560 * 0.88},  // clamped at the top
      {600, 400, 0.4, 200, 560 * 0.88},   // and at the bottom
      {1400, 1200, 0.3, 250, 1360 * 0.48},
  };
  for (const auto& c : cases) {
    const HomeMetrics metrics{c.width, c.height};
    EXPECT_DOUBLE_EQ(metrics.chartFraction(), c.fraction) << c.width;
    EXPECT_DOUBLE_EQ(metrics.chartHeight(), c.chartHeight) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(metrics.trackColumnWidth(), c.column) << c.width;
  }
}

QList<bridge::Track> someTracks(int count) {
  QList<bridge::Track> tracks;
  for (int i = 0; i < count; ++i) {
    tracks << bridge::Track(QStringLiteral("t%1").arg(i), QStringLiteral("Song %1").arg(i),
                            bridge::SharedList<bridge::ArtistSummary>(), std::nullopt, std::nullopt,
                            bridge::Artwork(QString(), std::nullopt, std::nullopt,
                                            bridge::ImageLayout::square),
                            std::nullopt, false, std::nullopt);
  }
  return tracks;
}

class HomeShelfTest : public ExploreFixture {
 protected:
  // A shelf of that many tracks, `width` pixels wide, shown in a window of the app's texts.
  HomeTrackShelf* trackShelf(int count, HomeMetrics metrics, int width,
                             std::function<void(int)> onPlay = {}) {
    window = std::make_unique<QWidget>();
    new l10n::LocalizationScope(window.get(), {QStringLiteral("en")});
    window->resize(width, 300);
    HomeTrackShelf::Options options;
    options.title = QStringLiteral("Recently");
    options.tracks = someTracks(count);
    options.metrics = metrics;
    options.onPlay = std::move(onPlay);
    auto* shelf = new HomeTrackShelf(std::move(options), window.get());
    shelf->resize(width, 260);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return shelf;
  }
  std::unique_ptr<QWidget> window;
};

TEST_F(HomeShelfTest, ATrackShelfFillsColumnsOfThreeAndPlaysTheWholeShelfFromTheTappedTile) {
  QList<int> plays;
  auto* shelf = trackShelf(7, HomeMetrics{900, 700}, 900, [&](int index) { plays << index; });
  EXPECT_EQ(shelf->columnCount(), 3);
  TrackListView* list = shelf->list();
  // The rows of a column share its left edge.
  QMap<int, int> rowsAt;
  for (int row = 0; row < list->shownCount(); ++row) ++rowsAt[list->shownRowRect(row).left()];
  EXPECT_EQ(rowsAt.values(), (QList<int>{3, 3, 1}));
  ASSERT_EQ(list->shownTrack(4).id(), QStringLiteral("t4"));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->shownRowRect(4).topLeft() + QPoint(120, 20));
  EXPECT_EQ(plays, (QList<int>{4}));
  shelf->setCurrentId(QStringLiteral("t4"));
  EXPECT_TRUE(list->model()->index(4, 0).data(TrackListModel::CurrentRole).toBool());
}

// A new current track and the same tracks published again change the rows in place: the shelf
// stays scrolled where it was, the keyboard's row stays, and the rows are never reset.
TEST_F(HomeShelfTest, TheTrackShelfKeepsItsScrollAndRowWhenTheTrackChangesOrTheFeedRepeats) {
  auto* shelf = trackShelf(12, HomeMetrics{540, 700}, 600);
  TrackListView* list = shelf->list();
  QScrollBar* bar = list->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 440; }));
  list->setCurrentIndex(list->model()->index(7, 0));
  bar->setValue(440);
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
  const QList<bridge::Track> feed = someTracks(12);
  const std::optional<QString> currents[] = {QStringLiteral("t3"), QStringLiteral("t8")};
  for (const auto& current : currents) {
    SCOPED_TRACE(current->toStdString());
    shelf->setCurrentId(current);
    shelf->setTracks(feed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), 440);
    EXPECT_EQ(list->currentIndex().row(), 7);
    for (int row = 0; row < list->shownCount(); ++row) {
      EXPECT_EQ(list->model()->index(row, 0).data(TrackListModel::CurrentRole).toBool(),
                list->shownTrack(row).id() == *current);
    }
  }
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 0);

  // An up or down wheel over the shelf is the page's, as over the other shelves.
  QWidget* viewport = list->viewport();
  const QPointF at(viewport->width() / 2.0, 20);
  QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_FALSE(wheel.isAccepted());
  EXPECT_EQ(bar->value(), 440);
}

TEST_F(HomeShelfTest, ADragOrFlingOfTheTrackShelfEndsOnAColumn) {
  // Columns of (540 - 40) * 0.88 = 440 pixels, four of them, in a list narrower than two.
  auto* shelf = trackShelf(12, HomeMetrics{540, 700}, 600);
  QScrollBar* bar = shelf->list()->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 880; }));
  const int end = bar->maximum();
  QWidget* viewport = shelf->list()->viewport();
  QScroller* scroller = QScroller::scroller(viewport);
  struct Case {
    const char* what;
    int from;
    int pull;       // how far the pointer moves to the left, in steps of 10 pixels
    int stepMs;     // the time between two steps
    bool rest;      // the pointer rests before it lets go
    int expected;
  };
  const Case cases[] = {
      {"a slow drag short of half a column returns", 0, 150, 40, true, 0},
      {"a slow drag past half a column goes on to it", 0, 300, 40, true, 440},
      {"a fling goes on to the next column", 440, 100, 8, false, 880},
      {"a fling back goes to the column before", 880, -100, 8, false, 440},
      {"a fling at the last column ends at the list's end", 880, 100, 8, false, end},
  };
  qint64 clock = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bar->setValue(c.from);
    QPointF at(viewport->width() / 2.0, 100);
    scroller->handleInput(QScroller::InputPress, at, clock);
    const int steps = std::abs(c.pull) / 10;
    for (int i = 0; i < steps; ++i) {
      at.rx() -= c.pull > 0 ? 10 : -10;
      clock += c.stepMs;
      scroller->handleInput(QScroller::InputMove, at, clock);
    }
    // The list follows the pointer on the scroller's own beat.
    ASSERT_TRUE(waitUntil([&] { return std::abs(bar->value() - c.from) > std::abs(c.pull) / 2; }));
    if (c.rest) {
      clock += 200;
      scroller->handleInput(QScroller::InputMove, at, clock);
    }
    scroller->handleInput(QScroller::InputRelease, at, clock);
    ASSERT_TRUE(waitUntil([&] { return scroller->state() == QScroller::Inactive; }));
    EXPECT_EQ(bar->value(), c.expected);
  }
}

TEST_F(HomeShelfTest, TheCarouselLoopsFromTheThousandthLapAndHoldsWhileHiddenOrPressed) {
  QWidget window;
  new l10n::LocalizationScope(&window, {QStringLiteral("en")});
  window.resize(900, 300);
  ChartCarouselView::Options options;
  for (const char* title : {"One", "Two", "Three"}) {
    options.charts << bridge::ChartSummary(QString::fromLatin1(title), QString::fromLatin1(title),
                                           std::nullopt, std::nullopt);
  }
  options.height = 250;
  options.intervalMs = 40;
  options.startDelayMs = 40;
  QStringList opened;
  options.onOpen = [&](const bridge::ChartSummary& chart) { opened << chart.title(); };
  auto* view = new ChartCarouselView(options, &window);
  view->setGeometry(0, 0, 900, 250);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_DOUBLE_EQ(view->page(), 3000);
  EXPECT_EQ(view->currentChart(), 0);

  // It starts advancing once the start delay has passed.
  ASSERT_TRUE(waitUntil([&] { return view->currentChart() != 0; }));
  // A held pointer stops the timer; releasing restarts it.
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(view->isAutoAdvancing());
  // Released outside the view: no card opens.
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(-10, -10));
  EXPECT_TRUE(view->isAutoAdvancing());
  // Hidden (another branch, a page on top): no timer at all.
  view->hide();
  EXPECT_FALSE(view->isAutoAdvancing());
  view->show();
  EXPECT_TRUE(view->isAutoAdvancing());

  // The arrows step from the centred card; left of the first chart is the third.
  options.autoPlay = false;
  view->setOptions(options);
  EXPECT_FALSE(view->isAutoAdvancing());
  auto* fresh = new ChartCarouselView(options, &window);
  fresh->setGeometry(0, 0, 900, 250);
  fresh->show();
  fresh->step(-1);
  ASSERT_TRUE(waitUntil([&] { return fresh->page() == 2999; }));
  EXPECT_EQ(fresh->currentChart(), 2);
  QTest::mouseClick(fresh, Qt::LeftButton, {}, fresh->cardRect(2999).center().toPoint());
  EXPECT_EQ(opened, QStringList{QStringLiteral("Three")});

  // One chart: one page, no loop, no timer.
  options.charts = {options.charts.first()};
  options.autoPlay = true;
  fresh->setOptions(options);
  EXPECT_FALSE(fresh->loops());
  EXPECT_DOUBLE_EQ(fresh->page(), 0);
  EXPECT_FALSE(fresh->isAutoAdvancing());
}

}  // namespace
}  // namespace corvane::app::explore::testing
