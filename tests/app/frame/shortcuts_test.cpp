#include "app/services/keyboard_shortcuts_service.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "app/core/constants/sentinel_values.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/overlays/shortcut_indicator_overlay.h"
#include "app/services/shortcut_indicator_service.h"
#include "tests/app/frame/frame_test_support.h"

namespace corvane::app {
namespace {

using player::LoopMode;
using testing::await;
using testing::drainEvents;

const l10n::AppLocalizations& english() {
  return l10n::lookupAppLocalizations(l10n::AppLocale{QStringLiteral("en"), {}});
}

TEST(ShortcutIndicatorTest, EachKindShowsItsLabelAndAccent) {
  testing::app();
  ShortcutIndicatorCubit cubit;
  const QColor accent(0xFE, 0x38, 0x5E);
  const struct {
    std::function<void()> show;
    QString label;
    bool accented;
    bool level;
  } cases[] = {
      {[&] { cubit.showVolume(0.333); }, "33%", false, true},
      {[&] { cubit.showVolume(0.005); }, "1%", false, true},
      {[&] { cubit.showVolume(0); }, "0%", false, true},
      {[&] { cubit.showMute(true, 0.4); }, "Muted", false, true},
      {[&] { cubit.showMute(false, 0.4); }, "Unmuted", true, true},
      {[&] { cubit.showShuffle(true); }, "Shuffle on", true, false},
      {[&] { cubit.showShuffle(false); }, "Shuffle off", false, false},
      {[&] { cubit.showLoopMode(LoopMode::all); }, "Loop All", true, false},
      {[&] { cubit.showLoopMode(LoopMode::one); }, "Loop One", true, false},
      {[&] { cubit.showLoopMode(LoopMode::off); }, "Repeat off", false, false},
      {[&] { cubit.showLike(true); }, "Added to favorites", true, false},
      {[&] { cubit.showLike(false); }, "Removed from favorites", false, false},
  };
  for (const auto& c : cases) {
    c.show();
    EXPECT_TRUE(cubit.state().visible);
    const ShortcutIndicatorContent content = shortcutIndicatorContent(cubit.state(), english());
    EXPECT_EQ(content.label, c.label);
    EXPECT_EQ(content.labelColor == accent, c.accented) << c.label.toStdString();
    EXPECT_EQ(content.showsLevel, c.level) << c.label.toStdString();
  }
  cubit.showMute(true, 0.4);
  EXPECT_EQ(cubit.state().volumeLevel, 0.0);
  cubit.showMute(false, 0.4);
  EXPECT_EQ(cubit.state().volumeLevel, 0.4);
  cubit.close();
}

// A player, a full player and a library the shortcuts act on, recording what they were told.
struct FakeTargets {
  bool playing = false;
  bool shown = true;
  bool panelOpen = false;
  bool shuffle = false;
  LoopMode loop = LoopMode::off;
  double volume = 0.5;
  std::optional<bridge::Track> track;
  bool liked = false;
  QStringList calls;

