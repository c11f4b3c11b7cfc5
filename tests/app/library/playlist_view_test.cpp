#include <gtest/gtest.h>

#include <QTest>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/library/playlist_playback.h"
#include "app/screens/library/playlist_view.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

bridge::Track byArtists(const QString& id, const QStringList& names) {
  QList<bridge::ArtistSummary> artists;
  for (const auto& n : names) {
    artists << bridge::ArtistSummary(n, n, std::nullopt, std::nullopt, std::nullopt);
  }
  return bridge::Track(id, "Song " + id, bridge::SharedList<bridge::ArtistSummary>(artists),
                       std::nullopt, 1000u,
                       bridge::Artwork("", std::nullopt, std::nullopt, bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

class PlaylistViewTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    host = hostWindow(720, 900);
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    SnackbarService::messengerKey().attach(messenger.get());
    cubit = std::make_unique<CurrentPlaylistCubit>(playlistDao());
  }
  void TearDown() override {
    page.reset();
    cubit.reset();
    SnackbarService::messengerKey().attach(nullptr);
    messenger.reset();
    host.reset();
    LibraryFixture::TearDown();
  }
  PlaylistView& open(const QString& name, int width = 720) {
    host->resize(width, 900);
    page = std::make_unique<PlaylistView>(*cubit, name, host.get(), playback);
    page->resize(host->size());
    page->show();
    EXPECT_TRUE(waitUntil([&] { return page->titleText() == name && page->shownTrackRows() > 0; }));
    return *page;
  }
  template <class Content>
  Content* topmost() {
    return app::testing::topmostContent<Content>(host.get());
  }
  bool noRouteOpen() { return app::testing::noRouteOver(host.get()); }
  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  QString snackbar() const {
    auto* s = messenger->currentSnackbar();
    return s ? s->message() : QString();
  }

  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
  std::unique_ptr<CurrentPlaylistCubit> cubit;
  std::unique_ptr<PlaylistView> page;
  // What the page asks of the player; a test puts its own parts in before open().
  PlaylistPlayback playback = PlaylistPlayback::of(nullptr);
};

TEST_F(PlaylistViewTest, TheInfoDialogCountsTheLoadedTracksAndNamesTheirArtists) {
  auto dao = playlistDao();
  const qint64 id = await(dao.ensurePlaylist("Mix"));
  await(dao.addTrackToPlaylist(id, byArtists("1", {"A", "B"})));
  await(dao.addTrackToPlaylist(id, byArtists("2", {"B", "C", "D"})));
  await(dao.addTrackToPlaylist(id, byArtists("3", {"E"})));
  for (int i = 4; i <= 45; ++i) await(dao.addTrackToPlaylist(id, byArtists(QString::number(i), {"F"})));
  auto& view = open("Mix");
  // One page is loaded; the dialog counts what is loaded so far.
  ASSERT_LT(view.shownTrackRows(), 45);
  const int loaded = view.shownTrackRows();
  click(view.actionButton("Info"));
  auto* dialog = topmost<PlaylistInfoDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleText(), "Mix");
  const auto rows = dialog->rows();
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows[0], std::pair(QStringLiteral("Number of tracks"), QString::number(loaded)));
  EXPECT_EQ(rows[1], std::pair(QStringLiteral("Artists"), QStringLiteral("A, B, C, D +")));
  grabTo(*host, "playlist_info_dialog");
  ModalRoute::topmostOver(host.get())->pop();
  ASSERT_TRUE(noRouteOpen());
}

TEST(PlaylistInfoColorsTest, PaletteColoursAndTheirReplacements) {
  auto swatch = [](QColor c) { return PaletteSwatch{c, 1}; };
  ColorPalette darkOnly;
  darkOnly.darkMutedColor = swatch(QColor(20, 30, 40));
  ColorPalette black;
  black.dominantColor = swatch(Qt::black);
  black.lightVibrantColor = swatch(QColor(250, 200, 100));
  struct Case {
    const char* what;
    std::optional<ColorPalette> palette;
    QColor background, text;
  };
  const Case cases[] = {
      {"no palette: the base colour and the app's text white", std::nullopt,
       AppColors::background, AppColors::text},
      {"the dark muted colour without a dominant one", darkOnly, QColor(20, 30, 40),
       AppColors::text},
      {"a black cover gets the dialog's own shade", black, AppColors::playlistInfoShade,
       QColor(250, 200, 100)},
  };
  for (const auto& c : cases) {
    const auto [background, text] = playlistInfoColors(c.palette);
    EXPECT_EQ(background.rgb(), c.background.rgb()) << c.what;
    EXPECT_EQ(text.rgb(), c.text.rgb()) << c.what;
  }
}

