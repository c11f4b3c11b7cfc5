// The main road: a search finds an album, a track of it plays from a server, the mini player
// shows it, and the full player pauses, seeks, skips, shows and reorders what comes next and
// opens the lyrics.
#include <gtest/gtest.h>

#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/gradient_progress_bar.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/mini_player_widget.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/player/player_progress_bar.h"
#include "app/screens/player/fullscreen_lyrics_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/song_tile.h"
#include "app/screens/player/up_next_panel.h"
#include "app/services/corvane_music_player.h"
#include "tests/app/journeys/journey_support_a.h"

namespace corvane::app {
namespace {

using testing::shownTexts;
using testing::waitUntil;

class MainRoadJourney : public testing::JourneyFixture {
 protected:
  QString playingTitle() const { return player().currentMedia().title(); }
  static QStringList rowTitles(const UpNextQueueList* list) {
    QStringList titles;
    for (const auto* row : list->rows()) titles << row->title();
    return titles;
  }
};

TEST_F(MainRoadJourney, SearchAlbumPlayAndEveryPlayerControl) {
  start();
  passFirstStart("en", "US");

  // The search screen finds the album; it opens from its result card.
  AlbumView* album = openAlbumFromSearch();
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(album->titleLabel()->text(), "Album Title");
  ASSERT_EQ(album->trackList()->shownCount(), 3);
  QTest::mouseClick(album->trackList()->viewport(), Qt::LeftButton, {},
                    album->trackList()->shownRowRect(0).center());
  ASSERT_TRUE(waitUntil([&] {
    return playingTitle() == "One" && player().engine().playing() && positionSeconds() > 0;
  })) << playingTitle().toStdString();
  EXPECT_EQ(player().currentMedia().id(), trackId("One"));
  EXPECT_EQ(queueTitles(), (QStringList{"One", "Two", "Three"}));
  EXPECT_GE(server->hitsOf("/one.wav"), 1);

  // The mini player shows it and opens the full player.
  auto* mini = waitForShown<MiniPlayerWidget>("miniPlayer");
  ASSERT_NE(mini, nullptr);
  ASSERT_TRUE(waitUntil([&] { return mini->card() && mini->card()->titleLabel()->text() == "One"; }));
  EXPECT_EQ(mini->card()->artistLabel()->plainText(), "Artist One");
  QTest::mouseClick(mini->card()->titleLabel(), Qt::LeftButton);
  auto* overlay = find<PlayerOverlayWrapper>();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(waitUntil([&] { return overlay->fullyShown(); }));
  auto* full = waitForShown<AudioPlayerView>();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->titleLabel()->text(), "One");

  // Pause, then seek to the middle: the position stays there.
  QTest::mouseClick(full->playPauseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !player().engine().playing(); }));
  ASSERT_TRUE(waitUntil([&] { return !full->playPauseButton()->playing(); }));
  GradientProgressBar* bar = full->progressBar()->bar();
  ASSERT_TRUE(waitUntil([&] { return bar->totalLabel() == "1:00"; }));
  const QRect strip = bar->stripRect();
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(strip.left() + strip.width() / 2, strip.center().y()));
  ASSERT_TRUE(waitUntil([&] { return std::abs(positionSeconds() - 30) < 1; })) << positionSeconds();
  // The middle of the strip, to the pixel.
  ASSERT_TRUE(waitUntil([&] {
    return bar->positionLabel() == "0:29" || bar->positionLabel() == "0:30";
  })) << bar->positionLabel().toStdString();
  EXPECT_FALSE(player().engine().playing());

  // Skip to the next track.
  testing::clickIcon(full, Glyph::skipNext);
  ASSERT_TRUE(waitUntil([&] { return full->titleLabel()->text() == "Two"; }));
  ASSERT_TRUE(waitUntil([&] { return playingTitle() == "Two"; }));
  EXPECT_GE(server->hitsOf("/two.wav"), 1);

  // Up next beside the player at this width: closed, opened again, and reordered by dragging.
  UpNextPanel* side = full->upNextSidePanel();
  ASSERT_TRUE(waitUntil([&] { return side->isVisible(); }));
  QTest::mouseClick(side->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !full->showsDesktopQueue(); }));
  QTest::mouseClick(full->upNextButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return full->showsDesktopQueue() && side->isVisible(); }));
  UpNextQueueList* list = side->list();
  ASSERT_TRUE(waitUntil([&] { return rowTitles(list) == QStringList{"One", "Two", "Three"}; }))
      << rowTitles(list).join(',').toStdString();
  UpNextQueueItem* third = list->rows()[2];
  testing::dragTo(third, list->rows()[0]->geometry().center() - QPoint(0, 10), list->widget());
  ASSERT_TRUE(waitUntil([&] { return queueTitles() == QStringList{"Three", "One", "Two"}; }))
      << queueTitles().join(',').toStdString();
  ASSERT_TRUE(waitUntil([&] { return rowTitles(list) == QStringList{"Three", "One", "Two"}; }));
  EXPECT_EQ(playingTitle(), "Two");

  // The lyrics of the track on show, from the lyrics plug-in.
  QTest::mouseClick(full->lyricsButton(), Qt::LeftButton);
  auto* lyrics = waitForShown<FullscreenLyricsView>();
  ASSERT_NE(lyrics, nullptr);
  ASSERT_TRUE(waitUntil([&] { return lyrics->syncedLyrics() || lyrics->plainText(); }))
      << shownTexts(lyrics).join(" | ").toStdString();
  const blocs::LyricsState state = root().providers()->lyricsCubit().state();
  EXPECT_EQ(state.track.title(), "Two");
  EXPECT_TRUE(state.lyrics.lyricsPlain().startsWith("Two|Artist One"))
      << state.lyrics.lyricsPlain().toStdString();
}

}  // namespace
}  // namespace corvane::app
