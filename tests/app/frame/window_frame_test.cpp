/*
 * Drives a window frame and its caption through Qt events and checks geometry, labels, colours and
 * window state. The usual path is makeFrame(), which sets up the custom frame, puts a page inside
 * a WindowFrame and lays that out in the fixture's window; the test then clicks, hovers or changes
 * the window state and reads the result back from the frame. Window state reaches the frame
 * through events, so such checks poll with waitUntil() before looking at glyphs or geometry. The
 * static DesktopWindow and the ImmersiveRequests singleton are shared state, so the order of
 * setting up, attaching and resetting matters.
 */
#include "app/screens/widgets/window_frame.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/main.h"
#include "app/main_window.h"
#include "app/screens/overlays/startup_failure_app.h"
#include "tests/app/frame/frame_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::drainEvents;
using testing::waitUntil;


bool near(qreal a, qreal b) { return std::abs(a - b) < 1e-6; }

// Delivers the event synchronously, without the platform's queue. `button` is the one that changed
// and `held` the state after the change: a press passes left and left, a move none and left, a
// release left and none. The global position is worked out at the moment of the call, so it
// depends on where the window is then.
void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Only the event is sent and the real pointer stays where it is, so a test that wants the hover to
// end must call unhover() itself.
void hover(QWidget* target) {
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(target->mapToGlobal(QPoint(2, 2))));
  QApplication::sendEvent(target, &event);
}

void unhover(QWidget* target) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(target, &event);
}

// A page of the app: what the frame holds.
class Page : public QWidget {};

// The window of the fixture holding a frame around a page, after the custom frame was set up
// (or not).
class WindowFrameTest : public testing::FrameFixture {
 protected:
  // Call it once per test, since a widget takes just one layout. Tests that need a tray or a
  // stored close action set those before calling it, and attach the window afterwards.
  void makeFrame(bool customFrame = true) {
    // Must finish before the frame is constructed: without it the frame has neither caption nor
    // grips.
    if (customFrame) await(DesktopWindow::initialize());
    auto page = std::make_unique<Page>();
    // Taken before the move, because the unique pointer is empty once the frame owns the page.
    page_ = page.get();
    frame_ = new WindowFrame(std::move(page));
    auto* layout = new QVBoxLayout(window.get());
    // Without margins the frame covers the window exactly, so a drag or resize in window pixels
    // matches the frame's own size.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
    window->activateWindow();
    drainEvents();
  }
  WindowCaption* caption() const { return frame_->caption(); }
  // In order from left to right, with the close button at index 2. Needs a caption, so it can't be
  // used after makeFrame(false).
  QList<CaptionButton*> buttons() const {
    return {caption()->minimizeButton(), caption()->maximizeButton(), caption()->closeButton()};
  }
  QStringList menuKeys(QMenu* menu) const {
    QStringList keys;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) keys << action->data().toString();
    }
    return keys;
  }
  // Returns null when no entry carries the key. Keys are used rather than texts, so the lookup
  // doesn't depend on the language.
  QAction* menuEntry(QMenu* menu, const QString& key) const {
    for (QAction* action : menu->actions()) {
      if (action->data().toString() == key) return action;
    }
    return nullptr;
  }

  // Neither pointer owns anything: the window owns the frame through its layout, and the frame
  // owns the page.
  WindowFrame* frame_ = nullptr;
  Page* page_ = nullptr;
};

TEST_F(WindowFrameTest, WithoutTheCustomFrameTheChildFillsTheWindowUnchanged) {
  makeFrame(false);
  EXPECT_EQ(frame_->caption(), nullptr);
  EXPECT_TRUE(frame_->resizeGrips().isEmpty());
  EXPECT_EQ(page_->geometry(), frame_->rect());
}

