#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>

#include "app/screens/player/fullscreen_lyrics_view.h"
#include "app/screens/player/fullscreen_synced_lyrics.h"
#include "app/screens/player/gradient_progress_bar.h"
#include "app/screens/player/player_progress_bar.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/player/up_next_panel.h"
#include "tests/app/lyrics_screens/lyrics_screens_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::waitUntil;
using Place = SyncedLyricLine::Place;

const QString kSynced = QStringLiteral(
    "[00:01.00]one\n[00:03.00]two\n[00:05.00] \n[00:07.00]four\n[00:40.00]five");

class LyricsViewTest : public testing::LyricsScreensTest {
 protected:
  FullscreenLyricsView* openView(QSize size = QSize(1100, 760)) {
    Navigator& n = navigator(size);
    FullscreenLyricsView::Services services{cubit.get(), lyrics.get(), mini.get(), plugins.get(),
                                            db};
    auto* view = new FullscreenLyricsView(services, &n);
    RouteMatch route;
    route.name = QStringLiteral("FullscreenLyrics");
    n.push(view, route);
    EXPECT_TRUE(waitUntil([&] { return view->isVisible(); }));
    return view;
  }
  // Picks an entry of the page's settings sheet as the user does.
  void choose(FullscreenLyricsView* view, const QString& entry) {
    view->moreButton()->click();
    ModalRoute* route = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (route = ModalRoute::topmostOver(view)) != nullptr; }));
    QWidget* found = nullptr;
    for (auto* w : route->content()->findChildren<QWidget*>())
      if (w->accessibleName() == entry) found = w;
    ASSERT_NE(found, nullptr) << entry.toStdString();
    ASSERT_TRUE(found->isEnabled()) << entry.toStdString();
    QTest::mouseClick(found, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(view) == nullptr; }));
  }
  void press(FullscreenLyricsView* view, const char* name, int times = 1) {
    for (int i = 0; i < times; ++i)
      QTest::mouseClick(view->timingButton(QString::fromLatin1(name)), Qt::LeftButton);
  }
  bool settledAtAnchor(FullscreenSyncedLyrics* list, int index) {
    const bool settled = waitUntil([&] {
      return !list->scrolling() && std::abs(list->lineTopFraction(index) - 0.35) < 0.02;
    });
    if (!settled) ADD_FAILURE() << "line " << index << " rests at " << list->lineTopFraction(index);
    return settled;
  }
};

TEST_F(LyricsViewTest, SyncedLinesFollowThePositionAndATapSeeks) {
  storeLyrics("p::1", kSynced, "one two four five");
  play({tone("p::1", 60)});
  pauseAt(0.2);
  FullscreenLyricsView* view = openView();
  FullscreenSyncedLyrics* list = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (list = view->syncedLyrics()) != nullptr; }));

  // Before the first line nothing is current and the list rests at the first line.
  EXPECT_EQ(list->currentIndex(), -1);
  EXPECT_EQ(list->line(0)->place(), Place::after);
  EXPECT_TRUE(settledAtAnchor(list, 0));
  EXPECT_EQ(list->line(2), nullptr);  // a blank line is a gap

  struct Case {
    double seconds;
    int index;
  };
  for (const Case c : {Case{2.0, 0}, Case{3.5, 1}, Case{5.5, 2}, Case{8.0, 3}}) {
    pauseAt(c.seconds);
    ASSERT_TRUE(waitUntil([&] { return list->currentIndex() == c.index; })) << c.seconds;
    if (auto* line = list->line(c.index)) EXPECT_EQ(line->place(), Place::current);
    EXPECT_EQ(list->line(0)->place(), c.index > 0 ? Place::before : Place::current);
    EXPECT_EQ(list->line(4)->place(), Place::after);
    EXPECT_TRUE(settledAtAnchor(list, c.index)) << c.seconds;
  }

  // A tap on a line seeks there.
  QTest::mouseClick(list->line(4), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return std::abs(positionSeconds() - 40) < 0.3; }));
  ASSERT_TRUE(waitUntil([&] { return list->currentIndex() == 4; }));

  // Scrolling by hand stops the following; the highlight still moves; the button brings it back.
  QWheelEvent wheel(QPointF(200, 200), list->mapToGlobal(QPointF(200, 200)), QPoint(),
                    QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list->scrollArea()->viewport(), &wheel);
  EXPECT_FALSE(list->following());
  ASSERT_TRUE(list->followButton()->isVisible());
  pauseAt(8.0);
  ASSERT_TRUE(waitUntil([&] { return list->currentIndex() == 3; }));
  EXPECT_EQ(list->line(3)->place(), Place::current);
  EXPECT_GT(std::abs(list->lineTopFraction(3) - 0.35), 0.05);
  list->followButton()->click();
  EXPECT_TRUE(list->following());
  EXPECT_TRUE(settledAtAnchor(list, 3));
  EXPECT_FALSE(list->followButton()->isVisible());

  // The wide layout's queue slides in beside the lyrics and shows the playing queue.
  QTest::mouseClick(view->upNextButton(), Qt::LeftButton);
  EXPECT_TRUE(view->sidePanelOpen());
  ASSERT_TRUE(waitUntil([&] { return view->upNextSidePanel()->isVisible() &&
                                   view->upNextSidePanel()->x() >= 0; }));
  // Back closes the panel before it closes the page.
  view->back();
  EXPECT_FALSE(view->sidePanelOpen());
  EXPECT_EQ(nav->count(), 2);
}