  KeyboardShortcutTargets targets() {
    KeyboardShortcutTargets t;
    auto record = [this](const char* name) { return [this, name] { calls << name; }; };
    t.playing = [this] { return playing; };
    t.play = record("play");
    t.pause = record("pause");
    t.skipToNext = record("next");
    t.skipToPrevious = record("previous");
    t.stop = record("stop");
    t.seekForward = record("forward");
    t.seekBackward = record("backward");
    t.shuffleMode = [this] { return shuffle; };
    t.shuffle = [this](bool on) { shuffle = on; };
    t.loopMode = [this] { return loop; };
    t.setLoopMode = [this](LoopMode m) { loop = m; };
    t.volume = [this] { return volume; };
    t.setVolume = [this](double v) { volume = v; };
    t.currentTrack = [this] { return track; };
    t.playerShown = [this] { return shown; };
    t.collapseUpNextPanel = [this] { return std::exchange(panelOpen, false); };
    t.hidePlayer = [this] { shown = false; };
    t.isTrackLiked = [this](QString) -> QCoro::Task<bool> { co_return liked; };
    t.setTrackLiked = [this](bridge::Track, bool l) -> QCoro::Task<> {
      liked = l;
      calls << (l ? "liked" : "unliked");
      co_return;
    };
    t.rootNavigator = [] { return nullptr; };
    t.openTimer = [](Navigator&) {};
    return t;
  }
};

class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    window.resize(600, 400);
    scope = new l10n::LocalizationScope(&window);
    scope->setLocale(l10n::AppLocale{QStringLiteral("en"), {}});
    field = new QLineEdit;
    handler = std::make_unique<KeyboardShortcutsHandler>(field, fake.targets(), &indicator);
    handler->setParent(&window);
    handler->resize(600, 400);
    button = new QWidget(handler.get());
    button->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Not the text field.
    button->setFocus();
  }
  void TearDown() override {
    handler.reset();
    indicator.close();
  }
  bool press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return handler->handleKeyDown(key, mods);
  }

  QWidget window;
  l10n::LocalizationScope* scope;
  FakeTargets fake;
  ShortcutIndicatorCubit indicator;
  QLineEdit* field;
  QWidget* button;
  std::unique_ptr<KeyboardShortcutsHandler> handler;
};

TEST_F(ShortcutsTest, SpaceTypesIntoATextFieldButTogglesPlaybackElsewhere) {
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Space);
  EXPECT_EQ(field->text(), QStringLiteral(" "));
  EXPECT_TRUE(fake.calls.isEmpty());
  // The media key works while typing and while the player is hidden.
  fake.shown = false;
  QKeyEvent mediaKey(QEvent::KeyPress, Qt::Key_MediaTogglePlayPause, Qt::NoModifier);
  QApplication::sendEvent(field, &mediaKey);
  EXPECT_EQ(fake.calls, QStringList{"play"});

  fake.shown = true;
  fake.playing = true;
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(fake.calls, (QStringList{"play", "pause"}));
}

TEST_F(ShortcutsTest, PlayerKeysNeedTheFullPlayerAndNoControlOrShift) {
  fake.shown = false;
  EXPECT_FALSE(press(Qt::Key_Right));
  fake.shown = true;
  EXPECT_FALSE(press(Qt::Key_S, Qt::ControlModifier));
  EXPECT_FALSE(press(Qt::Key_R, Qt::ShiftModifier));
  EXPECT_FALSE(press(Qt::Key_Up, Qt::AltModifier));
  EXPECT_FALSE(press(Qt::Key_Q));
  EXPECT_TRUE(press(Qt::Key_Right, Qt::AltModifier));
  EXPECT_TRUE(press(Qt::Key_Left, Qt::AltModifier));
  EXPECT_TRUE(press(Qt::Key_Right));
  EXPECT_TRUE(press(Qt::Key_Left));
  EXPECT_EQ(fake.calls, (QStringList{"forward", "backward", "next", "previous"}));
  EXPECT_EQ(fake.shuffle, false);
  EXPECT_EQ(fake.loop, LoopMode::off);
}

TEST_F(ShortcutsTest, RepeatCyclesLoopModesAndShuffleFlips) {
  const LoopMode expected[] = {LoopMode::all, LoopMode::one, LoopMode::off};
  for (LoopMode mode : expected) {
    press(Qt::Key_R);
    EXPECT_EQ(fake.loop, mode);
    EXPECT_EQ(indicator.state().loopMode, mode);
  }
  press(Qt::Key_S);
  EXPECT_TRUE(fake.shuffle);
  EXPECT_EQ(indicator.state().shuffleOn, true);
}