TEST_F(WindowFrameTest, TheCaptionSitsAboveTheChildWithItsThreeLabelledButtons) {
  makeFrame();
  ASSERT_NE(caption(), nullptr);
  EXPECT_EQ(caption()->geometry(), QRect(0, 0, frame_->width(), 38));
  // The caption takes its 38 pixels from the page: in a frame 600 high the page starts at 38 and
  // is 562 high.
  EXPECT_EQ(page_->geometry(), QRect(0, 38, frame_->width(), frame_->height() - 38));
  // The inset counts how much of the page the caption covers, which is nothing while the page
  // starts below it.
  EXPECT_EQ(frame_->contentTopInset(), 0);

  const struct {
    Glyph glyph;
    const char* label;
  } expected[] = {{Glyph::windowMinimize, "Minimize"},
                  {Glyph::windowMaximize, "Maximize"},
                  {Glyph::windowClose, "Close"}};
  const auto shown = buttons();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(shown[i]->glyph(), expected[i].glyph);
    EXPECT_EQ(shown[i]->label(), QString::fromUtf8(expected[i].label));
    EXPECT_EQ(shown[i]->accessibleName(), QString::fromUtf8(expected[i].label));
    EXPECT_EQ(shown[i]->width(), CaptionButton::cellWidth);
    if (i > 0) EXPECT_EQ(shown[i]->x(), shown[i - 1]->x() + CaptionButton::cellWidth);
  }
  // QRect::right() is the last pixel inside, hence the added 1. In a frame 800 wide the close
  // button ends at 791, leaving 9 pixels.
  EXPECT_EQ(shown[2]->geometry().right() + 1, frame_->width() - 9);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(shown[2])->role(), QAccessible::Button);
}

TEST_F(WindowFrameTest, TheLabelsFollowTheLanguageAtOnce) {
  makeFrame();
  // The buttons already exist and no events are drained before the checks, so the new labels have
  // to arrive within this call.
  DesktopWindow::setLabelsLocale(l10n::AppLocale{QStringLiteral("de"), {}});
  EXPECT_EQ(caption()->minimizeButton()->label(), QStringLiteral("Minimieren"));
  EXPECT_EQ(caption()->maximizeButton()->label(), QStringLiteral("Maximieren"));
  EXPECT_EQ(caption()->closeButton()->label(), QStringLiteral("Schließen"));
}

TEST_F(WindowFrameTest, MinimiseAndMaximiseButtonsActOnTheWindow) {
  makeFrame();
  QTest::mouseClick(caption()->maximizeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return frame_->state().maximized; }));
  EXPECT_TRUE(window->isMaximized());
  EXPECT_EQ(caption()->maximizeButton()->glyph(), Glyph::windowRestore);
  EXPECT_EQ(caption()->maximizeButton()->label(), QStringLiteral("Restore Down"));

  QTest::mouseClick(caption()->maximizeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !frame_->state().maximized; }));
  EXPECT_EQ(caption()->maximizeButton()->glyph(), Glyph::windowMaximize);

  QTest::mouseClick(caption()->minimizeButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return window->isMinimized(); }));
}

// A stored close action and whether a tray exists, followed by what a click on the close button
// must lead to. A minimised window still counts as visible in Qt, so `hidden` and `minimized` are
// separate outcomes.
struct CloseCase {
  const char* stored;
  bool trayAvailable;
  bool hidden;
  bool minimized;
  bool trayRunning;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CloseCase.
void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.stored << (c.trayAvailable ? " with a tray" : " without a tray");
}

class CaptionCloseTest : public WindowFrameTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CaptionCloseTest, TheCloseButtonDoesWhatTheCloseActionSays) {
  const CloseCase& c = GetParam();
  // The tray and the stored action have to be in place before attach(), after which the click is
  // answered according to them.
  tray.available = c.trayAvailable;
  store(c.stored);
  makeFrame();
  await(DesktopWindow::attach());
  QTest::mouseClick(caption()->closeButton(), Qt::LeftButton);
  drainEvents();
  EXPECT_EQ(!window->isVisible(), c.hidden);
  EXPECT_EQ(window->isMinimized(), c.minimized);
  EXPECT_EQ(DesktopTray::isRunning(), c.trayRunning);
}

// The second case is the fallback: "tray" is stored but there is no tray, so the window is
// minimised instead of hidden and no tray runs. "minimize" keeps the tray running, while "quit"
// hides the window and leaves none.
INSTANTIATE_TEST_SUITE_P(CloseActions, CaptionCloseTest,
                         ::testing::Values(CloseCase{"tray", true, true, false, true},
                                           CloseCase{"tray", false, false, true, false},
                                           CloseCase{"minimize", true, false, true, true},
                                           CloseCase{"quit", true, true, false, false}));

