// The full player's own controls as a user meets them: the loop and shuffle buttons set the real
// player's modes and show them, the timer and options buttons open their page and sheet, the
// link button refuses what is not a web address, and the offline mark follows the downloads.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/blocs/downloader/downloader_cubit.h"
#include "app/core/constants/sentinel_values.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/provided_page.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/player/queue_manager.h"
#include "tests/app/player_screens/player_screens_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::waitUntil;

// Each test builds its own player with makeView, and the ones that need downloads call
// startDownloads first, because the view takes the store as a plain pointer. Popped sheets,
// snackbars and the player's modes change over the event loop, so the tests poll with waitUntil
// before they go on.
class PlayerControlsTest : public testing::PlayerScreensTest {
 protected:
  AudioPlayerView* makeView(DownloaderCubit* downloads = nullptr, QSize size = {1100, 760}) {
    // Inside a navigator, as the app's root navigator holds the player.
    navigator = keep(new Navigator);
    // The scope fixes the language to English, which the tests rely on when they compare menu
    // entries, tooltips and snackbar messages as literal text.
    new l10n::LocalizationScope(navigator, {QStringLiteral("en")});
    auto* view = new AudioPlayerView(*cubit, *mini, overlay, {}, downloads, navigator);
    RouteMatch shell;
    shell.name = QStringLiteral("shell");
    // The view becomes the first route, so a page opened from it brings the navigator's count to
    // 2, as the timer test expects.
    navigator->push(view, shell);
    navigator->resize(size);
    navigator->show();
    return view;
  }
  static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
  // Gives an empty string when no snackbar is up, so a comparison with the expected message fails
  // instead of dereferencing null.
  QString snackbar() const {
    Snackbar* shown = messenger->currentSnackbar();
    return shown ? shown->message() : QString();
  }
  // Polls until a track options sheet is on top of the given widget. The result of waitUntil is
  // dropped, so a timeout shows only as a null return, which callers must assert against before
  // using the sheet.
  TrackOptionsBottomSheet* openSheet(QWidget* over) {
    TrackOptionsBottomSheet* found = nullptr;
    waitUntil([&] {
      auto* route = ModalRoute::topmostOver(over);
      // A route that is still closing is passed over. Without this, opening a second sheet right
      // after popping the first could return the outgoing one with its old track. Other kinds of
      // content give null through the cast, and the polling goes on.
      found = route && !route->isClosing() ? qobject_cast<TrackOptionsBottomSheet*>(route->content())
                                           : nullptr;
      return found != nullptr;
    });
    return found;
  }
  // The app's downloads over the test's library, with a started plug-in service.
  DownloaderCubit& startDownloads() {
    app::testing::startNativeLibrary();
    pluginService = std::make_shared<plugins::PluginService>();
    await(pluginService->initialize());
    // One folder serves the file resolver and all three download folders.
    const QString folder = QString::fromStdString(dir.path().string());
    db::TrackDAO tracks(db);
    downloads = std::make_unique<DownloaderCubit>(
        [] { return false; },
        db::DownloadRepository(db::DownloadDAO(db, tracks, db::PlaylistDAO(db, tracks),
                                               db::DownloadFileResolver(folder, folder))),
        nullptr, pluginService, db::SettingsDAO(db), DownloaderFolders{folder, folder, folder});
    return *downloads;
  }
  // The order matters. The widgets go first, since a view may hold a pointer to the downloads;
  // then the downloads are closed and destroyed. The plug-in service is released last, after the
  // base fixture has torn down. Tests that never called startDownloads have null downloads, hence
  // the check.
  void TearDown() override {
    widgets.clear();
    if (downloads) downloads->close();
    downloads.reset();
    PlayerScreensTest::TearDown();
    pluginService.reset();
  }
  Navigator* navigator = nullptr;
  std::shared_ptr<plugins::PluginService> pluginService;
  std::unique_ptr<DownloaderCubit> downloads;
};