TEST_F(ShortcutsTest, VolumeStepsUntilReleaseAndStopsAtTheTop) {
  fake.volume = 0.98;
  press(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(fake.volume, 1.0);
  EXPECT_EQ(indicator.state().type, ShortcutIndicatorType::volume);
  EXPECT_TRUE(handler->isRepeatingVolume());
  // The same key again while held does not step twice.
  press(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(fake.volume, 1.0);
  // Down while Up is held switches to lowering.
  press(Qt::Key_Down);
  EXPECT_NEAR(fake.volume, 0.95, 1e-9);
  handler->handleKeyUp(Qt::Key_Up);
  EXPECT_TRUE(handler->isRepeatingVolume());
  handler->handleKeyUp(Qt::Key_Down);
  EXPECT_FALSE(handler->isRepeatingVolume());
}

TEST_F(ShortcutsTest, MuteRemembersTheVolumeBeforeIt) {
  fake.volume = 0.6;
  press(Qt::Key_M);
  EXPECT_EQ(fake.volume, 0.0);
  EXPECT_EQ(indicator.state().isMuted, true);
  press(Qt::Key_M);
  EXPECT_EQ(fake.volume, 0.6);
  EXPECT_EQ(indicator.state().isMuted, false);

  // At volume 0 without an earlier mute: full volume.
  handler = std::make_unique<KeyboardShortcutsHandler>(nullptr, fake.targets(), &indicator);
  handler->setParent(&window);
  handler->show();
  fake.volume = 0;
  press(Qt::Key_M);
  EXPECT_EQ(fake.volume, 1.0);
}

TEST_F(ShortcutsTest, EscapeCollapsesTheUpNextPanelFirstThenHidesThePlayer) {
  fake.panelOpen = true;
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_TRUE(fake.shown);
  EXPECT_TRUE(press(Qt::Key_Backspace));
  EXPECT_FALSE(fake.shown);
}

TEST_F(ShortcutsTest, EscapeAndBackspaceGoToAnOpenDialogFirst) {
  fake.panelOpen = true;
  ModalRoute* route = ModalRoute::push(button, new QLineEdit);
  ASSERT_EQ(ModalRoute::topmostOver(handler.get()), route);
  for (int key : {Qt::Key_Backspace, Qt::Key_Escape}) EXPECT_FALSE(press(key));
  EXPECT_TRUE(fake.panelOpen);
  EXPECT_TRUE(fake.shown);

  // Delivered as the window delivers it: the dialog closes, the player stays as it was.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(route->isClosing());
  EXPECT_TRUE(fake.panelOpen);
  EXPECT_TRUE(fake.shown);
  drainEvents();

  // With the focus left behind the dialog, Escape still closes the dialog and nothing else.
  ModalRoute* second = ModalRoute::push(button, new QWidget);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Escape);
  EXPECT_TRUE(second->isClosing());
  EXPECT_TRUE(fake.panelOpen);
  drainEvents();
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_FALSE(fake.panelOpen);
}

TEST_F(ShortcutsTest, LikeFlipsTheStoredFlagAndDoesNothingWithoutATrack) {
  press(Qt::Key_L);
  drainEvents();
  EXPECT_TRUE(fake.calls.isEmpty());
  fake.track = trackNull();
  press(Qt::Key_L);
  drainEvents();
  EXPECT_TRUE(fake.calls.isEmpty());

  fake.track = bridge::Track("id1", "Song", {}, std::nullopt, std::nullopt, trackNull().thumbnail(),
                             std::nullopt, false, std::nullopt);
  press(Qt::Key_L);
  drainEvents();
  EXPECT_EQ(fake.calls, QStringList{"liked"});
  EXPECT_EQ(indicator.state().isLiked, true);
  press(Qt::Key_L);
  drainEvents();
  EXPECT_EQ(fake.calls, (QStringList{"liked", "unliked"}));
  EXPECT_EQ(indicator.state().isLiked, false);
}

TEST_F(ShortcutsTest, TheOverlayDrawsTheCardOnlyAfterAShow) {
  QWidget content;
  ShortcutIndicatorOverlay overlay(new QWidget, indicator, &window);
  EXPECT_FALSE(overlay.card()->isDrawn());
  indicator.showVolume(0.5);
  EXPECT_TRUE(overlay.card()->isDrawn());
  EXPECT_TRUE(overlay.card()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace corvane::app