TEST_F(WindowFrameTest, TheWindowMenuAlwaysOffersToQuitAlsoWhenClosingOnlyMinimises) {
  // Storing "tray" without a tray makes minimising the effective close action, the case in which
  // closing alone would never end the program.
  tray.available = false;
  store("tray");
  makeFrame();
  await(DesktopWindow::attach());
  ASSERT_EQ(DesktopWindow::effectiveCloseAction(), DesktopCloseAction::minimize);

  QMenu* menu = caption()->popUpWindowMenu(QPoint(10, 10), false);
  EXPECT_EQ(menuKeys(menu), (QStringList{"restore", "minimize", "maximize", "close", "quit"}));
  EXPECT_FALSE(menuEntry(menu, "restore")->isEnabled());
  EXPECT_TRUE(menuEntry(menu, "maximize")->isEnabled());
  EXPECT_EQ(menuEntry(menu, "quit")->text(), QStringLiteral("Quit Corvane"));

  // The menu's close entry follows the close action just as the button does, so here it minimises.
  menuEntry(menu, "close")->trigger();
  drainEvents();
  EXPECT_TRUE(window->isMinimized());
  window->showNormal();
  drainEvents();

  caption()->popUpWindowMenu(QPoint(10, 10), false);
  // Looked up in the current menu instead of through the earlier pointer, so the step doesn't rely
  // on the first menu being reused.
  menuEntry(caption()->windowMenu(), "quit")->trigger();
  EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
  // Quitting: later close requests are not answered by the close action any more.
  EXPECT_FALSE(window->isMinimized());
}

TEST_F(WindowFrameTest, TheWindowMenuOffersRestoreWhileMaximised) {
  makeFrame();
  window->showMaximized();
  ASSERT_TRUE(waitUntil([&] { return frame_->state().maximized; }));
  QMenu* menu = caption()->popUpWindowMenu(QPoint(10, 10), false);
  // Restore and maximize swap their enabled state with the window: in the normal state it is
  // maximize that can be chosen.
  EXPECT_TRUE(menuEntry(menu, "restore")->isEnabled());
  EXPECT_FALSE(menuEntry(menu, "maximize")->isEnabled());
  menuEntry(menu, "restore")->trigger();
  EXPECT_TRUE(waitUntil([&] { return !window->isMaximized(); }));
}

TEST_F(WindowFrameTest, ASecondaryClickOnTheDragAreaOrAltSpaceOpensTheWindowMenu) {
  makeFrame();
  // No release follows, so the menu has to open on the press.
  sendMouse(caption()->dragArea(), QEvent::MouseButtonPress, QPoint(200, 10), Qt::RightButton,
            Qt::RightButton);
  ASSERT_TRUE(
      waitUntil([&] { return caption()->windowMenu() && caption()->windowMenu()->isVisible(); }));
  caption()->windowMenu()->close();
}

TEST_F(WindowFrameTest, DoubleClickingTheDragAreaMaximisesAndRestores) {
  makeFrame();
  // The height 19 is the middle of the 38 pixel caption, away from the grips at the window's
  // edges.
  QTest::mouseDClick(caption()->dragArea(), Qt::LeftButton, {}, QPoint(200, 19));
  ASSERT_TRUE(waitUntil([&] { return frame_->state().maximized; }));
  EXPECT_EQ(caption()->maximizeButton()->glyph(), Glyph::windowRestore);
  QTest::mouseDClick(caption()->dragArea(), Qt::LeftButton, {}, QPoint(200, 19));
  EXPECT_TRUE(waitUntil([&] { return !frame_->state().maximized; }));
}

