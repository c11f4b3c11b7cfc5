#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <functional>
#include <set>

#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/routes/global_footer.h"
#include "app/routes/navigation_bars.h"
#include "app/screens/player/ambient_artwork_texture.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/mini_player_widget.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/window_frame.h"
#include "app/services/keyboard_shortcuts_service.h"
#include "tests/app/player_screens/player_screens_support.h"
#include "tests/app_support/button_checks.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using testing::waitUntil;

using FooterTest = testing::PlayerScreensTest;

TEST_F(FooterTest, TheShellHoldsTheMiniPlayerUnderItsBodyAndTheFullPlayerOverIt) {
  auto* body = new QWidget;
  auto* footer = keep(new GlobalFooter(body));
  footer->attachPlayer(*cubit, *mini, overlay);
  footer->resize(1000, 700);
  footer->show();
  ASSERT_NE(footer->miniPlayer(), nullptr);
  // The keyboard's player keys act on this footer's overlay.
  ASSERT_TRUE(KeyboardShortcutsHandler::playerOverlayAccessor());
  EXPECT_EQ(KeyboardShortcutsHandler::playerOverlayAccessor()(), footer->overlayCubit());

  play({tone("p::1", 60)});
  ASSERT_TRUE(waitUntil([&] { return footer->miniPlayer()->card() != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return footer->miniPlayer()->height() == MiniPlayerCard::cardHeight; }));
  EXPECT_GE(footer->miniPlayer()->mapTo(footer, QPoint(0, 0)).y(),
            body->mapTo(footer, QPoint(0, body->height())).y())
      << "below the body";

  QTest::mouseClick(footer->miniPlayer()->card()->titleLabel(), Qt::LeftButton);
  PlayerOverlayWrapper* wrapper = footer->overlayWrapper();
  // The full player asks the window frame for the immersive caption once it has fully slid up.
  auto* caption = dynamic_cast<ImmersiveCaption*>(wrapper->playerPage());
  ASSERT_NE(caption, nullptr);
  ASSERT_TRUE(wrapper->sliding());
  EXPECT_FALSE(caption->immersive()) << "not while the player opens";
  ASSERT_TRUE(waitUntil([&] { return wrapper->fullyShown(); }));
  EXPECT_TRUE(caption->immersive());
  footer->overlayCubit()->hidePlayer();
  EXPECT_FALSE(caption->immersive()) << "given up as soon as the player goes down";
  ASSERT_TRUE(waitUntil([&] { return !wrapper->playerActive(); }));
}

// The shell as the router builds it for the app, with its rail and bar.
class ShellTest : public testing::PlayerScreensTest {
 protected:
  void SetUp() override {
    PlayerScreensTest::SetUp();
    view = keep(router.build(key));
    new l10n::LocalizationScope(view, {QStringLiteral("en")});
    view->resize(1000, 700);
    view->show();
    footer = GlobalFooter::current();
    ASSERT_NE(footer, nullptr);
    footer->attachPlayer(*cubit, *mini, overlay);
    rail = view->findChild<VerticalNavBar*>();
    bar = view->findChild<HorizontalNavBar*>();
    ASSERT_NE(rail, nullptr);
    ASSERT_NE(bar, nullptr);
  }
  void resizeTo(int width) {
    view->resize(width, 700);
    QCoreApplication::processEvents();
  }

  AppRouter router;
  NavigatorKey key;
  QWidget* view = nullptr;
  GlobalFooter* footer = nullptr;
  VerticalNavBar* rail = nullptr;
  HorizontalNavBar* bar = nullptr;
};

TEST_F(ShellTest, NarrowWindowsShowTheBarUnderTheMiniPlayerAndWideOnesTheRail) {
  EXPECT_EQ(footer->bottomBar(), bar);
  for (const auto& [width, narrow] : {std::pair{599, true}, {600, false}, {1200, false}}) {
    resizeTo(width);
    EXPECT_EQ(bar->isVisible(), narrow) << width;
    EXPECT_EQ(rail->isVisible(), !narrow) << width;
  }
  resizeTo(599);
  play({tone("p::1", 60)});
  ASSERT_TRUE(waitUntil([&] { return footer->miniPlayer()->height() == MiniPlayerCard::cardHeight; }));
  // The footer lays itself out again in a posted event after the card's height changed.
  const auto miniPlayerBottom = [&] {
    return footer->miniPlayer()->mapTo(view, QPoint(0, MiniPlayerCard::cardHeight)).y();
  };
  EXPECT_TRUE(waitUntil([&] { return miniPlayerBottom() <= bar->mapTo(view, QPoint(0, 0)).y(); }))
      << "the mini player sits above the bar: " << miniPlayerBottom() << " vs "
      << bar->mapTo(view, QPoint(0, 0)).y();
  EXPECT_GE(bar->mapTo(view, QPoint(0, bar->height())).y(), view->height() - 1)
      << "the bar is the bottom of the window";
}

