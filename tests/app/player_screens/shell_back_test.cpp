// Back requests of the mouse's back button and the keyboard's back key inside the routed app:
// a dialog first, then the pages (above the shell, then the current branch's, even under the
// open full player), then the player, then the first branch.

#include <gtest/gtest.h>

#include <QTest>

#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/routes/global_footer.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/player/up_next_panel.h"
#include "tests/app/player_screens/player_screens_support.h"

namespace corvane::app {
namespace {

using testing::waitUntil;

class ShellBackTest : public testing::PlayerScreensTest {
 protected:
  void SetUp() override {
    PlayerScreensTest::SetUp();
    savedBackOut = GlobalFooter::backOut();
    GlobalFooter::backOut() = [this] { ++backOuts; };
    view = keep(router.build(key));
    new l10n::LocalizationScope(view, {QStringLiteral("en")});
    // Narrow enough for the full player's up-next sheet, wide enough for the rail.
    view->resize(700, 760);
    view->show();
    footer = GlobalFooter::current();
    ASSERT_NE(footer, nullptr);
    footer->attachPlayer(*cubit, *mini, overlay);
  }
  void TearDown() override {
    GlobalFooter::backOut() = savedBackOut;
    PlayerScreensTest::TearDown();
  }
  static RouteMatch named(const char* name) {
    RouteMatch route;
    route.name = QString::fromLatin1(name);
    return route;
  }

  AppRouter router;
  NavigatorKey key;
  QWidget* view = nullptr;
  GlobalFooter* footer = nullptr;
  std::function<void()> savedBackOut;
  int backOuts = 0;
};

TEST_F(ShellBackTest, BackClosesTheDialogThenThePagesThenThePlayer) {
  play({tone("p::1", 60), tone("p::2", 60)});
  router.shell()->goBranch(3);
  router.branchNavigator(3)->push(new QWidget, named("Inner"));
  overlay.showPlayer();
  PlayerOverlayWrapper* wrapper = footer->overlayWrapper();
  ASSERT_TRUE(waitUntil([&] { return wrapper->fullyShown(); }));
  auto* page = view->findChild<AudioPlayerView*>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->stacked());
  page->upNextController().toggle();
  ASSERT_TRUE(waitUntil([&] { return page->upNextController().isExpanded(); }));
  router.rootNavigator()->push(new QWidget, named("Above"));
  ModalRoute::push(view, new QWidget);

  enum class Input { mouseBack, backKey };
  const struct {
    Input input;
    const char* after;
    bool dialogOpen;
    int rootPages;
    bool sheetOpen;
    bool playerShown;
    int branchPages;
    int branch;
    int backOuts;
  } steps[] = {
      {Input::mouseBack, "the dialog closed", false, 2, true, true, 2, 3, 0},
      {Input::backKey, "the page above the shell popped", false, 1, true, true, 2, 3, 0},
      {Input::mouseBack, "the branch's page popped under the player", false, 1, true, true, 1, 3,
       0},
      {Input::backKey, "the up-next sheet collapsed", false, 1, false, true, 1, 3, 0},
      {Input::mouseBack, "the player slid down", false, 1, false, false, 1, 3, 0},
      {Input::backKey, "back on the first branch", false, 1, false, false, 1, 0, 0},
      {Input::mouseBack, "the platform was asked to leave", false, 1, false, false, 1, 0, 1},
  };
  for (const auto& s : steps) {
    // Sent to whatever is on top, as the window system does.
    QWidget* target = QApplication::widgetAt(view->mapToGlobal(view->rect().center()));
    if (!target || target->window() != view->window()) target = view;
    if (s.input == Input::mouseBack) {
      QTest::mouseClick(target, Qt::BackButton, {}, QPoint(1, 1));
    } else {
      QTest::keyClick(target, Qt::Key_Back);
    }
    EXPECT_TRUE(waitUntil([&] {
      return (ModalRoute::topmostOver(view) != nullptr) == s.dialogOpen &&
             page->upNextController().isExpanded() == s.sheetOpen;
    })) << s.after;
    EXPECT_EQ(router.rootNavigator()->count(), s.rootPages) << s.after;
    EXPECT_EQ(overlay.state(), s.playerShown) << s.after;
    EXPECT_EQ(router.branchNavigator(3)->count(), s.branchPages) << s.after;
    EXPECT_EQ(router.shell()->currentIndex(), s.branch) << s.after;
    EXPECT_EQ(backOuts, s.backOuts) << s.after;
  }
}

TEST_F(ShellBackTest, APageAboveThePlayerPopsBeforeThePlayerMoves) {
  play({tone("p::1", 60)});
  overlay.showPlayer();
  ASSERT_TRUE(waitUntil([&] { return footer->overlayWrapper()->fullyShown(); }));
  // The sleep timer opened from the full player goes above it.
  auto* page = view->findChild<AudioPlayerView*>();
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->timerButton(), Qt::LeftButton);
  ASSERT_EQ(router.rootNavigator()->count(), 2);
  QTest::mouseClick(view, Qt::BackButton, {}, QPoint(1, 1));
  EXPECT_EQ(router.rootNavigator()->count(), 1);
  EXPECT_TRUE(overlay.state()) << "the player is still open";
  QTest::mouseClick(view, Qt::BackButton, {}, QPoint(1, 1));
  EXPECT_FALSE(overlay.state());
}

}  // namespace
}  // namespace corvane::app
