#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/player/ambient_artwork_texture.h"
#include "app/screens/player/artwork_ambient_background.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/cover_image_vol_slider.h"
#include "app/screens/player/gradient_progress_bar.h"
#include "app/screens/player/like_btn_widget.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/mini_player_widget.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/player/player_play_control.h"
#include "app/screens/player/player_progress_bar.h"
#include "app/screens/player/player_view_activity.h"
#include "app/screens/player/volume_drag_controller.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/player/up_next_panel.h"
#include "tests/app/player_screens/player_screens_support.h"
#include "tests/app_support/painted_pixels.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::inkBox;
using testing::waitUntil;

class FullPlayerTest : public testing::PlayerScreensTest {
 protected:
  AudioPlayerView* makeView(int width = 1100) {
    AudioPlayerView::LikeStore likes;
    likes.isTrackLiked = [this](QString id) -> QCoro::Task<bool> { co_return liked.contains(id); };
    likes.setTrackLiked = [this](bridge::Track t, bool on) -> QCoro::Task<> {
      // The library's write, held back while the test looks at the page meanwhile.
      if (holdWrites) {
        auto opening = writeGate.get();
        co_await opening;
      }
      if (on) {
        liked << t.id();
      } else {
        liked.removeAll(t.id());
      }
      co_return;
    };
    auto* view = keep(new AudioPlayerView(*cubit, *mini, overlay, likes));
    view->resize(width, 760);
    view->show();
    return view;
  }
  QStringList liked;
  bool holdWrites = false;
  plugins::SharedFuture<void> writeGate = plugins::SharedFuture<void>::pending();
};

TEST_F(FullPlayerTest, ShowsTheTrackAndItsControlsActOnThePlayer) {
  play({tone("p::1", 60), tone("p::2", 60)});
  AudioPlayerView* view = makeView();
  EXPECT_EQ(view->titleLabel()->text(), "Song p::1");
  EXPECT_FALSE(view->stacked());
  EXPECT_TRUE(view->playPauseButton()->playing());
  EXPECT_EQ(view->playPauseButton()->fillColor(), AppColors::secondAccent);

  QTest::mouseClick(view->playPauseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !view->playPauseButton()->playing(); }));
  EXPECT_FALSE(music->engine().playing());
  ASSERT_TRUE(waitUntil([&] { return view->playPauseButton()->fillColor() == AppColors::accent; }));
  EXPECT_EQ(view->likeButton()->tint(), AppColors::accent);

  // Liking shows at once, before the library has stored it.
  holdWrites = true;
  EXPECT_FALSE(view->likeButton()->isLiked());
  view->likeButton()->click();
  EXPECT_TRUE(view->likeButton()->isLiked());
  EXPECT_TRUE(liked.isEmpty()) << "the write is still on its way";
  writeGate.complete();
  ASSERT_TRUE(waitUntil([&] { return liked == QStringList{"p::1"}; }));
  EXPECT_TRUE(view->likeButton()->isLiked());
  holdWrites = false;
  view->likeButton()->click();
  EXPECT_FALSE(view->likeButton()->isLiked());
  EXPECT_TRUE(liked.isEmpty());

  liked << "p::2";
  await(music->skipToNext());
  ASSERT_TRUE(waitUntil([&] { return view->titleLabel()->text() == "Song p::2"; }));
  ASSERT_TRUE(waitUntil([&] { return view->likeButton()->isLiked(); }));

  QTest::mouseClick(view->collapseButton(), Qt::LeftButton);
  EXPECT_FALSE(overlay.state());
}