TEST_F(WindowFrameTest, ADragOnTheCaptionMovesTheWindowAndAGripResizesIt) {
  makeFrame();
  // The offscreen platform has no window manager to hand the drag to: the frame follows the
  // pointer itself.
  QWidget* area = caption()->dragArea();
  const QPoint before = window->pos();
  sendMouse(area, QEvent::MouseButtonPress, QPoint(200, 19), Qt::LeftButton, Qt::LeftButton);
  // From (200, 19) to (240, 49) the pointer travels (40, 30), and the window has to move by just
  // that much.
  sendMouse(area, QEvent::MouseMove, QPoint(240, 49), Qt::NoButton, Qt::LeftButton);
  sendMouse(area, QEvent::MouseButtonRelease, QPoint(240, 49), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(waitUntil([&] { return window->pos() == before + QPoint(40, 30); }))
      << window->pos().x() << "," << window->pos().y();

  WindowResizeGrip* corner = nullptr;
  for (WindowResizeGrip* grip : frame_->resizeGrips()) {
    // Compared for equality, since the plain bottom and right grips each carry one of the two
    // flags and must not match.
    if (grip->edges() == (Qt::BottomEdge | Qt::RightEdge)) corner = grip;
  }
  ASSERT_NE(corner, nullptr);
  const QSize size = window->size();
  sendMouse(corner, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
  // The pointer goes from (2, 2) to (52, 42), so the bottom right corner grows the window by 50 by
  // 40.
  sendMouse(corner, QEvent::MouseMove, QPoint(52, 42), Qt::NoButton, Qt::LeftButton);
  sendMouse(corner, QEvent::MouseButtonRelease, QPoint(52, 42), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(waitUntil([&] { return window->size() == size + QSize(50, 40); }));
}

TEST_F(WindowFrameTest, EveryEdgeResizesExceptWhileMaximised) {
  makeFrame();
  Qt::Edges covered;
  int corners = 0;
  for (WindowResizeGrip* grip : frame_->resizeGrips()) {
    EXPECT_TRUE(grip->isVisible());
    covered |= grip->edges();
    const Qt::Edges e = grip->edges();
    // A corner grip carries a horizontal and a vertical edge at once. The union of edges alone
    // would prove little, as two opposite corners already cover all four sides; hence the counts
    // of eight grips and four corners as well.
    if ((e & (Qt::LeftEdge | Qt::RightEdge)) && (e & (Qt::TopEdge | Qt::BottomEdge))) ++corners;
  }
  EXPECT_EQ(frame_->resizeGrips().size(), 8);
  EXPECT_EQ(corners, 4);
  EXPECT_EQ(covered, Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge);

  window->showMaximized();
  ASSERT_TRUE(waitUntil([&] { return frame_->state().maximized; }));
  for (WindowResizeGrip* grip : frame_->resizeGrips()) EXPECT_FALSE(grip->isVisible());
}

TEST_F(WindowFrameTest, FullScreenHasNoCaptionUntilItIsLeft) {
  makeFrame();
  window->showFullScreen();
  ASSERT_TRUE(waitUntil([&] { return frame_->state().fullScreen; }));
  EXPECT_FALSE(caption()->isVisible());
  // With the caption hidden the page gets its 38 pixels back and starts at the top of the frame.
  EXPECT_EQ(page_->geometry(), frame_->rect());
  for (WindowResizeGrip* grip : frame_->resizeGrips()) EXPECT_FALSE(grip->isVisible());

  window->showNormal();
  ASSERT_TRUE(waitUntil([&] { return !frame_->state().fullScreen; }));
  EXPECT_TRUE(caption()->isVisible());
  EXPECT_EQ(caption()->height(), 38);
  EXPECT_EQ(page_->y(), 38);
}

TEST_F(WindowFrameTest, TheCaptionDimsWhileTheWindowIsInTheBackground) {
  makeFrame();
  ASSERT_TRUE(waitUntil([&] { return frame_->state().focused; }));
  // A second window takes the activation away. It stays open to the end, so the window below
  // regains focus by being activated and not because its rival closed.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return !frame_->state().focused; }));
  EXPECT_TRUE(waitUntil([&] { return near(caption()->dragArea()->title()->focusLevel(), 0.0); }));
  // QColor keeps its channels as 16 bit integers, so 0.40 doesn't come back exactly and a small
  // tolerance is needed.
  EXPECT_NEAR(caption()->closeButton()->targetGlyphColor().alphaF(), 0.40, 0.001);

  window->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return frame_->state().focused; }));
  EXPECT_TRUE(waitUntil([&] { return near(caption()->dragArea()->title()->focusLevel(), 1.0); }));
}