TEST_F(PlayerControlsTest, LoopAndShuffleSetThePlayersModesAndShowThem) {
  play({tone("p::1", 60), tone("p::2", 60)});
  AudioPlayerView* view = makeView();
  IconButton* loop = view->loopButton();
  EXPECT_EQ(loop->glyph(), Glyph::loop);
  EXPECT_EQ(loop->color(), AppColors::text);

  // The rows run in order, each starting from the mode the last one left. "Loop All" comes twice
  // to show that choosing the current mode again keeps it rather than switching it off. Loop All
  // and Off share a glyph, so only the colour tells them apart.
  const struct {
    const char* entry;
    player::LoopMode mode;
    Glyph glyph;
    QColor color;
  } choices[] = {
      {"Loop One", player::LoopMode::one, Glyph::loopOne, AppColors::secondAccent},
      {"Loop All", player::LoopMode::all, Glyph::loop, AppColors::secondAccent},
      {"Loop All", player::LoopMode::all, Glyph::loop, AppColors::secondAccent},
      {"Off", player::LoopMode::off, Glyph::loop, AppColors::text},
  };
  for (const auto& c : choices) {
    click(loop);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = view->loopMenu()) && menu->isVisible(); }));
    QStringList entries;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      entries << action->text();
      if (action->text() == c.entry) chosen = action;
    }
    EXPECT_EQ(entries, (QStringList{"Off", "Loop One", "Loop All"}));
    ASSERT_NE(chosen, nullptr) << c.entry;
    // The click lands on the entry's own rectangle in the open menu, so the choice goes through
    // the menu's mouse handling and not through a direct trigger of the action.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    ASSERT_TRUE(waitUntil([&] { return music->loopMode().value() == c.mode; })) << c.entry;
    EXPECT_EQ(loop->glyph(), c.glyph) << c.entry;
    EXPECT_EQ(loop->color(), c.color) << c.entry;
    // The next round looks up loopMenu again, so the old menu has to be gone before then.
    EXPECT_TRUE(waitUntil([&] { return !view->loopMenu(); })) << "the menu closes";
  }
  // A mode set elsewhere (the keyboard, the system's controls) shows here too.
  music->setLoopMode(player::LoopMode::one);
  // The table ended on Off with the plain loop glyph, so this glyph can only come from the call on
  // the player.
  ASSERT_TRUE(waitUntil([&] { return loop->glyph() == Glyph::loopOne; }));

  IconButton* shuffle = view->shuffleButton();
  EXPECT_EQ(shuffle->color(), AppColors::text);
  // Ends with shuffle on, so that turning it off through the player below has a visible effect on
  // the button.
  for (const bool on : {true, false, true}) {
    click(shuffle);
    ASSERT_TRUE(waitUntil([&] { return music->shuffleMode().value() == on; })) << on;
    EXPECT_EQ(shuffle->color(), on ? AppColors::secondAccent : AppColors::text) << on;
  }
  await(music->shuffle(false));
  ASSERT_TRUE(waitUntil([&] { return shuffle->color() == AppColors::text; }));
}

TEST_F(PlayerControlsTest, TheTimerOpensAboveThePlayerAndOptionsOpenOnThePlayingTrack) {
  AudioPlayerView* view = makeView();
  // Nothing queued yet: the sheet of the null track.
  click(view->optionsButton());
  TrackOptionsBottomSheet* sheet = openSheet(view);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(isTrackNull(sheet->track()));
  ModalRoute::topmostOver(view)->pop();

  play({tone("p::1", 60), tone("p::2", 60)});
  await(music->skipToNext());
  // The options act on the playing track, so the view must have caught up with the skip before the
  // button is clicked.
  ASSERT_TRUE(waitUntil([&] { return view->titleLabel()->text() == "Song p::2"; }));
  click(view->optionsButton());
  ASSERT_NE(sheet = openSheet(view), nullptr);
  EXPECT_EQ(sheet->track().id(), "p::2");
  EXPECT_TRUE(sheet->labels().contains("Play Next")) << sheet->labels().join(", ").toStdString();
  ModalRoute::topmostOver(view)->pop();

  click(view->timerButton());
  ASSERT_EQ(navigator->count(), 2);
  EXPECT_EQ(navigator->routes().last().name, "SleepTimer");
  EXPECT_NE(qobject_cast<ProvidedPage*>(navigator->top()), nullptr);
}

TEST_F(PlayerControlsTest, TheLinkButtonOpensOnlyAWebAddress) {
  AudioPlayerView* view = makeView();
  // The only tracks played here are downloaded tones, with no address or another scheme.
  const bridge::Track local = tone("p::1", 60);
  const bridge::Track t = tone("p::2", 60);
  // A copy of the second tone that differs in its address, which has a scheme other than the
  // web's.
  const bridge::Track file(t.id(), t.title(), t.artists(), t.album(), t.durationMs(),
                           t.thumbnail(), QStringLiteral("file:///etc/passwd"), false,
                           std::nullopt);
  play({local, file});
  for (const QString id : {"p::1", "p::2"}) {
    ASSERT_TRUE(waitUntil([&] { return music->currentMedia().id() == id; }));
    // Both rounds expect the same message, so the first round's snackbar must be cleared or it
    // would satisfy the second check by itself.
    messenger->removeCurrentSnackbar();
    click(view->linkButton());
    EXPECT_EQ(snackbar(), "Could not open link") << id.toStdString();
    if (id == "p::1") await(music->skipToNext());
  }
}

TEST_F(PlayerControlsTest, TheOfflineMarkFollowsTheDownloadsOfThePlayingTrack) {
  DownloaderCubit& store = startDownloads();
  const bridge::Track first = tone("p::1", 60);
  play({first, tone("p::2", 60)});
  AudioPlayerView* view = makeView(&store);
  ASSERT_TRUE(waitUntil([&] { return view->offlineMark()->isVisible(); }));
  EXPECT_EQ(view->offlineMark()->toolTip(), "Available Offline");

  // Removed while it plays: the mark goes at once.
  await(store.removeDownload(first));
  ASSERT_TRUE(waitUntil([&] { return !view->offlineMark()->isVisible(); }));

  // The second track's download was not touched, so the mark returning here shows that the removal
  // affected the first track alone.
  await(music->skipToNext());
  ASSERT_TRUE(waitUntil([&] { return view->titleLabel()->text() == "Song p::2"; }));
  ASSERT_TRUE(waitUntil([&] { return view->offlineMark()->isVisible(); }));
}

}  // namespace
}  // namespace corvane::app