// The page as the app shows it, under the root's theme: the playing track's queue row has its
// title in the accent, the others in the light tone at 90 %, and every control that only acts
// or whose mode is off is drawn in the light tone.
TEST_F(FullPlayerTest, PaintsTheQueueRowsAndIdleControlsInTheirColours) {
  play({tone("p::1", 60), tone("p::2", 60)});
  AudioPlayerView* view = makeView();
  AppTheme().apply(view);
  const UpNextQueueList* queue = view->upNextSidePanel()->list();
  ASSERT_TRUE(waitUntil([&] { return queue->rows().size() == 2 && queue->rows()[0]->isCurrent(); }));
  auto titleOf = [](UpNextQueueItem* row) -> QWidget* {
    return row->findChild<ElidedText*>(QStringLiteral("upNextRowTitle"));
  };
  auto button = [&](Glyph glyph) -> QWidget* {
    for (auto* b : view->findChildren<IconButton*>()) {
      if (b->glyph() == glyph) return b;
    }
    return nullptr;
  };
  struct Case {
    const char* what;
    QWidget* widget;
    QColor colour;
  };
  const Case cases[] = {
      {"the current row's title", titleOf(queue->rows()[0]), AppColors::accent},
      {"the next row's title", titleOf(queue->rows()[1]), withAlpha(AppColors::text, 0.9)},
      {"timer", view->timerButton(), AppColors::text},
      {"loop, off", view->loopButton(), AppColors::text},
      {"previous", button(Glyph::skipPrevious), AppColors::text},
      {"lyrics", view->lyricsButton(), AppColors::text},
      {"next", button(Glyph::skipNext), AppColors::text},
      {"settings", view->settingsButton(), AppColors::text},
      {"shuffle, off", view->shuffleButton(), AppColors::text},
      {"link", view->linkButton(), AppColors::text},
      {"collapse", view->collapseButton(), AppColors::text},
      {"options", view->optionsButton(), AppColors::text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.widget, nullptr);
    const QImage painted = testing::paintedArea(c.widget);
    const QColor expected = testing::over(c.colour, testing::backgroundOf(painted));
    const QColor ink = testing::inkOf(painted);
    EXPECT_LE(testing::colourDistance(ink, expected), 6)
        << ink.name().toStdString() << " instead of " << expected.name().toStdString();
  }
}

TEST_F(FullPlayerTest, StacksUpTo800PixelsOfWidth) {
  play({tone("p::1", 60)});
  for (const auto& [width, stacked] : {std::pair{800, true}, {801, false}, {420, true}}) {
    AudioPlayerView* view = makeView(width);
    EXPECT_EQ(view->stacked(), stacked) << width;
  }
}

TEST_F(FullPlayerTest, TheSeekBarSeeksByClickAndByDrag) {
  auto* bar = keep(new PlayerProgressBar(*cubit));
  bar->resize(600, bar->sizeHint().height());
  bar->show();
  play({tone("p::1", 60)});
  pauseAndSettle();
  GradientProgressBar* g = bar->bar();
  ASSERT_TRUE(waitUntil([&] { return g->totalLabel() == "1:00"; }));
  const int y = g->stripRect().center().y();
  // Each wait is for the seek to land: while it runs the player reports its target, and a
  // position or label read then is not yet where playback went.
  player::testing::SeekLandings landings{music->engine().playerA(), music->engine().playerB()};

  // Half a second past a whole one: a seek lands up to a sample before its target, and the label
  // counts whole seconds.
  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(305, y));
  ASSERT_TRUE(waitUntil([&] { return landings.lastNear(30500ms, 500ms); }));
  EXPECT_NEAR(positionSeconds(), 30.5, 0.5);
  ASSERT_TRUE(waitUntil([&] { return g->positionLabel() == "0:30"; }));

  // Dragging from 30 % to 70 %: the label follows the finger and one seek lands at the end.
  QTest::mousePress(g, Qt::LeftButton, {}, QPoint(180, y));
  for (int x = 200; x <= 420; x += 20) QTest::mouseMove(g, QPoint(x, y));
  EXPECT_TRUE(g->dragging());
  EXPECT_EQ(g->positionLabel(), "0:42");
  EXPECT_NEAR(positionSeconds(), 30.5, 0.5) << "no seek before the release";
  QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(420, y));
  ASSERT_TRUE(waitUntil([&] { return landings.lastNear(42s, 500ms); }));
  EXPECT_EQ(landings.count(), 2);
  EXPECT_NEAR(positionSeconds(), 42, 0.5);

  // Past the right end: the exact duration.
  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(599, y));
  ASSERT_TRUE(waitUntil([&] { return landings.count() == 3 && positionSeconds() > 59; }));
}