TEST_F(LyricsViewTest, TimingMovesTheLinesAtOnceAndIsStoredWithTheLyrics) {
  storeLyrics("p::1", kSynced, "one two four five");
  storeLyrics("p::2", kSynced, "one two four five", 250);
  play({tone("p::1", 60), tone("p::2", 60)});
  pauseAt(2.6);
  FullscreenLyricsView* view = openView();
  FullscreenSyncedLyrics* list = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (list = view->syncedLyrics()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return list->currentIndex() == 0; }));

  choose(view, "Adjust Sync (Delay/Offset)");
  ASSERT_TRUE(view->timing());
  EXPECT_TRUE(view->timingPanel()->isVisible());
  press(view, "lyricsTimingEarlier", 3);
  press(view, "lyricsTimingLater");
  EXPECT_EQ(view->offsetLabel()->text(), "+0.10 s");
  EXPECT_EQ(view->syncedLyrics()->offset(), std::chrono::milliseconds(100));
  press(view, "lyricsTimingOffset");
  press(view, "lyricsTimingLater");
  EXPECT_EQ(view->offsetLabel()->text(), "-0.05 s");
  press(view, "lyricsTimingOffset");
  // Half a second earlier: at 2.6 s the line of 3 s is current at once.
  press(view, "lyricsTimingEarlier", 10);
  EXPECT_EQ(view->offsetLabel()->text(), "+0.50 s");
  EXPECT_EQ(view->syncedLyrics(), list);  // the same list, with the new offset
  EXPECT_EQ(list->currentIndex(), 1) << "at " << positionSeconds() << " s";
  // And a tap seeks to the line's start less the offset.
  QTest::mouseClick(list->line(3), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return std::abs(positionSeconds() - 6.5) < 0.3; }));

  press(view, "lyricsTimingSave");
  ASSERT_TRUE(waitUntil([&] { return !view->timing() && !view->saving(); }));
  EXPECT_EQ(await(db::LyricsDAO(db).getLyrics("p::1"))->offset(), 500);
  EXPECT_EQ(view->offset(), std::chrono::milliseconds(500));

  // Another track ends timing and takes that track's own offset.
  choose(view, "Adjust Sync (Delay/Offset)");
  press(view, "lyricsTimingLater", 2);
  await(music->skipToNext());
  ASSERT_TRUE(waitUntil([&] { return !view->timing() && view->offsetLabel()->text() == "+0.25 s"; }));
  EXPECT_FALSE(view->timingPanel()->isVisible());
}