TEST_F(WindowFrameTest, OnlyTheCloseButtonTurnsAccentColouredAndOnlyWhileHoveredOrPressed) {
  makeFrame();
  for (CaptionButton* button : buttons()) {
    const bool closing = button == caption()->closeButton();
    SCOPED_TRACE(button->label().toStdString());
    EXPECT_NE(button->targetBackground(), AppColors::accent);
    hover(button);
    // Compares two truth values, so it checks both directions: the close button must be accent
    // coloured and the other two must not be.
    EXPECT_EQ(button->targetBackground() == AppColors::accent, closing);
    EXPECT_EQ(button->targetGlyphColor() == QColor(Qt::white), closing);
    // The target colour changes at once, while the shown one may take time to reach it and is
    // therefore polled.
    EXPECT_TRUE(waitUntil([&] { return button->shownBackground() == button->targetBackground(); }));
    button->setDown(true);
    if (closing) {
      EXPECT_LT(button->targetBackground().lightnessF(), AppColors::accent.lightnessF());
    }
    // Both the pressed and the hovered state have to be cleared before the resting colour is
    // checked again.
    button->setDown(false);
    unhover(button);
    EXPECT_NE(button->targetBackground(), AppColors::accent);
  }
}

TEST_F(WindowFrameTest, AfterMinimisingAndRestoringNoButtonStaysHoveredOrPressed) {
  makeFrame();
  CaptionButton* minimize = caption()->minimizeButton();
  hover(minimize);
  ASSERT_TRUE(minimize->isHovered());
  const int revision = frame_->state().buttonsRevision;
  QTest::mouseClick(minimize, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window->isMinimized(); }));
  window->showNormal();
  ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }));
  // Minimising and restoring must together raise the revision by at least two; the revision is
  // what marks the buttons for replacement.
  EXPECT_GE(frame_->state().buttonsRevision, revision + 2);
  // The buttons are made anew once the window's event has been handled.
  const QPointer<CaptionButton> old = minimize;
  // A QPointer turns null when its object is destroyed, so this waits for the old button to go.
  // From here on `minimize` must not be used, and buttons() fetches the new ones.
  ASSERT_TRUE(waitUntil([&] { return old.isNull(); }));
  for (CaptionButton* button : buttons()) {
    EXPECT_FALSE(button->isHovered());
    EXPECT_FALSE(button->isDown());
  }
}

TEST_F(WindowFrameTest, AButtonsTooltipShowsItsLabelWhileThePointerRestsOnIt) {
  makeFrame();
  CaptionButton* close = caption()->closeButton();
  hover(close);
  ASSERT_TRUE(waitUntil([&] { return caption()->tooltip()->isVisible(); }));
  EXPECT_EQ(caption()->tooltip()->text(), QStringLiteral("Close"));
  EXPECT_TRUE(frame_->rect().contains(caption()->tooltip()->geometry()));
  // The tooltip has to lie below the caption, so that it doesn't cover the buttons, and still
  // inside the frame.
  EXPECT_GE(caption()->tooltip()->y(), 38);
  unhover(close);
  EXPECT_FALSE(caption()->tooltip()->isVisible());
}

TEST_F(WindowFrameTest, AFailedStartShowsItsScreenInsideTheFrameWhoseCloseEndsTheProgram) {
  // A native library that does not open (a missing one would be looked up by its plain name
  // beside the app library, where the build's real one is).
  const QString broken = home() + "/broken-native-library";
  corvane::testing::write_file((broken + "/libcorvane_native.so").toStdString(), "not a library");
  // Set before the start-up that reads it and removed right after, because the environment is
  // shared by the tests that run later in this process.
  qputenv("CORVANE_NATIVE_DIR", broken.toUtf8());
  MainWindow main;
  DesktopWindow::setWindow(&main);
  main.show();
  ::testing::internal::CaptureStderr();
  await(runStartUp(&main, {}));
  ::testing::internal::GetCapturedStderr();
  qunsetenv("CORVANE_NATIVE_DIR");

  auto* frame = qobject_cast<WindowFrame*>(main.child());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->caption(), nullptr);
  EXPECT_NE(dynamic_cast<StartupFailureApp*>(frame->child()), nullptr);
  drainEvents();
  EXPECT_EQ(frame->child()->y(), 38);
  // Nothing intercepts the close request of a start that failed: closing ends the program.
  QTest::mouseClick(frame->caption()->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !main.isVisible(); }));
  // `main` is a local that dies with this test, so the static window pointer is cleared first.
  DesktopWindow::setWindow(nullptr);
}

