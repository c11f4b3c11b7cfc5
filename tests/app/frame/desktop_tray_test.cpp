#include "app/services/desktop_tray.h"

#include <gtest/gtest.h>

#include "tests/app/frame/frame_test_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::drainEvents;
using testing::FrameFixture;

TEST(DesktopTrayDescribeTest, TitleAndArtistAreTrimmedJoinedAndCut) {
  const QString seventy(70, u'a');
  const struct {
    std::optional<TrayMediaItem> item;
    std::optional<QString> text;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {TrayMediaItem{" Song ", " Band "}, QStringLiteral("Song \u2014 Band")},
      {TrayMediaItem{"Song", "   "}, QStringLiteral("Song")},
      {TrayMediaItem{seventy, ""}, QString(59, u'a') + QChar(0x2026)},
      {TrayMediaItem{QString(60, u'b'), ""}, QString(60, u'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopTray::describe(c.item), c.text);
}

class DesktopTrayTest : public FrameFixture {
 protected:
  QStringList labels() const {
    QStringList out;
    for (const auto& i : tray.menu) out << (i.separator ? QStringLiteral("-") : i.label);
    return out;
  }
};

TEST_F(DesktopTrayTest, NothingPlayingDisablesThePlaybackItems) {
  attach();
  EXPECT_EQ(labels(), (QStringList{"Nothing playing", "-", "Play", "Next", "Previous", "-",
                                   "Hide Corvane", "-", "Quit Corvane"}));
  for (const char* key : {"now_playing", "play_pause", "next", "previous"}) {
    EXPECT_TRUE(tray.item(key)->disabled) << key;
  }
  EXPECT_FALSE(tray.item("toggle_window")->disabled);
  EXPECT_EQ(tray.toolTip, QStringLiteral("Corvane"));
  // Without a player the menu is the same and its commands do nothing.
  DesktopTray::resetForTesting();
  DesktopTray::backendFactory() = [this] {
    return std::unique_ptr<TrayBackend>(new testing::FakeTrayBackend(tray));
  };
  await(DesktopTray::start());
  EXPECT_TRUE(DesktopTray::isRunning());
  EXPECT_EQ(tray.item("now_playing")->label, QStringLiteral("Nothing playing"));
  DesktopTray::onMenuItem("play_pause");
  DesktopTray::onMenuItem("next");
  EXPECT_TRUE(player.calls.isEmpty());
}

TEST_F(DesktopTrayTest, TheMenuFollowsTheTrackAndPlayingFlagAndControlsThePlayer) {
  attach();
  player.changeItem(TrayMediaItem{"Song", "Band"});
  drainEvents();
  EXPECT_EQ(tray.item("now_playing")->label, QStringLiteral("Song \u2014 Band"));
  EXPECT_FALSE(tray.item("play_pause")->disabled);
  EXPECT_EQ(tray.toolTip, QStringLiteral("Corvane\nSong \u2014 Band"));

  tray.listener->onTrayMenuItemClick(tray.item("play_pause")->id);
  player.changePlaying(true);
  drainEvents();
  EXPECT_EQ(tray.item("play_pause")->label, QStringLiteral("Pause"));
  tray.listener->onTrayMenuItemClick(tray.item("play_pause")->id);
  tray.listener->onTrayMenuItemClick(tray.item("next")->id);
  tray.listener->onTrayMenuItemClick(tray.item("previous")->id);
  tray.listener->onTrayMenuItemClick(tray.item("now_playing")->id);
  tray.listener->onTrayMenuItemClick(-5);
  EXPECT_EQ(player.calls, (QStringList{"play", "pause", "next", "previous"}));
}

TEST_F(DesktopTrayTest, UnchangedStateDoesNotRebuildButANewLanguageDoesAtTheNextRefresh) {
  attach();
  player.changeItem(TrayMediaItem{"Song", ""});
  drainEvents();
  const int built = tray.menusSet;
  // A state update with the same playing flag, and a refresh with nothing new.
  player.changePlaying(false);
  await(DesktopTray::refresh());
  EXPECT_EQ(tray.menusSet, built);

  DesktopWindow::setLabelsLocale(l10n::AppLocale{QStringLiteral("de"), {}});
  EXPECT_EQ(tray.menusSet, built);
  await(DesktopTray::refresh());
  EXPECT_EQ(tray.menusSet, built + 1);
  EXPECT_EQ(tray.item("quit")->label, DesktopWindow::labels().trayQuit());
  EXPECT_NE(tray.item("quit")->label, QStringLiteral("Quit Corvane"));
}

TEST_F(DesktopTrayTest, IconClicksShowTheWindowOrOpenTheMenu) {
  attach();
  window->hide();
  tray.listener->onTrayIconRightMouseDown();
  EXPECT_EQ(tray.popUps, 1);
  tray.listener->onTrayIconMouseDown();
  drainEvents();
  EXPECT_TRUE(DesktopWindow::isShown());
}

TEST_F(DesktopTrayTest, StopCancelsTheSubscriptionsAndStartBeginsAfresh) {
  attach();
  await(DesktopTray::stop());
  EXPECT_EQ(player.cancelled, 2);
  EXPECT_EQ(tray.destroyed, 1);
  EXPECT_FALSE(DesktopTray::isRunning());
  const int built = tray.menusSet;
  await(DesktopTray::refresh());
  EXPECT_EQ(tray.menusSet, built);
  await(DesktopTray::start());
  EXPECT_EQ(tray.menusSet, built + 1);
}

TEST_F(DesktopTrayTest, ALongTooltipIsCut) {
  attach();
  player.changeItem(TrayMediaItem{QString(40, u't'), QString(40, u'a')});
  drainEvents();
  // The description is already cut to 60, so the tooltip stays whole.
  EXPECT_EQ(tray.toolTip.size(), 8 + 60);
  EXPECT_TRUE(tray.toolTip.endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace corvane::app