TEST_F(ShellTest, TheRailShowsIconsGroupedInTheMiddleAndTheKeyboardChoosesABranch) {
  resizeTo(1000);
  EXPECT_GE(rail->width(), 70);
  // Grouped in the vertical middle: as much room above the first as below the last.
  const int above = rail->destination(0)->mapTo(rail, QPoint(0, 0)).y();
  const int below =
      rail->height() - rail->destination(4)->mapTo(rail, QPoint(0, rail->destination(4)->height())).y();
  EXPECT_NEAR(above, below, 2);
  EXPECT_GT(above, 100);
  std::set<Glyph> glyphs;
  for (int i = 0; i < AppRouter::branchCount; ++i) {
    NavDestination* destination = rail->destination(i);
    glyphs.insert(destination->glyph());
    EXPECT_FALSE(destination->label().isEmpty()) << "named for the tooltip and screen readers";
    EXPECT_EQ(destination->toolTip(), destination->label());
  }
  EXPECT_EQ(glyphs.size(), AppRouter::branchCount) << "an icon of its own for each branch";
  EXPECT_EQ(rail->selectedIndex(), 0);

  // Tab goes from one destination to the next; Space and Enter go to its branch.
  rail->destination(0)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rail->destination(1));
  QTest::keyClick(rail->destination(1), Qt::Key_Space);
  EXPECT_EQ(router.shell()->currentIndex(), 1);
  EXPECT_EQ(rail->selectedIndex(), 1);
  EXPECT_EQ(bar->selectedIndex(), 1) << "both follow the shell";
  QTest::keyClick(rail->destination(3), Qt::Key_Return);
  EXPECT_EQ(router.shell()->currentIndex(), 3);
  EXPECT_EQ(rail->selectedIndex(), 3);
  QTest::mouseClick(rail->destination(2), Qt::LeftButton);
  EXPECT_EQ(router.shell()->currentIndex(), 2);
}

TEST_F(ShellTest, TheBarWidensTheChosenTabIntoAPillAndTurnsCompactWhenShort) {
  resizeTo(560);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_FALSE(bar->compact()) << "the English labels fit beside the five tabs";
  EXPECT_TRUE(bar->tab(0)->showsLabel());
  EXPECT_GT(bar->tab(0)->width(), bar->tab(1)->width());
  for (int i = 0; i < AppRouter::branchCount; ++i) EXPECT_TRUE(bar->tab(i)->toolTip().isEmpty());

  QTest::keyClick(bar->tab(4), Qt::Key_Enter);
  EXPECT_EQ(router.shell()->currentIndex(), 4);
  EXPECT_TRUE(bar->animating());
  ASSERT_TRUE(waitUntil([&] { return !bar->animating(); }));
  EXPECT_TRUE(bar->tab(4)->showsLabel());
  EXPECT_FALSE(bar->tab(0)->showsLabel());
  EXPECT_GT(bar->tab(4)->width(), bar->tab(0)->width());
  EXPECT_EQ(bar->tab(0)->width(), bar->tab(1)->width());
  // Spread over the whole width: the same space before the first, between and after the last.
  const int before = bar->tab(0)->x() - HorizontalNavBar::horizontalMargin;
  const int between = bar->tab(1)->x() - bar->tab(0)->geometry().right() - 1;
  EXPECT_NEAR(before, between, 2);

  resizeTo(400);
  EXPECT_TRUE(bar->compact());
  for (int i = 0; i < AppRouter::branchCount; ++i) {
    EXPECT_EQ(bar->tab(i)->toolTip(), bar->tab(i)->label()) << i;
  }
  EXPECT_LE(bar->tab(4)->geometry().right(), bar->width() - HorizontalNavBar::horizontalMargin);
  EXPECT_EQ(bar->tab(4)->shownLabel(), bar->tab(4)->label()) << "a short label is not cut";
  bar->tab(4)->setLabel(QString(40, u'W'));
  EXPECT_TRUE(bar->tab(4)->shownLabel().endsWith(u'\u2026')) << "a long one is";
  // A label too long for the rule turns a wide bar compact.
  QFont font = HorizontalNavBar::labelFont();
  EXPECT_FALSE(HorizontalNavBar::isCompact(560, {"Home", "Library"}, font));
  EXPECT_TRUE(HorizontalNavBar::isCompact(560, {"Home", QString(40, u'W')}, font));
  EXPECT_TRUE(HorizontalNavBar::isCompact(419, {"A"}, font));
}

// The shell in the active window, with the mini player's card shown for a playing track.
class ShellFocusTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    view->activateWindow();
    QApplication::setActiveWindow(view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    play({tone("p::1", 60)});
    ASSERT_TRUE(waitUntil([&] {
      return footer->miniPlayer()->card() &&
             footer->miniPlayer()->height() == MiniPlayerCard::cardHeight;
    }));
    card = footer->miniPlayer()->card();
  }
  // A press and release of the pointer somewhere that acts on nothing.
  void usePointer() {
    QWidget nowhere;
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&nowhere, &event);
    }
  }
  void clearFocus() {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  }
  bool ringed(QWidget* target) { return testing::ringPainted(view, target); }

  MiniPlayerCard* card = nullptr;
};