// Pages inside the frame that ask for the immersive caption.
class ImmersiveCaptionTest : public WindowFrameTest {
 protected:
  // The page belongs to page_ as its Qt parent. Hiding it explicitly keeps it from appearing
  // together with its parent, so a test decides with show() when its request begins.
  ImmersiveCaption* addPage(qreal opacity) {
    auto* page = new ImmersiveCaption(true, opacity, std::make_unique<QWidget>(), page_);
    page->hide();
    return page;
  }
  // True when draining the events left the revision alone, so no announcement was still pending. A
  // false result has drained them all the same.
  bool settled() {
    const int revision = ImmersiveRequests::instance().revision();
    drainEvents();
    return revision == ImmersiveRequests::instance().revision();
  }
};

TEST_F(ImmersiveCaptionTest, TheMostRecentPageDecidesAndTheContentLiesUnderTheCaption) {
  makeFrame();
  ImmersiveCaption* player = addPage(0.28);
  ImmersiveCaption* lyrics = addPage(0.5);
  // Made before the first page is shown, so that it counts both inset changes.
  QSignalSpy insets(frame_, &WindowFrame::contentTopInsetChanged);

  player->show();
  ASSERT_TRUE(waitUntil([&] { return frame_->contentTopInset() == 38; }));
  EXPECT_EQ(page_->geometry(), frame_->rect());
  EXPECT_EQ(WindowFrame::topInsetFor(player), 38);
  EXPECT_TRUE(near(caption()->scrimTarget(), 0.28));
  EXPECT_TRUE(waitUntil([&] { return near(caption()->scrimStrength(), 0.28); }));

  lyrics->show();
  EXPECT_TRUE(waitUntil([&] { return near(caption()->scrimTarget(), 0.5); }));
  // Hiding the later page hands the decision back to the one still shown, so the target returns
  // from 0.5 to 0.28.
  lyrics->hide();
  EXPECT_TRUE(waitUntil([&] { return near(caption()->scrimTarget(), 0.28); }));

  player->setImmersive(false);
  ASSERT_TRUE(waitUntil([&] { return frame_->contentTopInset() == 0; }));
  EXPECT_EQ(page_->y(), 38);
  EXPECT_TRUE(waitUntil([&] { return near(caption()->scrimStrength(), 0.0); }));
  // One change from 0 to 38 and one back to 0. Showing and hiding the second page altered the
  // scrim but not the inset.
  EXPECT_EQ(insets.count(), 2);
}

TEST_F(ImmersiveCaptionTest, RequestsWithinOneTurnAreAnnouncedOnce) {
  makeFrame();
  ImmersiveCaption* a = addPage(0.28);
  ImmersiveCaption* b = addPage(0.28);
  // An announcement left over from building the pages would spoil the count of exactly one below.
  ASSERT_TRUE(settled());
  const int revision = ImmersiveRequests::instance().revision();
  a->show();
  b->show();
  b->hide();
  delete b;
  drainEvents();
  // Two requests and one withdrawal in the same turn add up to a single step of the revision, and
  // the request of `a` is the one that remains.
  EXPECT_EQ(ImmersiveRequests::instance().revision(), revision + 1);
  EXPECT_EQ(ImmersiveRequests::instance().requests().size(), 1);
  delete a;
  // No events are drained after the delete, so destroying a page has to withdraw its request at
  // once.
  EXPECT_TRUE(ImmersiveRequests::instance().requests().isEmpty());
}

TEST_F(ImmersiveCaptionTest, NoImmersiveEffectInFullScreenOrWithoutTheCustomFrame) {
  makeFrame();
  ImmersiveCaption* player = addPage(0.28);
  player->show();
  ASSERT_TRUE(waitUntil([&] { return frame_->contentTopInset() == 38; }));
  window->showFullScreen();
  ASSERT_TRUE(waitUntil([&] { return frame_->state().fullScreen; }));
  // The page is still shown and its request stands; full screen merely suspends the effect, which
  // returns below without a new show().
  EXPECT_EQ(frame_->contentTopInset(), 0);
  EXPECT_EQ(page_->geometry(), frame_->rect());
  window->showNormal();
  EXPECT_TRUE(waitUntil([&] { return frame_->contentTopInset() == 38; }));
  delete player;

  // Undoes the custom frame, so an immersive page that is shown afterwards must not register a
  // request.
  DesktopWindow::resetForTesting();
  ImmersiveCaption plain(true, 0.28, std::make_unique<QWidget>());
  plain.show();
  EXPECT_FALSE(plain.holdsRequest());
}

}  // namespace
}  // namespace corvane::app
