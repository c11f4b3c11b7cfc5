// The offline page as a user meets it: a track downloaded from a server on the loopback
// interface shows its progress card, then its row, and plays from the page once the network is
// gone; the search narrows the rows while a tap always queues every download.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

#include "app/blocs/downloader/downloader_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/library/offline_screen.h"
#include "app/screens/library/downloading_card_widget.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "tests/app/library/plugin_world.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app_support/painted_pixels.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::library::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::Gate;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

bridge::Track downloadable(const QString& id, const QString& title, const QString& artist) {
  return bridge::Track(id, title,
                       bridge::SharedList<bridge::ArtistSummary>(QList<bridge::ArtistSummary>{
                           bridge::ArtistSummary({}, artist, std::nullopt, std::nullopt,
                                                 std::nullopt)}),
                       std::nullopt, 2000u,
                       bridge::Artwork({}, std::nullopt, std::nullopt, bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

class OfflineScreenTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    player::testing::useSilentOutput();
    support = folderOf("support");
    db::DBProvider::db = db;
    db::DBProvider::appSuppDir = support;
    const std::string wav = (dir.path() / "tone.wav").string();
    const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=2"
                            " -ac 1 -ar 22050 '" + wav + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    tone = corvane::testing::read_file(wav);
    server = std::make_unique<LoopbackHttpServer>([this](const RecordedRequest&) {
      if (gate) gate->pass();
      return CannedResponse{200, "OK", {{"Content-Type", "audio/wav"}}, tone, {}};
    });
    plugins = pluginWorld(dir.path() / "packages");
    host = hostWindow(720, 820);
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    SnackbarService::messengerKey().attach(messenger.get());
    downloader = std::make_unique<DownloaderCubit>(
        [this] { return online; }, repository(), nullptr, plugins, db::SettingsDAO(db),
        DownloaderFolders{support, folderOf("temp"), folderOf("documents")});
    session.grantFocus = true;
    musicPlayer = std::make_unique<player::CorvaneMusicPlayer>(
        player::CorvaneMusicPlayer::Options{db, plugins.get(), &session});
    await(musicPlayer->sessionRestored());
  }
  void TearDown() override {
    if (gate) gate->open();
    screen.reset();
    if (musicPlayer) await(musicPlayer->stop());
    musicPlayer.reset();
    downloader.reset();
    SnackbarService::messengerKey().attach(nullptr);
    messenger.reset();
    host.reset();
    plugins.reset();
    server.reset();
    runEventsFor(50);
    db::DBProvider::db = db::DbFuture();
    db::DBProvider::appSuppDir.clear();
    LibraryFixture::TearDown();
  }

  QString folderOf(const QString& name) const {
    const QString path = QString::fromStdString((dir.path() / name.toStdString()).string());
    QDir().mkpath(path);
    return path;
  }
  db::DownloadRepository repository() const {
    return db::DownloadRepository(db::DownloadDAO(
        db, db::TrackDAO(db), db::PlaylistDAO(db, db::TrackDAO(db)),
        db::DownloadFileResolver(support, folderOf("documents"))));
  }
  bridge::Track serverTrack(const QString& title) const {
    return downloadable(QStringLiteral("content::") +
                            QString::fromStdString(server->url("/" + title.toStdString())),
                        title, QStringLiteral("Tester"));
  }
  OfflineScreen& openScreen() {
    OfflineScreen::Hooks hooks;
    hooks.play = [this](Playlist playlist, int index) -> QCoro::Task<> {
      auto loading = musicPlayer->loadPlaylist(std::move(playlist), true, index);
      co_await loading;
    };
    hooks.recoverLibrary = [this](QWidget*) { ++recoveries; };
    hooks.player = musicPlayer.get();
    screen = std::make_unique<OfflineScreen>(*downloader, std::move(hooks), host.get());
    screen->resize(host->size());
    screen->followMediaItem(musicPlayer->mediaItem);
    screen->show();
    drainEvents();
    return *screen;
  }
  QStringList rowIds() const {
    QStringList out;
    for (const auto& track : screen->shownTracks()) out << track.id();
    return out;
  }
  // Clicks the shown row at `row`, or its delete button.
  void clickRow(int row, bool deleteButton = false) const {
    TrackListView* list = screen->trackList();
    ASSERT_LT(row, list->shownCount());
    const QRect rect = list->shownRowRect(row);
    const QPoint at = deleteButton ? list->delegate().deleteButtonRect(rect).center()
                                   : rect.topLeft() + QPoint(120, 20);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  bool rowIsCurrent(int row) const {
    TrackListView* list = screen->trackList();
    return row < list->shownCount() &&
           list->model()->index(row, 0).data(TrackListModel::CurrentRole).toBool();
  }
  QString playingId() const {
    const auto& item = musicPlayer->mediaItem.value();
    return item ? item->id : QString();
  }
  QString snackbar() const {
    auto* s = messenger->currentSnackbar();
    return s ? s->message() : QString();
  }
  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }

  QString support;
  std::string tone;
  std::unique_ptr<Gate> gate;
  std::unique_ptr<LoopbackHttpServer> server;
  std::shared_ptr<plugins::PluginService> plugins;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
  bool online = true;
  std::unique_ptr<DownloaderCubit> downloader;
  player::AudioSession session;
  std::unique_ptr<player::CorvaneMusicPlayer> musicPlayer;
  std::unique_ptr<OfflineScreen> screen;
  int recoveries = 0;
};

TEST_F(OfflineScreenTest, ADownloadShowsItsCardThenPlaysFromThePageWithTheNetworkGone) {
  auto& page = openScreen();
  // Nothing yet: the notice and the recovery of a retained library.
  ASSERT_TRUE(waitUntil([&] { return page.recoveryButton() != nullptr; }));
  grabTo(*host, "offline_empty");
  click(page.recoveryButton());
  EXPECT_EQ(recoveries, 1);

  gate = std::make_unique<Gate>();
  const auto track = serverTrack("Evening");
  plugins::startDetached(downloader->downloadSong(track));
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto cards = page.downloadingCards();
        return cards.size() == 1 && cards[0]->progress().task.mediaId == track.id();
      }));
  EXPECT_EQ(page.recoveryButton(), nullptr);
  EXPECT_EQ(page.trackList()->shownCount(), 0);
  grabTo(*host, "offline_downloading");

  gate->open();
  ASSERT_TRUE(waitUntil(
      [&] { return rowIds() == QStringList{track.id()} && page.downloadingCards().isEmpty(); }));

  // The network goes: the server is gone and the device reports no connection.
  server.reset();
  online = false;
  // The start of playback is caught as it is announced: a busy machine may look too late.
  bool played = false;
  auto playing = musicPlayer->engine().playingStream().listen([&](bool now) {
    if (now && playingId() == track.id()) played = true;
  });
  clickRow(0);
  ASSERT_TRUE(waitUntil([&] { return played; }));
  playing.cancel();
  // The player may add related tracks after it; the page's part is the queue's start.
  EXPECT_EQ(ids(musicPlayer->queueTracks()).mid(0, 1), QStringList{track.id()});
  EXPECT_TRUE(waitUntil([&] { return rowIsCurrent(0); }));
  grabTo(*host, "offline_list");
}

