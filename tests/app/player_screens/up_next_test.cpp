#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/screens/player/audio_player_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/player/up_next_panel.h"
#include "tests/app/player_screens/player_screens_support.h"
#include "tests/app_support/button_checks.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::waitUntil;

platform::MediaItem entry(const QString& id) {
  platform::MediaItem item;
  item.id = id;
  item.title = id;
  return item;
}

TEST(QueueKeysTest, RepeatedTracksCountTheirEarlierCopies) {
  const struct {
    QStringList ids;
    QStringList keys;
  } cases[] = {
      {{}, {}},
      {{"p::a", "p::b"}, {"p::a#0", "p::b#0"}},
      {{"p::a", "p::b", "p::a", "p::a"}, {"p::a#0", "p::b#0", "p::a#1", "p::a#2"}},
      // The first copy gone, the former second copy is the first.
      {{"p::b", "p::a", "p::a"}, {"p::b#0", "p::a#0", "p::a#1"}},
  };
  for (const auto& c : cases) {
    QList<platform::MediaItem> queue;
    for (const auto& id : c.ids) queue << entry(id);
    EXPECT_EQ(queueKeys(queue), c.keys) << c.ids.join(',').toStdString();
  }
}

TEST(UpNextSheetSizesTest, PeekAndOpenSizesFollowTheHeight) {
  const struct {
    qreal height, inset;
    bool hide;
    UpNextSheetSizes sizes;
  } cases[] = {
      {600, 0, false, {0.1, 0.98}},
      {100, 0, false, {0.6, 0.92}},
      {600, 0, true, {0.0, 0.98}},
      {600, 100, false, {0.1, 492.0 / 600}},
      {0, 0, false, {0.1, 0.95}},
  };
  for (const auto& c : cases) {
    const UpNextSheetSizes sizes = upNextSheetSizes(c.height, c.inset, c.hide);
    EXPECT_NEAR(sizes.min, c.sizes.min, 1e-9) << c.height << " " << c.inset;
    EXPECT_NEAR(sizes.max, c.sizes.max, 1e-9) << c.height << " " << c.inset;
  }
}