TEST_F(FullPlayerTest, TheSeekBarHidesNothingOfAZeroDuration) {
  player::testing::app();
  std::vector<std::chrono::milliseconds> seeks;
  std::unique_ptr<GradientProgressBar> bar(GradientProgressBar::fromAccentColors(
      0ms, 0ms, 0ms, false, [&](auto d) { seeks.push_back(d); }, QFont(), Qt::white, Qt::gray));
  bar->resize(300, bar->sizeHint().height());
  bar->show();
  EXPECT_EQ(bar->totalLabel(), "0:00");
  EXPECT_EQ(bar->progressRatio(), 0);
  QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(200, bar->stripRect().center().y()));
  EXPECT_EQ(seeks, std::vector{0ms});

  const struct {
    qint64 ms;
    const char* text;
  } labels[] = {{0, "0:00"}, {75'000, "1:15"}, {3'725'000, "62:05"}, {59'999, "0:59"}};
  for (const auto& l : labels) {
    EXPECT_EQ(GradientProgressBar::formatDuration(std::chrono::milliseconds(l.ms)), l.text);
  }
}

TEST(GradientGeneratorTest, WarmColoursShiftTheAccentTowardsOrange) {
  const auto colors =
      GradientGenerator::fromAccentColor(AppColors::accent, GradientStyle::warmAndRich);
  ASSERT_EQ(colors.size(), 2);
  const QColor accent = AppColors::accent.toHsl();
  const QColor first = colors[0].toHsl();
  EXPECT_NEAR(first.hslHueF() * 360, std::fmod(accent.hslHueF() * 360 + 25, 360), 1);
  EXPECT_NEAR(first.hslSaturationF(), std::min(1.0f, accent.hslSaturationF() + 0.1f), 0.01);
  EXPECT_NEAR(first.lightnessF(), accent.lightnessF() + 0.05, 0.01);
  EXPECT_NEAR(colors[1].toHsl().hslHueF(), accent.hslHueF(), 0.01);
}