TEST_F(OfflineScreenTest, TheSearchNarrowsTheRowsWhileATapQueuesEveryDownload) {
  // Three finished downloads, straight in the library.
  const QString music = folderOf("music");
  const QList<bridge::Track> tracks = {downloadable("p::1", "Alpha", "Ann"),
                                       downloadable("p::2", "Beta", "Bo Ray"),
                                       downloadable("p::3", "Gamma", "Cy")};
  for (const auto& t : tracks) {
    const QString name = t.id().mid(3) + QStringLiteral(".wav");
    corvane::testing::write_file((music + u'/' + name).toStdString(), tone);
    await(repository().saveDownload(name, music, DateTime::now(), t));
  }
  await(downloader->refreshDownloadedSongs());
  auto& page = openScreen();
  // Newest first, as the downloader lists them.
  const QStringList all = {"p::3", "p::2", "p::1"};
  ASSERT_TRUE(waitUntil([&] { return rowIds() == all; }));

  EXPECT_TRUE(page.refreshButton()->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  click(page.searchToggle());
  EXPECT_TRUE(page.isSearchOpen());
  EXPECT_FALSE(page.refreshButton()->isVisible()) << "no refresh while searching";
  // Typed at once, through the window as the keyboard's keys come: the field has the focus.
  for (char key : {'b', 'e'}) QTest::keyClick(host->windowHandle(), key);
  EXPECT_EQ(page.searchField()->text(), QStringLiteral("be"));
  EXPECT_EQ(rowIds(), QStringList{"p::2"});

  struct Case {
    QString query;
    QStringList shown;
  };
  // Title, a space and the artists: the query is lower-cased but never trimmed.
  for (const Case& c : std::vector<Case>{{"a", all},
                                         {"beta bo", {"p::2"}},
                                         {"ALPHA", {"p::1"}},
                                         {"ray", {"p::2"}},
                                         {"ray ", {}},
                                         {"a ", all},
                                         {"zzz", {}}}) {
    SCOPED_TRACE(c.query.toStdString());
    page.searchField()->setText(c.query);
    EXPECT_EQ(rowIds(), c.shown);
  }

  // The one row matching "ph" is the last download: the whole list plays from there.
  page.searchField()->setText(QStringLiteral("ph"));
  ASSERT_EQ(rowIds(), (QStringList{"p::1"}));
  clickRow(0);
  ASSERT_TRUE(waitUntil([&] { return playingId() == "p::1"; }));
  EXPECT_EQ(ids(musicPlayer->queueTracks()).mid(0, all.size()), all);
  QTest::qWait(400);  // the title's change, for the picture only
  grabTo(*host, "offline_search");

  // Closing the search shows every row again; the row's delete button removes its download.
  click(page.searchToggle());
  EXPECT_FALSE(page.isSearchOpen());
  EXPECT_EQ(page.searchField()->text(), QString());
  EXPECT_EQ(rowIds(), all);
  // The playing track's download stays; another one goes, and the page says so at once.
  clickRow(2, true);
  EXPECT_EQ(snackbar(), QStringLiteral("Cannot delete currently playing song"));
  await(downloader->refreshDownloadedSongs());
  EXPECT_TRUE(downloader->isDownloaded("p::1"));
  EXPECT_EQ(rowIds(), all);
  clickRow(0, true);
  EXPECT_EQ(snackbar(), QStringLiteral("Deleted \"Gamma\""));
  EXPECT_TRUE(waitUntil([&] { return rowIds() == QStringList({"p::2", "p::1"}); }));
  EXPECT_FALSE(downloader->isDownloaded("p::3"));

  // A track removed meanwhile cannot be opened.
  await(repository().removeDownload("p::2"));
  await(downloader->refreshDownloadedSongs());
  await(page.playTrack("p::2"));
  EXPECT_EQ(snackbar(), QStringLiteral("Unable to open this offline track. Try refreshing downloads."));
}

// Typing a query that keeps the rows, and the downloader publishing its list again, leave the
// rows, their scroll position and the keyboard's current row where they were.
// Under the app's theme the search field opens dark, as the page around it, with its hint dimmed
// and what is typed in the light text.
TEST_F(OfflineScreenTest, TheSearchFieldIsDarkWithItsHintDimmedAndItsTextLight) {
  AppTheme().apply(host.get());
  auto& page = openScreen();
  click(page.searchToggle());
  // Once the title has faded into the field.
  ASSERT_TRUE(waitUntil([&] {
    return page.searchField()->isVisible() && !page.searchField()->parentWidget()->graphicsEffect();
  }));
  // Without its blinking cursor.
  page.searchToggle()->setFocus();
  struct Case {
    const char* what;
    QString typed;
    QColor colour;
  };
  const Case cases[] = {
      {"the hint", QString(), withAlpha(AppColors::text, 0.5)},
      {"the query", QStringLiteral("Alpha"), AppColors::text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.searchField()->setText(c.typed);
    const QImage painted = app::testing::paintedArea(page.searchField());
    const QColor background = app::testing::backgroundOf(painted);
    EXPECT_LT(qGray(background.rgb()), 40) << background.name().toStdString();
    const QColor expected = app::testing::over(c.colour, background);
    const QColor ink = app::testing::inkOf(painted);
    EXPECT_LE(app::testing::colourDistance(ink, expected), 8)
        << ink.name().toStdString() << " instead of " << expected.name().toStdString();
  }
}

TEST_F(OfflineScreenTest, TheRowsStayInPlaceWhileTypingAndWhenTheDownloadsAreRefreshed) {
  const QString music = folderOf("music");
  for (int i = 0; i < 30; ++i) {
    const auto t = downloadable(QStringLiteral("p::%1").arg(i), QStringLiteral("Song %1").arg(i),
                                QStringLiteral("Ann"));
    const QString name = QStringLiteral("%1.wav").arg(i);
    corvane::testing::write_file((music + u'/' + name).toStdString(), tone);
    await(repository().saveDownload(name, music, DateTime::now(), t));
  }
  await(downloader->refreshDownloadedSongs());
  auto& page = openScreen();
  TrackListView* list = page.trackList();
  ASSERT_TRUE(waitUntil([&] { return list->shownCount() == 30; }));
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Whole rows, so that the row at the top is where the list is put back.
  bar->setValue(10 * list->shownRowRect(0).height());
  const int scrolled = bar->value();
  list->setCurrentIndex(list->model()->index(15, 0));
  const QString current = list->shownTrack(15).id();
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy sourceResets(&list->tracks(), &QAbstractItemModel::modelReset);

  click(page.searchToggle());
  for (const char* typed : {"s", "so", "son", "song", "song "}) {
    SCOPED_TRACE(typed);
    page.searchField()->setText(QString::fromLatin1(typed));
    EXPECT_EQ(list->shownCount(), 30);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(list->shownTrack(list->currentIndex().row()).id(), current);
  }
  await(downloader->refreshDownloadedSongs());
  drainEvents();
  EXPECT_EQ(list->shownCount(), 30);
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(list->shownTrack(list->currentIndex().row()).id(), current);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(sourceResets.count(), 0);
}

}  // namespace
}  // namespace corvane::app::library::testing