class UpNextTest : public testing::PlayerScreensTest {
 protected:
  QStringList queueIds() const {
    QStringList ids;
    for (const auto& t : music->queueTracks()) ids << t.id();
    return ids;
  }
  QStringList rowTitles(const UpNextQueueList* list) const {
    QStringList titles;
    for (const auto* row : list->rows()) titles << row->title();
    return titles;
  }
  UpNextQueueItem* row(const UpNextQueueList* list, const QString& title) const {
    for (auto* r : list->rows()) {
      if (r->title() == title) return r;
    }
    return nullptr;
  }
  // Presses on `from` and moves the pointer in steps to `to` (in the list's viewport).
  void drag(QWidget* from, QPoint to, QWidget* area) {
    const QPoint start = from->rect().center();
    QTest::mousePress(from, Qt::LeftButton, {}, start);
    const QPoint startInArea = from->mapTo(area, start);
    for (int i = 1; i <= 10; ++i) {
      const QPoint at = startInArea + (to - startInArea) * i / 10;
      QMouseEvent move(QEvent::MouseMove, from->mapFrom(area, at), from->mapToGlobal(from->mapFrom(area, at)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(from, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, from->mapFrom(area, to),
                        from->mapToGlobal(from->mapFrom(area, to)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(from, &release);
  }
  // Plays `entries` tracks and shows the desktop panel of their queue, 420 × 500.
  UpNextPanel* shownPanel(int entries) {
    QList<bridge::Track> tracks;
    for (int i = 0; i < entries; ++i) tracks << tone(QStringLiteral("p::%1").arg(i), 30);
    play(tracks);
    UpNextPanel::Options options;
    options.desktopMode = true;
    auto* panel = keep(new UpNextPanel(*cubit, options, nullptr));
    panel->resize(420, 500);
    panel->show();
    return panel;
  }
  void hover(QWidget* w) {
    QEnterEvent enter(w->rect().center(), w->mapTo(w->window(), w->rect().center()),
                      w->mapToGlobal(w->rect().center()));
    QApplication::sendEvent(w, &enter);
  }
};

TEST_F(UpNextTest, ThePanelReordersRemovesAndPlaysEntriesOfTheRealQueue) {
  play({tone("p::1", 60), tone("p::2", 60), tone("p::3", 60), tone("p::4", 60)});
  UpNextPanel::Options options;
  options.desktopMode = true;
  bool closed = false;
  options.onClose = [&] { closed = true; };
  auto* panel = keep(new UpNextPanel(*cubit, options, nullptr));
  panel->resize(420, 700);
  panel->show();
  UpNextQueueList* list = panel->list();
  ASSERT_EQ(rowTitles(list), (QStringList{"Song p::1", "Song p::2", "Song p::3", "Song p::4"}));
  EXPECT_EQ(panel->countLabel()->text(), "4 items in queue");
  EXPECT_TRUE(list->rows()[0]->isCurrent());

  // The actions show while hovered; the playing entry has no remove button.
  UpNextQueueItem* third = row(list, "Song p::3");
  EXPECT_FALSE(third->actionsShown());
  hover(third);
  EXPECT_TRUE(third->actionsShown());
  EXPECT_EQ(row(list, "Song p::1")->removeButton(), nullptr);
  ASSERT_NE(third->removeButton(), nullptr);
  QTest::mouseClick(third->removeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return queueIds() == QStringList{"p::1", "p::2", "p::4"}; }));
  ASSERT_TRUE(waitUntil([&] { return rowTitles(list).size() == 3; }));
  EXPECT_EQ(panel->countLabel()->text(), "3 items in queue");

  // The whole row drags: the playing entry goes to the end and keeps playing.
  drag(row(list, "Song p::1"), list->rows()[2]->geometry().center() + QPoint(0, 10),
       list->widget());
  ASSERT_TRUE(waitUntil([&] { return queueIds() == QStringList{"p::2", "p::4", "p::1"}; }));
  EXPECT_EQ(music->currentMedia().id(), "p::1");
  ASSERT_TRUE(waitUntil([&] { return rowTitles(list).last() == "Song p::1"; }));
  EXPECT_TRUE(list->rows()[2]->isCurrent());
  // And one slot up again.
  drag(row(list, "Song p::1"), list->rows()[1]->geometry().center(), list->widget());
  ASSERT_TRUE(waitUntil([&] { return queueIds() == QStringList{"p::2", "p::1", "p::4"}; }));

  // A tap plays the entry.
  QTest::mouseClick(row(list, "Song p::4"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    return music->currentMedia().id() == "p::4" && music->engine().playing();
  }));
  ASSERT_TRUE(waitUntil([&] { return row(list, "Song p::4") && row(list, "Song p::4")->isCurrent(); }));

  // Clear keeps only the playing track.
  QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return queueIds() == QStringList{"p::4"}; }));
  EXPECT_EQ(panel->countLabel()->text(), "1 item in queue");
  EXPECT_EQ(music->queueTitle().value(), "Queue");

  QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(closed);
}

TEST_F(UpNextTest, TheSheetSwipesEntriesAwayButNotThePlayingOne) {
  play({tone("p::1", 60), tone("p::2", 60), tone("p::3", 60)});
  auto* host = keep(new QWidget);
  host->resize(600, 700);
  UpNextPanelController controller;
  UpNextPanel::Options options;
  options.controller = &controller;
  auto* sheet = new UpNextPanel(*cubit, options, host);
  sheet->setSheetArea(host->rect());
  host->show();
  EXPECT_EQ(sheet->height(), 60) << "collapsed, it shows its header";
  EXPECT_FALSE(controller.collapse()) << "a collapsed sheet has nothing to collapse";

  QTest::mouseClick(sheet->header(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return controller.isExpanded() && sheet->height() >= 680; }));
  UpNextQueueList* list = sheet->list();
  ASSERT_EQ(rowTitles(list), (QStringList{"Song p::1", "Song p::2", "Song p::3"}));

  const int w = list->rows()[0]->width();
  // Swiping the playing entry does nothing.
  UpNextQueueItem* current = row(list, "Song p::1");
  drag(current, current->mapTo(list->widget(), QPoint(w * 9 / 10, 35)), list->widget());
  EXPECT_EQ(current->swipeOffset(), 0);
  // A short swipe springs back; a long one removes the entry.
  UpNextQueueItem* second = row(list, "Song p::2");
  drag(second, second->mapTo(list->widget(), QPoint(w / 2 + w / 5, 35)), list->widget());
  EXPECT_EQ(queueIds(), (QStringList{"p::1", "p::2", "p::3"}));
  EXPECT_EQ(second->swipeOffset(), 0);
  drag(second, second->mapTo(list->widget(), QPoint(w * 19 / 20, 35)), list->widget());
  ASSERT_TRUE(waitUntil([&] { return queueIds() == QStringList{"p::1", "p::3"}; }));

  EXPECT_TRUE(controller.collapse());
  ASSERT_TRUE(waitUntil([&] { return sheet->height() == 60; }));
  EXPECT_FALSE(controller.isExpanded());
  controller.toggle();
  ASSERT_TRUE(waitUntil([&] { return controller.isExpanded(); }));
}

