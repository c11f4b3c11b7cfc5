// Pictures of the lyrics, lyrics search and equaliser pages at a narrow and a wide size, saved
// under $CORVANE_SCREENSHOT_DIR for a look at them; skipped when it is not set.

#include <QDir>
#include <QLineEdit>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"

#include "app/core/settings/settings_cubit.h"
#include "app/screens/screen/player_views/equalizer_view.h"
#include "app/screens/screen/player_views/fullscreen_lyrics_view.h"
#include "app/screens/screen/player_views/fullscreen_synced_lyrics.h"
#include "app/screens/screen/player_views/lyrics_search.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/lyrics_screens/lyrics_screens_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::waitUntil;

// The size parameter sets the window the pages are laid out in and also goes into each picture's
// file name, so the runs for the two sizes do not overwrite each other.
class LyricsGalleryTest : public testing::LyricsScreensTest,
                          public ::testing::WithParamInterface<QSize> {
 protected:
  void SetUp() override {
    LyricsScreensTest::SetUp();
    // Pictures of the end states: every animation jumps to its end.
    Motion::instance().setEnabled(false);
  }
  // Motion is one instance shared by the whole process, so it is switched on again here; otherwise
  // tests that run later would see no animations.
  void TearDown() override {
    Motion::instance().setEnabled(true);
    LyricsScreensTest::TearDown();
  }
  // Pending events are drained first, so that layout and repaints queued by the last step are in
  // the picture. At 600 by 800 the name "equalizer" gives equalizer_600x800.png.
  void shoot(const QString& name) {
    db::testing::drainEvents();
    const QSize size = GetParam();
    host->grab().save(QDir(folder).filePath(
        QStringLiteral("%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
  }
  // Read when the fixture object is built; an unset variable gives an empty string, which the test
  // takes as the sign to skip.
  QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
};

TEST_P(LyricsGalleryTest, Pages) {
  if (folder.isEmpty()) GTEST_SKIP() << "CORVANE_SCREENSHOT_DIR is not set";
  installLyricsPlugin("words");
  // The line at 4.00 s has no text, which puts a gap between the two verses in the pictures.
  storeLyrics("p::1",
              "[00:00.50]Walking down the empty road tonight\n[00:02.00]Every light is "
              "turning into gold\n[00:04.00]\n[00:05.00]Hold on, hold on\n[00:07.00]The city "
              "hums a song we used to know\n[00:09.00]And I keep running, running home",
              "Walking down the empty road tonight");
  play({tone("p::1", 60, "Road Tonight"), tone("p::2", 60, "Second Song"),
        tone("p::3", 60, "Third Song")});
  // 2.5 s lies between the lines of 2.00 s and 4.00 s, so "Every light is turning into gold" is
  // the current one. Pausing keeps it current however long the following steps take.
  pauseAt(2.5);
  AppTheme().apply(host.get());
  Navigator& n = navigator(GetParam());
  FullscreenLyricsView::Services services{cubit.get(), lyrics.get(), mini.get(), plugins.get(),
                                          db};
  auto* view = new FullscreenLyricsView(services, &n);
  n.push(view, RouteMatch{});
  // The synced list is null until the lyrics have reached the page, and the first picture needs
  // it.
  ASSERT_TRUE(waitUntil([&] { return view->syncedLyrics() != nullptr; }));
  shoot("lyrics_synced");
  view->runAction(FullscreenLyricsView::Action::timing);
  // The nudge gives the timing panel an offset other than zero to show; cancelTiming() ends the
  // mode before the next picture.
  view->nudgeOffset(std::chrono::milliseconds(150));
  shoot("lyrics_timing");
  view->cancelTiming();
  view->openSettings();
  shoot("lyrics_settings_sheet");
  // The settings sheet is a route of its own over the page, so it has to be popped or it would
  // cover the pictures that follow.
  if (auto* route = ModalRoute::topmostOver(view)) route->pop();
  view->upNextButton()->click();
  shoot("lyrics_up_next");
  // Closes the queue, not the page: the view must still be on the navigator for the steps below.
  view->back();
  view->setFullscreen(true);
  shoot("lyrics_fullscreen");
  view->setFullscreen(false);

  view->runAction(FullscreenLyricsView::Action::search);
  LyricsSearchDelegate* page = nullptr;
  // The cast gives null while another page is on top, so the wait ends with the search page both
  // shown and held in `page`.
  ASSERT_TRUE(waitUntil([&] { return (page = qobject_cast<LyricsSearchDelegate*>(n.top())); }));
  // A page that is idle but has no cards does not end the wait, as the picture is meant to show
  // results.
  ASSERT_TRUE(waitUntil([&] { return !page->searching() && !page->cards().isEmpty(); }));
  shoot("lyrics_search_results");
  page->cards().first()->previewButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    auto* route = ModalRoute::topmostOver(page);
    auto* sheet = route ? qobject_cast<LyricsPreviewSheet*>(route->content()) : nullptr;
    return sheet && !sheet->loading();
  }));
  shoot("lyrics_search_preview");
  // Closed without applying the match, so the track keeps its stored lyrics.
  ModalRoute::topmostOver(page)->pop();
  // The test plug-in finds nothing for this word, which brings up the page's message for no
  // results.
  page->queryField()->setText("empty");
  ASSERT_TRUE(waitUntil([&] { return !page->searching(); }));
  shoot("lyrics_search_none");
  page->closePage();
  ASSERT_TRUE(waitUntil([&] { return n.top() == view; }));
  // Stores lyrics without synced text under the playing track's id, so the open page changes from
  // the synced list to plain text.
  await(lyrics->setLyricsToDB(
      app::Lyrics("Singer", "plain", "Walking down the empty road tonight\nEvery light is turning "
                  "into gold\n\nHold on, hold on\nThe city hums a song we used to know",
                  app::LyricsProvider::plugin, "Road Tonight"),
      music->currentMedia().id()));
  ASSERT_TRUE(waitUntil([&] { return view->plainText() != nullptr; }));
  shoot("lyrics_plain");

  SettingsCubit settings(SettingsRepository(db::SettingsDAO(db)), {});
  await(music->engine().setEqualizerEnabled(true));
  auto* eq = new EqualizerView(music->engine(), settings, &n);
  n.push(eq, RouteMatch{});
  eq->applyPreset("Rock");
  shoot("equalizer");
  eq->setEqSource("device");
  shoot("equalizer_device");
  n.pop();
  // The equaliser page was given a reference to the local settings cubit. Running events for 50 ms
  // after the pop lets the page go before the cubit is closed and leaves scope.
  app::testing::runEventsFor(50);
  settings.close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LyricsGalleryTest,
                         ::testing::Values(QSize(600, 800), QSize(1280, 800)),
                         [](const auto& info) {
                           // Google Test accepts only letters, digits and underscores in these
                           // names, hence the "x": the first size runs as
                           // Sizes/LyricsGalleryTest.Pages/600x800.
                           return std::to_string(info.param.width()) + "x" +
                                  std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace corvane::app