TEST_F(LyricsViewTest, WhatThePageShowsForEachKindOfLyricsAndInFullScreen) {
  storeLyrics("p::plain", {}, "first verse\nsecond verse");
  storeLyrics("p::blank", {}, "   ");
  play({tone("p::plain", 60), tone("p::blank", 60), tone("p::none", 60)});
  FullscreenLyricsView* view = openView(QSize(700, 700));
  ASSERT_TRUE(waitUntil([&] { return view->plainText() != nullptr; }));
  EXPECT_TRUE(view->plainText()->text().contains("second verse"));
  EXPECT_EQ(view->titleLabel()->toolTip(), "Song p::plain");

  // Only blank plain text counts as none; without a lyrics plug-in the message names it.
  for (const char* message :
       {"No Lyrics Found",
        "No lyrics provider configured. Go to Settings → Plugins to install one."}) {
    await(music->skipToNext());
    ASSERT_TRUE(waitUntil([&] { return view->message() == QString::fromUtf8(message); })) << message;
    EXPECT_NE(view->messageSearchButton(), nullptr);
    // Every line the message wraps to shows.
    auto* text = view->findChild<QLabel*>(QStringLiteral("lyricsMessageText"));
    ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << message;
  }

  // The narrow layout's queue is a sheet over the lyrics; Escape collapses it first.
  EXPECT_FALSE(view->upNextSheet()->isVisible());
  QTest::mouseClick(view->upNextButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->upNextSheet()->isExpanded(); }));
  EXPECT_TRUE(view->upNextSheet()->isVisible());
  QTest::keyClick(view, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !view->upNextSheet()->isExpanded(); }));
  EXPECT_EQ(nav->count(), 2);

  // Full screen leaves only the lyrics; Escape leaves it first, then closes the page.
  QTest::mouseClick(view->fullscreenButton(), Qt::LeftButton);
  EXPECT_TRUE(view->fullscreen());
  EXPECT_FALSE(view->titleBar()->isVisible());
  EXPECT_FALSE(view->transport()->isVisible());
  EXPECT_TRUE(view->exitFullscreenButton()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return view->messageSearchButton() == nullptr; }));
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->fullscreen());
  EXPECT_TRUE(view->titleBar()->isVisible());
  EXPECT_EQ(nav->count(), 2);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return nav->count() == 1; }));
}

// The times of the words inside word-timed lines are not shown: the lines read as their words.
TEST_F(LyricsViewTest, WordTimedLinesShowTheirWordsOnly) {
  storeLyrics("p::1", "[00:01.00]<00:01.00>First <00:02.25>words\n[00:03.00]<00:03.00>Second");
  play({tone("p::1", 60)});
  FullscreenLyricsView* view = openView();
  FullscreenSyncedLyrics* list = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (list = view->syncedLyrics()) != nullptr; }));
  QStringList shown;
  for (int i : {0, 1}) {
    ASSERT_NE(list->line(i), nullptr);
    shown << list->line(i)->accessibleName();
  }
  EXPECT_EQ(shown, (QStringList{"First words", "Second"}));
}

// The transport bar takes the page's width up to 880 px, in the middle: its seek strip, as
// painted, is as long as the bar's room allows and as far from either edge.
TEST_F(LyricsViewTest, TheTransportBarIsAtMost880PixelsWideAndCentred) {
  play({tone("p::1", 60)});
  FullscreenLyricsView* view = openView(QSize(1280, 760));
  auto* seek = view->transport()->findChild<PlayerProgressBar*>();
  ASSERT_NE(seek, nullptr);
  GradientProgressBar* strip = seek->bar();
  ASSERT_TRUE(waitUntil([&] { return strip->totalLabel() == "1:00"; }));
  struct Case {
    int width;
    int longerThan;
    int atMost;
  };
  for (const Case& c : {Case{1280, 760, 880}, Case{700, 580, 700}}) {
    SCOPED_TRACE(c.width);
    host->resize(c.width, 760);
    ASSERT_TRUE(waitUntil([&] { return view->width() == c.width; }));
    QCoreApplication::processEvents();
    const int y = strip->mapTo(view, strip->stripRect().center()).y();
    // The strip against the page a few pixels above it.
    const QImage picture = view->grab().toImage();
    QRect track;
    for (int x = 0; x < picture.width(); ++x) {
      const int drawn = picture.pixelColor(x, y).lightness();
      const int page = picture.pixelColor(x, y - 6).lightness();
      if (std::abs(drawn - page) > 12) track |= QRect(x, y, 1, 1);
    }
    ASSERT_FALSE(track.isEmpty());
    EXPECT_GT(track.width(), c.longerThan);
    EXPECT_LE(track.width(), c.atMost);
    EXPECT_NEAR(track.left(), c.width - 1 - track.right(), 3) << "centred";
  }
}

}  // namespace
}  // namespace corvane::app