TEST_F(UpNextTest, ThePanelsListFollowsThePlayingEntry) {
  UpNextPanel* panel = shownPanel(16);
  UpNextQueueList* list = panel->list();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return list->scrollsToCurrent() == 1; }));
  EXPECT_EQ(bar->value(), 0) << "entry 0";

  for (const auto& [index, offset] : {std::pair{10, 70 * 10 - 105}, {15, -1}, {1, 0}}) {
    await(music->skipToQueueItem(index));
    const int target = offset < 0 ? bar->maximum() : offset;
    ASSERT_TRUE(waitUntil([&] { return bar->value() == target; })) << index;
  }
  // The same entry again scrolls nowhere.
  const int scrolls = list->scrollsToCurrent();
  await(music->skipToQueueItem(1));
  QCoreApplication::processEvents();
  EXPECT_EQ(list->scrollsToCurrent(), scrolls);
}

TEST_F(UpNextTest, QueueEditsAndANewTrackUpdateTheRowsInPlace) {
  UpNextPanel* panel = shownPanel(16);
  UpNextQueueList* list = panel->list();
  QScrollBar* bar = list->verticalScrollBar();
  await(music->skipToQueueItem(8));
  ASSERT_TRUE(waitUntil([&] { return bar->value() == 70 * 8 - 105 && list->rows()[8]->isCurrent(); }));
  QSignalSpy resets(&list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(&list->model(), &QAbstractItemModel::rowsRemoved);
  const std::vector<UpNextQueueItem*> before = list->rows();
  const int scrolled = bar->value();

  // An entry below goes and one joins at the end: the rows above stay, and so does the view.
  await(music->removeQueueItemAt(12));
  ASSERT_TRUE(await(music->addQueueTrack(tone("p::extra", 30))));
  ASSERT_TRUE(waitUntil([&] { return rowTitles(list).size() == 16 && rowTitles(list).last() == "Song p::extra"; }));
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(removed.count(), 1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(list->rows()[i], before[i]) << i;
  for (int i = 12; i < 15; ++i) EXPECT_EQ(list->rows()[i], before[i + 1]) << i;
  EXPECT_TRUE(list->rows()[8]->isCurrent());

  // The next track moves the current mark from one kept row to the next.
  await(music->skipToNext());
  ASSERT_TRUE(waitUntil([&] { return list->rows()[9]->isCurrent(); }));
  EXPECT_FALSE(list->rows()[8]->isCurrent());
  EXPECT_EQ(list->rows()[8], before[8]);
  EXPECT_EQ(list->rows()[9], before[9]);
  EXPECT_NE(list->rows()[8]->removeButton(), nullptr);
  EXPECT_EQ(list->rows()[9]->removeButton(), nullptr);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 1);
}

// A queue row is a click target like every other: Tab reaches it and Space, Enter or a click
// plays its entry.
TEST_F(UpNextTest, AQueueRowActsLikeAButton) {
  UpNextPanel* panel = shownPanel(3);
  panel->activateWindow();
  QApplication::setActiveWindow(panel);
  (void)QTest::qWaitForWindowActive(panel);
  UpNextQueueList* list = panel->list();
  ASSERT_TRUE(waitUntil([&] { return list->rows().size() == 3; }));
  UpNextQueueItem* target = list->rows()[2];
  int taps = 0;
  QObject::connect(target, &QAbstractButton::clicked, [&taps] { ++taps; });
  testing::expectActsLikeAButton(list->rows()[1], target, taps);
  ASSERT_TRUE(waitUntil([&] { return target->isCurrent(); }));
}

TEST_F(UpNextTest, TheFullPlayerKeepsTheQueueInASheetWhenNarrowAndBesideItWhenWide) {
  play({tone("p::1", 60), tone("p::2", 60)});
  // In a window of its own, which the page's layout does not hold to its wide size.
  auto* frame = keep(new QWidget);
  frame->resize(800, 700);
  auto* narrow = new AudioPlayerView(*cubit, *mini, overlay, {}, nullptr, frame);
  narrow->resize(800, 700);
  frame->show();
  overlay.showPlayer();
  EXPECT_TRUE(narrow->upNextSheet()->isVisible());
  EXPECT_FALSE(narrow->upNextButton()->isVisible());
  EXPECT_EQ(narrow->upNextSheet()->geometry().bottom(), narrow->rect().bottom());

  // The collapse button closes an open sheet first, then the player; so does back.
  narrow->upNextController().toggle();
  ASSERT_TRUE(waitUntil([&] { return narrow->upNextController().isExpanded(); }));
  QTest::mouseClick(narrow->collapseButton(), Qt::LeftButton);
  EXPECT_TRUE(overlay.state());
  ASSERT_TRUE(waitUntil([&] { return !narrow->upNextController().isExpanded(); }));
  QTest::mouseClick(narrow->collapseButton(), Qt::LeftButton);
  EXPECT_FALSE(overlay.state());
  narrow->upNextController().toggle();
  ASSERT_TRUE(waitUntil([&] { return narrow->upNextController().isExpanded(); }));
  EXPECT_TRUE(overlay.collapseUpNextPanel());
  ASSERT_TRUE(waitUntil([&] { return !narrow->upNextController().isExpanded(); }));
  EXPECT_FALSE(overlay.collapseUpNextPanel());
  // Widened with the sheet open, the page keeps the queue beside the player only; narrowed
  // again, the sheet peeks as before.
  narrow->upNextController().toggle();
  ASSERT_TRUE(waitUntil([&] { return narrow->upNextController().isExpanded(); }));
  for (QWidget* w : {frame, static_cast<QWidget*>(narrow)}) w->resize(1280, 700);
  ASSERT_TRUE(waitUntil([&] { return !narrow->upNextController().isExpanded(); }));
  EXPECT_FALSE(narrow->upNextSheet()->isVisible());
  EXPECT_TRUE(narrow->upNextSidePanel()->isVisible());
  for (QWidget* w : {frame, static_cast<QWidget*>(narrow)}) w->resize(800, 700);
  ASSERT_TRUE(waitUntil([&] { return narrow->upNextSheet()->isVisible(); }));
  EXPECT_FALSE(narrow->upNextController().isExpanded());
  EXPECT_EQ(narrow->upNextSheet()->geometry().bottom(), narrow->rect().bottom());
  widgets.clear();

  const struct {
    int width, panel, gap;
  } sizes[] = {{1240, 420, 36}, {1239, 370, 24}, {1100, 370, 24}, {1099, 320, 24}};
  for (const auto& s : sizes) {
    EXPECT_EQ(AudioPlayerView::sidePanelWidth(s.width), s.panel) << s.width;
    EXPECT_EQ(AudioPlayerView::sidePanelGap(s.width), s.gap) << s.width;
  }
  auto* wide = keep(new AudioPlayerView(*cubit, *mini, overlay, {}));
  wide->resize(1300, 760);
  wide->show();
  UpNextPanel* side = wide->upNextSidePanel();
  EXPECT_FALSE(wide->upNextSheet()->isVisible());
  ASSERT_TRUE(wide->upNextButton()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return side->isVisible() && side->width() == 420; }));
  EXPECT_EQ(side->list()->rows().size(), 2u);
  QTest::mouseClick(side->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(wide->showsDesktopQueue());
  ASSERT_TRUE(waitUntil([&] { return side->parentWidget()->width() == 0; }));
  QTest::mouseClick(wide->upNextButton(), Qt::LeftButton);
  EXPECT_TRUE(wide->showsDesktopQueue());
  ASSERT_TRUE(waitUntil([&] { return side->parentWidget()->width() == 420; }))
      << side->parentWidget()->width();
}

}  // namespace
}  // namespace corvane::app