TEST_F(PlaylistViewTest, DownloadAllAsksThenQueuesEveryTrackWithItsProgress) {
  filledPlaylist("Road", 3);
  auto& view = open("Road");
  QStringList started;
  QStringList progress;
  view.setDownloadStarter([&](const bridge::Track& track) { started << track.id(); });

  // Cancelling queues nothing.
  click(view.actionButton("Download all songs"));
  auto* asking = topmost<CorvaneDialogSurface>();
  ASSERT_NE(asking, nullptr);
  ASSERT_EQ(asking->buttons().size(), 2);
  click(asking->buttons()[0]);
  ASSERT_TRUE(noRouteOpen());
  EXPECT_TRUE(started.isEmpty());

  click(view.actionButton("Download all songs"));
  asking = topmost<CorvaneDialogSurface>();
  ASSERT_NE(asking, nullptr);
  grabTo(*host, "playlist_download_confirmation");
  click(asking->buttons()[1]);
  auto* dialog = topmost<DownloadQueueDialog>();
  ASSERT_NE(dialog, nullptr);
  // Every step is seen: the count and the title of the track being queued.
  auto record = [&] { progress << dialog->countText() + " " + dialog->currentTitle(); };
  if (!dialog->currentTitle().isEmpty()) record();
  QObject::connect(dialog, &DownloadQueueDialog::stepped, record);
  ASSERT_TRUE(waitUntil([&] { return started.size() == 3; }));
  grabTo(*host, "playlist_download_progress");
  ASSERT_TRUE(noRouteOpen());
  EXPECT_EQ(started, QStringList({"t0", "t1", "t2"}));
  EXPECT_EQ(progress,
            QStringList({"0/3 items Song 0", "1/3 items Song 1", "2/3 items Song 2"}));
  EXPECT_TRUE(waitUntil([&] { return snackbar() == "Added 3 songs to download queue"; }))
      << snackbar().toStdString();
}

TEST_F(PlaylistViewTest, ThePlayButtonFollowsTheQueueOfThisPlaylist) {
  filledPlaylist("Road", 2);
  // The page, and so its subscription, outlives this body (the fixture ends it): what the
  // subscription clears is shared, not a local of the body.
  auto listener = std::make_shared<std::function<void(const QString&, bool)>>();
  auto& queue = *listener;
  QStringList calls;
  playback.listenQueue = [listener](std::function<void(const QString&, bool)> on) {
    *listener = on;
    on("", false);
    return Subscription([listener] { *listener = {}; });
  };
  playback.pause = [&] { calls << "pause"; };
  playback.playOrResumePlaylist = [&](const Playlist& p) {
    calls << "play " + p.name() + " " + QString::number(p.tracks().size());
  };
  auto& view = open("Road");
  ASSERT_TRUE(queue);
  struct Step {
    QString title;
    bool playing;
    bool showsPause;
  };
  const Step steps[] = {{"Other", true, false}, {"Road", false, false}, {"Road", true, true}};
  for (const auto& step : steps) {
    queue(step.title, step.playing);
    EXPECT_EQ(view.playButton()->playing(), step.showsPause) << step.title.toStdString();
    EXPECT_EQ(view.playButton()->toolTip(), step.showsPause ? "Pause" : "Play");
  }
  view.playButton()->click();
  queue("Road", false);
  view.playButton()->click();
  ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls, QStringList({"pause", "play Road 2"}));
}

// The holder still holds the playlist that plays when another one's page opens: that page, even
// sharing the playing track, shows play, and its tap plays it instead of pausing the other.
TEST_F(PlaylistViewTest, AnotherPlaylistsPageShowsPlayWhileTheLastOpenedOnePlays) {
  filledPlaylist("Drive Mix", 2);
  filledPlaylist("Liked", 3);
  await(cubit->openPlaylist("Drive Mix"));
  QStringList calls;
  playback.listenQueue = [](std::function<void(const QString&, bool)> on) {
    on("Drive Mix", true);
    return Subscription();
  };
  playback.pause = [&] { calls << "pause"; };
  playback.playOrResumePlaylist = [&](const Playlist& p) { calls << "play " + p.name(); };
  auto& view = open("Liked");
  EXPECT_FALSE(view.playButton()->playing());
  EXPECT_EQ(view.playButton()->toolTip(), "Play");
  view.playButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
  EXPECT_EQ(calls, QStringList({"play Liked"}));
}

TEST_F(PlaylistViewTest, AWideWindowPutsTheHeaderBesideTheTracks) {
  filledPlaylist("Road", 12);
  for (const int width : {720, 1100}) {
    auto& view = open("Road", width);
    EXPECT_EQ(view.isWide(), width >= PlaylistView::wideLayoutWidth);
    // Once the layout has settled: beside the list when wide, above it when narrow.
    EXPECT_TRUE(waitUntil([&] {
      auto* info = view.actionButton("Info");
      auto* list = view.findChild<QWidget*>(QStringLiteral("playlistTracks"));
      if (!info || !list || !list->isVisible() || !info->isVisible()) return false;
      const QRect actions(info->mapTo(&view, QPoint(0, 0)), info->size());
      const QPoint listAt = list->mapTo(&view, QPoint(0, 0));
      return view.isWide() ? actions.right() < listAt.x() : actions.bottom() < listAt.y();
    })) << width;
    grabTo(*host, QStringLiteral("playlist_view_%1").arg(width));
  }
}

}  // namespace
}  // namespace corvane::app::library::testing
