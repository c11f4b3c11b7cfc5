// Quitting and starting again: three runs of the program, each in a process of its own, in one
// profile. The second finds the queue, the position in the track, the plug-ins, the window's
// place and size and the settings as the first left them; the third plays the queue it finds
// from the keyboard.
#include <gtest/gtest.h>

#include "app/service_locator.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/gradient_progress_bar.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/mini_player_widget.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/player/player_progress_bar.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/overlays/onboarding_overlay.h"
#include "app/screens/overlays/plugin_bootstrap_overlay.h"
#include "app/screens/widgets/song_tile.h"
#include "app/screens/widgets/window_caption.h"
#include "app/services/desktop_window.h"
#include "app/services/corvane_music_player.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/journeys/journey_support_a.h"

namespace corvane::app {
namespace {

using testing::shownTexts;
using testing::waitUntil;

// Where the user left the window: it fits the offscreen platform's screen.
const QRect kPlace(40, 30, 700, 560);

class RestartJourney : public testing::JourneyFixture {
 protected:
  QString playingTitle() const { return player().currentMedia().title(); }
  QStringList loadedPlugins() const {
    QStringList loaded = ServiceLocator::pluginService().getLoadedPlugins();
    loaded.sort();
    return loaded;
  }

  // The first run: a first start in French, the album played from its second track, paused in
  // its middle, closing the window made to quit in the window settings, the window moved and
  // resized, then closed.
  void firstRun() {
    start();
    passFirstStart("fr", "FR");
    AlbumView* album = openAlbumFromSearch();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->trackList()->shownCount(), 3);
    QTest::mouseClick(album->trackList()->viewport(), Qt::LeftButton, {},
                      album->trackList()->shownRowRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return playingTitle() == "Two" && player().engine().playing(); }));
    auto* mini = waitForShown<MiniPlayerWidget>("miniPlayer");
    ASSERT_TRUE(waitUntil([&] { return mini->card() && mini->card()->titleLabel()->text() == "Two"; }));
    QTest::mouseClick(mini->card()->titleLabel(), Qt::LeftButton);
    auto* full = waitForShown<AudioPlayerView>();
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(waitUntil([&] { return find<PlayerOverlayWrapper>()->fullyShown(); }));
    QTest::mouseClick(full->playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !player().engine().playing(); }));
    GradientProgressBar* bar = full->progressBar()->bar();
    ASSERT_TRUE(waitUntil([&] { return bar->totalLabel() == "1:00"; }));
    const QRect strip = bar->stripRect();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint(strip.left() + strip.width() / 2, strip.center().y()));
    ASSERT_TRUE(waitUntil([&] { return std::abs(positionSeconds() - 30) < 1; }));
    QTest::mouseClick(full->collapseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !find<PlayerOverlayWrapper>()->playerActive(); }));

    // Closing the window is to end the program: the window settings, from the explore screen.
    QTest::mouseClick(branchButton(0), Qt::LeftButton);
    auto* settingsButton = waitForShown<IconButton>("settingsButton");
    ASSERT_NE(settingsButton, nullptr);
    QTest::mouseClick(settingsButton, Qt::LeftButton, {}, settingsButton->rect().center());
    auto* windowRow = waitForShown<QWidget>("settingsRow-WindowSettings");
    ASSERT_NE(windowRow, nullptr);
    QTest::mouseClick(windowRow, Qt::LeftButton, {}, windowRow->rect().center());
    auto* quitOption = waitForShown<QWidget>("closeOption-quit");
    ASSERT_NE(quitOption, nullptr);
    QTest::mouseClick(quitOption, Qt::LeftButton, {}, quitOption->rect().center());
    ASSERT_TRUE(waitUntil([] { return DesktopWindow::closeAction().value() == DesktopCloseAction::quit; }));

    // What the window system does when the user drags the window and its edge.
    window->setGeometry(kPlace);
    ASSERT_TRUE(waitUntil([&] { return window->geometry() == kPlace; }));
    CaptionButton* close = caption()->closeButton();
    quitWith([close] { QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center()); });
  }

  // The second run, in the profile the first left.
  void secondRun() {
    const auto& fr = l10n::lookupAppLocalizations({"fr", {}});
    start();
    // Neither the onboarding nor the bootstrap again: the app at once.
    ASSERT_TRUE(waitUntil([&] { return root().providers() != nullptr && root().isRouterReady(); }));
    EXPECT_EQ(find<OnboardingOverlay>(), nullptr);
    EXPECT_EQ(find<PluginBootstrapOverlay>(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return window->geometry() == kPlace; }))
        << window->geometry().x() << "," << window->geometry().y() << " "
        << window->geometry().width() << "x" << window->geometry().height();
    EXPECT_TRUE(waitUntil([&] { return loadedPlugins() == QStringList{"lyrics", "radio", "words"}; }))
        << loadedPlugins().join(',').toStdString();
    // The settings: French, in France, and the app speaks it.
    const SettingsState& settings = root().providers()->settingsCubit().state();
    EXPECT_EQ(settings.languageCode, "fr");
    EXPECT_TRUE(shownTexts(window.get()).contains(fr.navHome()))
        << shownTexts(window.get()).join(" | ").toStdString();
    EXPECT_EQ(testing::await(db::SettingsDAO(db::DBProvider::db).getSettingStr("countryCode")),
              "FR");
    EXPECT_TRUE(waitUntil(
        [] { return DesktopWindow::closeAction().value() == DesktopCloseAction::quit; }));

    // The queue and its current track, shown by the mini player; play starts that track from its
    // beginning, not from the middle where the first run left it.
    ASSERT_TRUE(waitUntil([&] { return queueTitles() == QStringList{"One", "Two", "Three"}; }))
        << queueTitles().join(',').toStdString();
    EXPECT_EQ(playingTitle(), "Two");
    auto* mini = waitForShown<MiniPlayerWidget>("miniPlayer");
    ASSERT_NE(mini, nullptr);
    ASSERT_TRUE(waitUntil([&] { return mini->card() && mini->card()->titleLabel()->text() == "Two"; }));
    QTest::mouseClick(mini->card()->playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return player().engine().playing() && positionSeconds() > 0; }));
    EXPECT_LT(positionSeconds(), 15);
    EXPECT_EQ(player().currentMedia().id(), trackId("Two"));
  }

  // A third run: the restored queue plays from the keys as from the play button. The media
  // play key, with the full player hidden, starts the restored track from its beginning; in
  // the full player Space pauses it, Space plays it again and Alt+Right moves it on.
  void thirdRun() {
    start();
    ASSERT_TRUE(waitUntil([&] { return root().providers() != nullptr && root().isRouterReady(); }));
    ASSERT_TRUE(waitUntil([&] { return queueTitles() == QStringList{"One", "Two", "Three"}; }))
        << queueTitles().join(',').toStdString();
    auto* mini = waitForShown<MiniPlayerWidget>("miniPlayer");
    ASSERT_NE(mini, nullptr);
    ASSERT_TRUE(waitUntil([&] { return mini->card() && mini->card()->titleLabel()->text() == "Two"; }));
    ASSERT_FALSE(player().engine().playing());
    QTest::keyClick(window.get(), Qt::Key_MediaPlay);
    ASSERT_TRUE(waitUntil([&] { return player().engine().playing() && positionSeconds() > 0; }));
    EXPECT_LT(positionSeconds(), 15);
    EXPECT_EQ(player().currentMedia().id(), trackId("Two"));

    QTest::mouseClick(mini->card()->titleLabel(), Qt::LeftButton);
    auto* full = waitForShown<AudioPlayerView>();
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(waitUntil([&] { return find<PlayerOverlayWrapper>()->fullyShown(); }));
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !player().engine().playing(); }));
    const double paused = positionSeconds();
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return player().engine().playing(); }));
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return positionSeconds() >= paused + 5; }))
        << positionSeconds() << " after " << paused;
  }
};

TEST_F(RestartJourney, TheSecondStartFindsWhatTheFirstLeft) {
  const QByteArray phase = qgetenv("CORVANE_JOURNEY_PHASE");
  if (phase == "first") {
    firstRun();
    return;
  }
  if (phase == "second") {
    secondRun();
    return;
  }
  if (phase == "third") {
    thirdRun();
    return;
  }
  ASSERT_NE(server, nullptr);
  for (const char* run : {"first", "second", "third"}) {
    QString output;
    const int code = testing::runThisTestInChild(
        {QStringLiteral("CORVANE_JOURNEY_PHASE=") + QLatin1String(run),
         QStringLiteral("CORVANE_JOURNEY_HOME=") + home(),
         QStringLiteral("CORVANE_JOURNEY_SERVER=") + QString::fromStdString(base)},
        &output);
    ASSERT_EQ(code, 0) << "the " << run << " run:\n" << output.toStdString();
  }
  // The second run installed nothing again.
  EXPECT_EQ(server->hitsOf("/pkg/radio.cvx"), 1);
}

}  // namespace
}  // namespace corvane::app