TEST_F(FullPlayerTest, DraggingOrTurningTheWheelOverTheArtworkSetsTheVolume) {
  auto* slider = keep(new CoverImageVolSlider(*cubit));
  slider->resize(400, 400);
  slider->show();
  VolumeDragController* volume = slider->controller();
  await(music->engine().setVolume(0.0));
  ASSERT_TRUE(waitUntil([&] { return volume->volume() == 0.0; }));
  EXPECT_FALSE(volume->indicatorVisible()) << "a change from elsewhere shows nothing";
  EXPECT_TRUE(volume->indicator()->showsMuted());

  // Up 100 px of the 200 that cover the range.
  QTest::mousePress(volume, Qt::LeftButton, {}, QPoint(100, 300));
  for (int y = 290; y >= 200; y -= 10) QTest::mouseMove(volume, QPoint(100, y));
  QTest::mouseRelease(volume, Qt::LeftButton, {}, QPoint(100, 200));
  EXPECT_TRUE(volume->indicatorVisible());
  EXPECT_NEAR(volume->volume(), 0.5, 0.01);
  ASSERT_TRUE(waitUntil([&] { return std::abs(music->engine().volume() - 0.5) < 0.01; }));
  EXPECT_FALSE(volume->indicator()->showsMuted());

  // Further up than the range: it stays at 1.
  QTest::mousePress(volume, Qt::LeftButton, {}, QPoint(100, 390));
  for (int y = 370; y >= 10; y -= 20) QTest::mouseMove(volume, QPoint(100, y));
  QTest::mouseRelease(volume, Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_DOUBLE_EQ(volume->volume(), 1.0);
  ASSERT_TRUE(waitUntil([&] { return music->engine().volume() == 1.0; }));

  // A wheel turn of 100 logical px downwards lowers it by 0.2.
  QWheelEvent wheel(QPointF(100, 100), volume->mapToGlobal(QPointF(100, 100)), QPoint(0, -100),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(volume, &wheel);
  EXPECT_NEAR(volume->volume(), 0.8, 0.001);
  ASSERT_TRUE(waitUntil([&] { return std::abs(music->engine().volume() - 0.8) < 0.001; }));

  ASSERT_TRUE(waitUntil([&] { return !volume->indicatorVisible(); }));
}

TEST_F(FullPlayerTest, TheMiniPlayerOpensTheFullPlayerOverTheShellAndItsCollapseClosesIt) {
  auto* shell = new QWidget;
  auto* miniWidget = new MiniPlayerWidget(*cubit, *mini, overlay, {}, shell);
  miniWidget->setGeometry(0, 600, 1000, 72);
  AudioPlayerView* page = nullptr;
  auto* wrapper = keep(new PlayerOverlayWrapper(shell, overlay, mini.get(), [&]() -> QWidget* {
    page = new AudioPlayerView(*cubit, *mini, overlay, {});
    return page;
  }));
  wrapper->resize(1000, 700);
  wrapper->show();
  EXPECT_FALSE(wrapper->playerBuilt());

  play({tone("p::1", 60)});
  // Built ahead of time, hidden, once a track is loaded.
  ASSERT_TRUE(waitUntil([&] { return wrapper->playerBuilt(); }));
  EXPECT_FALSE(wrapper->playerLayer()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return miniWidget->card() != nullptr; }));

  // A control of the shell, clicked where the window takes the click.
  auto* shellButton = new QPushButton(QStringLiteral("shell"), shell);
  shellButton->setGeometry(10, 10, 120, 40);
  shellButton->show();
  int shellClicks = 0;
  QObject::connect(shellButton, &QPushButton::clicked, [&] { ++shellClicks; });
  const auto clickShell = [&] {
    QTest::mouseClick(wrapper->windowHandle(), Qt::LeftButton, {},
                      shellButton->mapTo(wrapper, shellButton->rect().center()));
  };
  clickShell();
  ASSERT_EQ(shellClicks, 1);

  QTest::mouseClick(miniWidget->card()->titleLabel(), Qt::LeftButton);
  ASSERT_TRUE(overlay.state());
  EXPECT_TRUE(wrapper->sliding());
  // While the player opens, the shell it has not covered yet takes no clicks.
  ASSERT_GT(wrapper->playerLayer()->y(), 60);
  clickShell();
  EXPECT_EQ(shellClicks, 1);
  ASSERT_TRUE(waitUntil([&] { return wrapper->fullyShown(); }));
  EXPECT_EQ(wrapper->playerLayer()->geometry(), wrapper->rect());
  EXPECT_FALSE(wrapper->shellLayer()->isVisible()) << "the covered shell takes no input";
  EXPECT_FALSE(wrapper->shellLayer()->active());
  EXPECT_TRUE(page->progressBar()->listening());
  EXPECT_EQ(page->titleLabel()->text(), "Song p::1");

  QTest::mouseClick(page->collapseButton(), Qt::LeftButton);
  EXPECT_FALSE(overlay.state());
  EXPECT_TRUE(wrapper->shellLayer()->isVisible());
  // The shell is seen behind the sliding player but live only once the player is down; the
  // closing player takes no clicks either.
  EXPECT_TRUE(wrapper->sliding());
  EXPECT_FALSE(wrapper->shellLayer()->active());
  clickShell();
  EXPECT_EQ(shellClicks, 1);
  EXPECT_FALSE(overlay.state());
  ASSERT_TRUE(waitUntil([&] { return !wrapper->playerActive(); }));
  EXPECT_TRUE(wrapper->shellLayer()->active());
  EXPECT_FALSE(wrapper->playerLayer()->isVisible());
  EXPECT_FALSE(page->progressBar()->listening());
  clickShell();
  EXPECT_EQ(shellClicks, 2);
}

TEST_F(FullPlayerTest, NewDetailsOfThePlayingTrackUnderItsIdAreShownAtOnce) {
  corvane::testing::TempDir dir;
  QImage cover(64, 64, QImage::Format_RGB32);
  cover.fill(Qt::red);
  const QString coverPath = QString::fromStdString((dir.path() / "cover.png").string());
  ASSERT_TRUE(cover.save(coverPath));
  play({tone("p::1", 60)});
  AudioPlayerView* view = makeView();
  ASSERT_EQ(view->titleLabel()->text(), "Song p::1");
  liked << "p::1";

  // "Get latest metadata" hands the player the track again, with its new details.
  const bridge::Track refreshed(
      "p::1", "Renamed",
      bridge::SharedList<bridge::ArtistSummary>(
          {bridge::ArtistSummary("p::a1", "New Artist", std::nullopt, std::nullopt, std::nullopt)}),
      bridge::AlbumSummary("p::al", "New Album", {}, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt),
      60000u, bridge::Artwork(coverPath, std::nullopt, std::nullopt, bridge::ImageLayout::square),
      std::nullopt, false, std::nullopt);
  await(music->replaceTrackInQueue(refreshed));
  ASSERT_TRUE(waitUntil([&] { return view->titleLabel()->text() == "Renamed"; }));
  EXPECT_EQ(view->artistLabel()->plainText(), "New Artist \u2022 New Album");
  AmbientArtworkTexture* background = view->background()->texture();
  ASSERT_TRUE(waitUntil([&] { return !background->texture().isNull(); }));
  EXPECT_GT(background->texture().pixelColor(128, 128).red(), 200) << "the new artwork's colour";
  // The same track: its liked state is not asked again, so it stays as it was shown.
  EXPECT_FALSE(view->likeButton()->isLiked());
}