TEST_F(ShellFocusTest, TheMiniPlayerIsRingedOnlyWhenTheKeyboardBroughtTheFocus) {
  // The stop Tab reaches just before the card.
  QWidget* before = card->previousInFocusChain();
  while (before && !(before->isVisible() && before->isEnabled() &&
                     (before->focusPolicy() & Qt::TabFocus))) {
    before = before->previousInFocusChain();
  }
  ASSERT_NE(before, nullptr);
  struct Case {
    const char* how;
    std::function<void()> reach;
    bool ringed;
  };
  const Case cases[] = {
      {"set by the program", [&] { card->setFocus(Qt::OtherFocusReason); }, false},
      {"set with Tab's reason after the pointer was used",
       [&] {
         usePointer();
         card->setFocus(Qt::TabFocusReason);
       },
       false},
      {"handed on by Qt when the focused stop before it is hidden",
       [&] {
         card->setFocus(Qt::OtherFocusReason);
         QTest::keyClick(card, Qt::Key_Backtab);
         ASSERT_TRUE(before->hasFocus());
         before->hide();
       },
       false},
      {"Tab from the stop before it",
       [&] {
         before->setFocus(Qt::OtherFocusReason);
         QTest::keyClick(before, Qt::Key_Tab);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    clearFocus();
    usePointer();
    c.reach();
    ASSERT_TRUE(card->hasFocus());
    EXPECT_EQ(ringed(card), c.ringed);
    before->show();
  }
}

TEST_F(ShellFocusTest, ClosingADialogOrASheetGivesTheFocusBackAsItWas) {
  NavDestination* home = rail->destination(0);
  NavDestination* opener = rail->destination(1);
  const auto dialog = [&] {
    return pushCorvaneDialog(view, QStringLiteral("Rename"), QStringLiteral("A new name?"), {},
                             QList<CorvaneDialogAction>{{QStringLiteral("OK"), {}}});
  };
  const auto sheet = [&] {
    auto* content = new QWidget;
    content->setMinimumSize(400, 200);
    return pushSheet(view, content, 0.5);
  };
  struct Case {
    const char* what;
    std::function<void()> focus;  // where the focus is before the route opens
    std::function<ModalRoute*()> open;
    std::function<void(ModalRoute*)> close;
    QWidget* focusAfter;
    bool ringedAfter;
  };
  const Case cases[] = {
      {"a dialog closed by Escape, opened from a stop Tab reached",
       [&] {
         home->setFocus(Qt::OtherFocusReason);
         QTest::keyClick(home, Qt::Key_Tab);
       },
       dialog,
       [](ModalRoute*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
       opener, true},
      {"a sheet closed by a tap outside, opened from a stop the program focused",
       [&] { opener->setFocus(Qt::OtherFocusReason); }, sheet,
       [](ModalRoute* route) { QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5)); },
       opener, false},
      {"a dialog closed by its button, opened with nothing focused", [&] { clearFocus(); },
       dialog,
       [](ModalRoute* route) {
         auto* ok = route->findChild<CorvaneDialogButton*>();
         QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
       },
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearFocus();
    usePointer();
    c.focus();
    QPointer<ModalRoute> route = c.open();
    ASSERT_TRUE(route);
    ASSERT_TRUE(waitUntil([&] { return route->hasFocus(); }));
    c.close(route);
    ASSERT_TRUE(waitUntil([&] { return route.isNull(); }));
    EXPECT_EQ(QApplication::focusWidget(), c.focusAfter);
    if (c.focusAfter) EXPECT_EQ(ringed(c.focusAfter), c.ringedAfter);
    EXPECT_FALSE(ringed(home)) << "the ring does not wander to the rail's first stop";
  }
}

TEST(AmbientArtworkTextureTest, BlursEachArtworkOnceAndShowsNothingWithoutOne) {
  player::testing::app();
  corvane::testing::TempDir dir;
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  const QString path = QString::fromStdString((dir.path() / "wide.png").string());
  ASSERT_TRUE(wide.save(path));

  AmbientArtworkTexture empty(QString{});
  EXPECT_TRUE(empty.texture().isNull());

  const int before = AmbientArtworkTexture::texturesMade();
  AmbientArtworkTexture first(path);
  ASSERT_TRUE(waitUntil([&] { return !first.texture().isNull(); }));
  EXPECT_EQ(first.texture().size(), QSize(256, 256)) << "a wide artwork is squeezed square";
  const QColor middle = first.texture().pixelColor(128, 128);
  EXPECT_GT(middle.red(), 200);
  AmbientArtworkTexture second(path);
  ASSERT_TRUE(waitUntil([&] { return !second.texture().isNull(); }));
  EXPECT_EQ(AmbientArtworkTexture::texturesMade(), before + 1);
}

}  // namespace
}  // namespace corvane::app
