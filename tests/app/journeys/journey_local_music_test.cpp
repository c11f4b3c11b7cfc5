// Local music as a user meets it: a folder of tagged files in several formats is added through
// the folder picker, scanned and listed with their tags, one is played by the real player (the
// mini player shows it), and one is deleted from the disk after the confirmation.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <cstdlib>

#include "app/screens/library/local_music_screen.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player_initializer.h"
#include "tests/app/journeys/journey_support_b.h"

namespace corvane::app::journey_b {
namespace {

struct Tone {
  QString file;
  QString title;
  QString artist;
  QString album;
};

// A second of a tone with its tags, in the format the file name's extension names.
void writeTone(const QString& path, const Tone& tone) {
  QDir().mkpath(QFileInfo(path).path());
  QString command = QStringLiteral(
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ar 22050 -ac 1 "
      "-fflags +bitexact -map_metadata -1 ");
  if (path.endsWith(QStringLiteral(".mp3"))) command += QStringLiteral("-id3v2_version 3 ");
  command += QStringLiteral("-metadata title='%1' -metadata artist='%2' -metadata album='%3' '%4'")
                 .arg(tone.title, tone.artist, tone.album, path);
  ASSERT_EQ(std::system(command.toUtf8().constData()), 0) << command.toStdString();
}

class LocalMusicJourney : public JourneyFixture {
 protected:
  LocalMusicScreen* screen() const {
    QWidget* top = branchTop(3);
    auto* page = qobject_cast<LocalMusicScreen*>(top);
    return page ? page : (top ? top->findChild<LocalMusicScreen*>() : nullptr);
  }
  int rowOf(const QString& title) const {
    TrackListView* list = screen()->trackList();
    for (int i = 0; i < list->shownCount(); ++i) {
      if (list->shownTrack(i).title() == title) return i;
    }
    return -1;
  }
  QStringList shownTitles() const {
    QStringList titles;
    for (const auto& track : screen()->shownTracks()) titles << track.title();
    titles.sort();
    return titles;
  }
  player::CorvaneMusicPlayer* musicPlayer() const {
    return player::PlayerInitializer::instance().player();
  }
  QString playingId() const {
    const auto& item = musicPlayer()->mediaItem.value();
    return item ? item->id : QString();
  }
};

TEST_F(LocalMusicJourney, AFolderIsScannedListedPlayedAndATrackDeletedAfterAsking) {
  const QString music = testing::folderOf(dir) + QStringLiteral("/Tunes");
  const QList<Tone> tones = {{"dawn.mp3", "Dawn Chorus", "Lark Ensemble", "Mornings"},
                             {"noon.ogg", "High Noon", "Sun Trio", "Mornings"},
                             {"dusk.flac", "Dusk Song", "Owl Quartet", "Evenings"},
                             {"night/moon.m4a", "Moon Walk", "Night Band", "Evenings"}};
  for (const Tone& tone : tones) {
    writeTone(music + u'/' + tone.file, tone);
    if (HasFatalFailure()) return;
  }

  start();
  openBranch(3);
  ASSERT_TRUE(waitUntil([&] { return screen() && screen()->isVisible(); }));
  // An empty library: the page offers to add a folder.
  QWidget* add = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (add = shown(QStringLiteral("addFolderFilled"))) || (add = shown(QStringLiteral("addFolder")));
  }));
  picture("journey_local_music_empty");
  answerNextFileDialog(music);
  click(add);

  // Every file, with the title, artist and album of its tags.
  ASSERT_TRUE(waitUntil([&] { return screen()->shownTracks().size() == tones.size(); }))
      << visibleTexts(screen()).join(" | ").toStdString();
  EXPECT_EQ(shownTitles(), (QStringList{"Dawn Chorus", "Dusk Song", "High Noon", "Moon Walk"}));
  for (const auto& track : screen()->shownTracks()) {
    const auto tone = std::find_if(tones.begin(), tones.end(),
                                   [&](const Tone& t) { return t.title == track.title(); });
    ASSERT_NE(tone, tones.end());
    SCOPED_TRACE(tone->file.toStdString());
    ASSERT_FALSE(track.artists()->isEmpty());
    EXPECT_EQ(track.artists()->at(0).name(), tone->artist);
    ASSERT_TRUE(track.album().has_value());
    EXPECT_EQ(track.album()->title(), tone->album);
  }
  // The header's count is laid out after the rows: waited for, not taken at once.
  EXPECT_TRUE(waitUntil([&] {
    QLabel* count = shown<QLabel>(QStringLiteral("trackCount"));
    return count && count->text() == "4 tracks";
  }));
  EXPECT_TRUE(visibleTexts(screen()).contains(QStringLiteral("Tunes")));
  picture("journey_local_music_listed");

  // A row's click plays it; the mini player shows it.
  TrackListView* list = screen()->trackList();
  const int noon = rowOf("High Noon");
  ASSERT_GE(noon, 0);
  const QString noonId = list->shownTrack(noon).id();
  // The second of tone may be over before the next look on a busy machine: the start of playback
  // is caught as it is announced.
  bool playedNoon = false;
  auto playing = musicPlayer()->engine().playingStream().listen([&](bool now) {
    if (now && playingId() == noonId) playedNoon = true;
  });
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->shownRowRect(noon).topLeft() + QPoint(120, 10));
  ASSERT_TRUE(waitUntil([&] { return playedNoon; }));
  playing.cancel();
  ElidedText* title = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    title = shown<ElidedText>(QStringLiteral("miniPlayerTitle"));
    return title && title->text() == "High Noon";
  }));
  picture("journey_local_music_playing");

  // The options of another row (the keyboard's menu key), its delete entry, the question.
  const int dusk = rowOf("Dusk Song");
  ASSERT_GE(dusk, 0);
  list->setFocus();
  list->setCurrentIndex(list->model()->index(dusk, 0));
  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  TrackOptionsBottomSheet* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sheet = topContent<TrackOptionsBottomSheet>()); }));
  EXPECT_EQ(sheet->track().title(), "Dusk Song");
  click(sheet->entry(QStringLiteral("Delete")));
  DeleteConfirmDialog* question = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    question = topContent<DeleteConfirmDialog>();
    return question && question->isVisible();
  }));
  picture("journey_local_music_delete");
  click(question->findChild<QPushButton*>(QStringLiteral("delete")));
  ASSERT_TRUE(waitUntil([&] { return screen()->shownTracks().size() == tones.size() - 1; }));
  EXPECT_EQ(shownTitles(), (QStringList{"Dawn Chorus", "High Noon", "Moon Walk"}));
  EXPECT_FALSE(QFile::exists(music + "/dusk.flac"));
  EXPECT_TRUE(QFile::exists(music + "/dawn.mp3"));
  // The track playing plays on.
  EXPECT_EQ(playingId(), noonId);
}

}  // namespace
}  // namespace corvane::app::journey_b