TEST_F(FullPlayerTest, ThePlayControlShowsEveryStateOfTheMiniPlayerAndActsOnEach) {
  play({tone("p::1", 60)});
  AudioPlayerView* view = makeView();
  PlayerPlayControl* control = view->playControl();
  ASSERT_TRUE(waitUntil([&] { return mini->state().isPlaying; }));
  EXPECT_EQ(control->form(), PlayerPlayControl::Form::playPause) << "the holder drives it";
  EXPECT_TRUE(control->playPauseButton()->isVisible());

  // Tab reaches the control, Space and Enter act on it.
  control->setFocus(Qt::TabFocusReason);
  QTest::keyClick(control, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return !music->engine().playing() && !mini->state().isPlaying; }));
  EXPECT_EQ(control->form(), PlayerPlayControl::Form::playPause);
  QTest::keyClick(control, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return music->engine().playing(); }));
  pauseAndSettle();
  await(music->seek(std::chrono::seconds(20)));
  ASSERT_TRUE(waitUntil([&] { return positionSeconds() > 19; }));

  const bridge::Track track = *mini->state().track;
  struct Case {
    const char* name;
    blocs::MiniPlayerState state;
    PlayerPlayControl::Form form;
    QColor circle;
    bool clickPlays;
    bool fromTheStart;
  };
  const Case cases[] = {
      {"buffering while paused", {track, false, true, false, false, false},
       PlayerPlayControl::Form::spinner, AppColors::accent, false, false},
      {"loading a track while playing", {track, true, false, true, false, false},
       PlayerPlayControl::Form::spinner, AppColors::secondAccent, false, false},
      {"no track", {}, PlayerPlayControl::Form::empty, AppColors::accent, false, false},
      {"failed", {track, false, false, false, false, true}, PlayerPlayControl::Form::error,
       AppColors::accent, true, false},
      {"ended", {track, false, false, false, true, false}, PlayerPlayControl::Form::replay,
       AppColors::secondAccent, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control->setState(c.state);
    EXPECT_EQ(control->form(), c.form);
    EXPECT_FALSE(control->playPauseButton()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return control->circleColor() == c.circle; }));
    QTest::mouseClick(control, Qt::LeftButton);
    if (c.clickPlays) {
      ASSERT_TRUE(waitUntil([&] { return music->engine().playing(); }));
      if (c.fromTheStart) {
        EXPECT_LT(positionSeconds(), 5);
      } else {
        EXPECT_GT(positionSeconds(), 19) << "plays on from where it was";
      }
      pauseAndSettle();
      await(music->seek(std::chrono::seconds(20)));
      ASSERT_TRUE(waitUntil([&] { return positionSeconds() > 19; }));
    } else {
      QCoreApplication::processEvents();
      EXPECT_FALSE(music->engine().playing()) << "a click does nothing";
    }
  }
}

// The caption is the bold line over the queue's title, both of one size; there is nothing to
// like before a track plays.
TEST_F(FullPlayerTest, TheCaptionIsBoldOverTheQueueTitleAndLikeWaitsForATrack) {
  AudioPlayerView* view = makeView();
  EXPECT_FALSE(view->likeButton()->isVisible());
  // The queue named as the caption reads, so that the two lines differ in their style alone.
  await(music->loadPlaylist(app::Playlist({tone("p::1", 60)}, "Enjoying From", PlaylistType::album),
                            true));
  auto* caption = view->findChild<QLabel*>(QStringLiteral("playerEnjoyingFrom"));
  auto* queue = view->findChild<QLabel*>(QStringLiteral("playerQueueTitle"));
  ASSERT_TRUE(waitUntil([&] { return view->likeButton()->isVisible() && queue->text() == caption->text(); }));
  const QImage picture = view->grab().toImage();
  const auto lineOf = [&](const QLabel* label) {
    return inkBox(picture, QRect(label->mapTo(view, QPoint(0, 0)), label->size()),
                  [](const QColor& c) { return c.lightness() > 120; });
  };
  const QRect bold = lineOf(caption), plain = lineOf(queue);
  ASSERT_FALSE(bold.isEmpty());
  ASSERT_FALSE(plain.isEmpty());
  EXPECT_NEAR(bold.height(), plain.height(), 1) << "one size";
  EXPECT_GT(bold.width(), plain.width()) << "the caption's strokes are the heavier";
  EXPECT_LT(bold.bottom(), plain.top()) << "the caption on top";
}

// The glyph turns and fades into the other one as playback starts: frames on the way are
// neither glyph, and it comes to rest as the new one.
TEST(PlayPauseButtonTest, TheGlyphTurnsIntoTheOtherWhenPlaybackStartsAndSettles) {
  player::testing::app();
  // The light glyph's pixels; the fill, red or blue, is never as green as the glyph.
  const auto glyphOf = [](PlayPauseButton& button) {
    const QImage picture = button.grab().toImage();
    QImage mask(picture.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        mask.scanLine(y)[x] = picture.pixelColor(x, y).green() > 200 ? 255 : 0;
    return mask;
  };
  PlayPauseButton button(70, {}, {}, false), playing(70, {}, {}, true);
  const QImage playGlyph = glyphOf(button), pauseGlyph = glyphOf(playing);
  ASSERT_NE(playGlyph, pauseGlyph);
  auto* swap = button.findChild<QVariantAnimation*>(QStringLiteral("glyphSwap"));
  ASSERT_NE(swap, nullptr);
  button.setPlaying(true);
  ASSERT_EQ(swap->state(), QAbstractAnimation::Running);
  swap->pause();
  for (int at : {40, 100, 160}) {
    swap->setCurrentTime(at);
    const QImage frame = glyphOf(button);
    EXPECT_NE(frame, playGlyph) << at;
    EXPECT_NE(frame, pauseGlyph) << at;
  }
  swap->resume();
  ASSERT_TRUE(waitUntil([&] {
    return swap->state() == QAbstractAnimation::Stopped &&
           button.fillColor() == AppColors::secondAccent;
  }));
  EXPECT_EQ(glyphOf(button), pauseGlyph);
}

TEST_F(FullPlayerTest, TheWideLayoutKeepsItsMarginsTheControlsLimitAndTheArtworkSide) {
  play({tone("p::1", 60)});
  for (const int width : {1400, 1000}) {
    SCOPED_TRACE(width);
    AudioPlayerView* view = makeView(width);
    view->upNextButton()->click();
    ASSERT_FALSE(view->showsDesktopQueue());
    ASSERT_TRUE(waitUntil([&] { return view->upNextSidePanel()->parentWidget()->width() == 0; }));
    QCoreApplication::processEvents();
    const QRect art(view->artwork()->mapTo(view, QPoint(0, 0)), view->artwork()->size());
    const QWidget* controls = view->progressBar()->parentWidget();
    const QRect ctl(controls->mapTo(view, QPoint(0, 0)), controls->size());
    const int left = width >= 1240 ? 48 : 28;
    const int right = width >= 1240 ? 28 : 20;
    EXPECT_EQ(art.width(), art.height());
    EXPECT_EQ(ctl.width(), AudioPlayerView::controlsLimit);
    EXPECT_GE(art.left(), left);
    EXPECT_LE(ctl.right(), width - right);
    const int part = width - left - right;
    // Beside the controls, as large as the part allows and at most 640.
    EXPECT_LE(art.width(), std::min(0.48 * part, 640.0) + 1);
    EXPECT_LT(art.right(), ctl.left()) << "side by side";
    EXPECT_EQ(ctl.left() - art.right() - 1, part >= 900 ? 48 : 32);
    // Centred in the part.
    EXPECT_NEAR(art.left() - left, width - right - ctl.right() - 1, 2);
  }
}

}  // namespace
}  // namespace corvane::app
