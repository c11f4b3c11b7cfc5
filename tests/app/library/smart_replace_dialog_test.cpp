// The smart-replace dialog over the real player and a real resolver plug-in that finds copies
// of a saved track on a server on the loopback interface.

#include <gtest/gtest.h>

#include <QTest>

#include <QLabel>

#include <map>
#include <mutex>
#include <sstream>

#include "app/core/services/snackbar_service.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/sheets/smart_replace_dialog.h"
#include "app/services/audio_session.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/player/mpv_player.h"
#include "tests/app/library/plugin_world.h"
#include "tests/app_support/painted_pixels.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::library::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

// The loopback server answers from `bodies`, and `mutex` guards that map because `serve` fills it
// on the test's thread while the server's handler reads it. The player, the messenger and the
// options sheet's holders are real objects wired to one host window, so a test drives the dialog
// by clicks and reads the outcome from the queue, the database and the snackbar.
class SmartReplaceTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    // The null output drops the sound and the untimed option keeps it from pacing playback in real
    // time. These are defaults, so they are set before the player is built below.
    player::MpvPlayer::setDefaultOptions({{"ao", "null"}, {"ao-null-untimed", "yes"}});
    // The program-wide database is pointed at the fixture's own, so the DAOs and the player work
    // on the same data. TearDown empties it again.
    db::DBProvider::db = db;
    // A path that was never served gives 404, while a path served with no lines gives an ordinary
    // empty answer; the test without copies relies on that difference.
    server = std::make_unique<LoopbackHttpServer>([this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      auto it = bodies.find(r.target);
      return it == bodies.end() ? CannedResponse::text("", 404) : CannedResponse::text(it->second);
    });
    plugins = pluginWorld(dir.path() / "packages");
    host = hostWindow(720, 820);
    messenger = std::make_unique<ScaffoldMessenger>(host.get());
    SnackbarService::messengerKey().attach(messenger.get());
    session.grantFocus = true;
    musicPlayer = std::make_unique<player::CorvaneMusicPlayer>(
        player::CorvaneMusicPlayer::Options{db, plugins.get(), &session});
    // Waited for so that a restore still under way cannot interfere with the queue a test loads.
    await(musicPlayer->sessionRestored());
    // The resolver is global and the replacement captures this fixture, so the earlier one is kept
    // here and put back first thing in TearDown.
    savedResolver = SheetHolders::resolver();
    SheetHolders::resolver() = [this](const QWidget*) {
      SheetHolders holders;
      holders.player = musicPlayer.get();
      return holders;
    };
  }
  void TearDown() override {
    // The order matters: nothing may reach the fixture through the resolver once the player goes,
    // the player is stopped before it is destroyed, and it goes before the plug-ins it holds a
    // plain pointer to. The messenger's key is detached before the messenger is deleted.
    SheetHolders::resolver() = savedResolver;
    if (musicPlayer) await(musicPlayer->stop());
    musicPlayer.reset();
    SnackbarService::messengerKey().attach(nullptr);
    messenger.reset();
    host.reset();
    plugins.reset();
    server.reset();
    // Lets work that the destroyed objects left in the event queue run while the database is still
    // set.
    runEventsFor(50);
    db::DBProvider::db = db::DbFuture();
    LibraryFixture::TearDown();
  }
  // The address whose answer lists the copies the plug-in finds; a track titled with it is
  // searched there.
  QString serve(const std::string& path, const std::string& lines) {
    // Each line gets a space and the address appended: "first\nsecond" becomes two lines, "first"
    // and "second", each followed by the address of `path`. Empty input yields an empty body,
    // since getline then reads no line at all.
    std::lock_guard lock(mutex);
    const QString address = QString::fromStdString(server->url(path));
    std::string body;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) body += line + " " + address.toStdString() + "\n";
    bodies[path] = body;
    return address;
  }
  template <class Content>
  Content* topmost() {
    // Set anew on each poll, so a route that is closing or holds other content leaves it null, and
    // null is also what the caller gets when the wait runs out. Callers check for it.
    Content* found = nullptr;
    waitUntil(
        [&] {
          auto* route = ModalRoute::topmostOver(host.get());
          found =
              route && !route->isClosing() ? qobject_cast<Content*>(route->content()) : nullptr;
          return found != nullptr;
        });
    return found;
  }
  // A route that is still animating out counts as gone, so this holds as soon as closing has
  // begun.
  bool noRouteOpen() {
    return waitUntil([&] {
      auto* route = ModalRoute::topmostOver(host.get());
      return !route || route->isClosing();
    });
  }
  // Opens the dialog as a user does: the track's options, then "Smart Replace".
  SmartReplaceDialog* openFromSheet(const bridge::Track& track) {
    showMoreBottomSheet(host.get(), track);
    auto* sheet = topmost<TrackOptionsBottomSheet>();
    // EXPECT with an early return stands in for ASSERT, which cannot be used in a function that
    // returns a value. The caller's own ASSERT on the null result then ends the test.
    EXPECT_NE(sheet, nullptr);
    if (!sheet) return nullptr;
    QWidget* entry = sheet->entry(textsOf(host.get()).menuSmartReplace());
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    return topmost<SmartReplaceDialog>();
  }
  QString snackbar() const {
    auto* s = messenger->currentSnackbar();
    return s ? s->message() : QString();
  }

  // Members are destroyed in reverse order, so `mutex` and `bodies` would go before the server
  // whose handler uses them. TearDown therefore resets the server explicitly while both are alive.
  std::unique_ptr<LoopbackHttpServer> server;
  std::mutex mutex;
  std::map<std::string, std::string> bodies;
  std::shared_ptr<plugins::PluginService> plugins;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<ScaffoldMessenger> messenger;
  // Declared before the player, which keeps a pointer to it, so it outlives the player.
  player::AudioSession session;
  std::unique_ptr<player::CorvaneMusicPlayer> musicPlayer;
  SheetHolders::Resolver savedResolver;
};

TEST_F(SmartReplaceTest, APickedCopyReplacesTheTrackInItsPlaylistAndTheQueue) {
  const QString address = serve("/copies", "first\nsecond");
  const auto gone = song("gone::1", address);
  auto dao = playlistDao();
  const qint64 road = await(dao.ensurePlaylist("Road"));
  await(dao.addTrackToPlaylist(road, gone));
  await(musicPlayer->loadPlaylist(Playlist({gone}, "Road", PlaylistType::userPlaylist), false));
  ASSERT_EQ(ids(musicPlayer->queueTracks()), QStringList{"gone::1"});

  auto* dialog = openFromSheet(gone);
  ASSERT_NE(dialog, nullptr);
  // Waits for the search to end rather than for a list, so that an empty result fails at once on
  // the next check instead of using up the whole wait.
  ASSERT_TRUE(waitUntil([&] { return dialog->phase() != SmartReplaceDialog::Phase::searching; }));
  ASSERT_EQ(dialog->phase(), SmartReplaceDialog::Phase::listed);
  const auto rows = dialog->rows();
  ASSERT_GE(rows.size(), 1);
  EXPECT_TRUE(rows[0]->isSelected()) << "the best match is highlighted";
  for (int i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i]->isSelected());
  EXPECT_EQ(rows[0]->findChildren<CorvaneDialogBadge*>().first()->label(), "Best match");
  QTest::qWait(300);  // the entrance, for the picture only
  EXPECT_EQ(rows[0]->elidedSubtitle(), "Plug-in content") << "no artists: the plug-in alone";
  grabTo(*host, "smart_replace_dialog");

  // Read before the click, because picking a row closes the dialog and its candidates may go with
  // it.
  const QString replacement = dialog->candidates().first().track.id();
  QTest::mouseClick(rows[0], Qt::LeftButton, {}, rows[0]->rect().center());
  ASSERT_TRUE(noRouteOpen());
  EXPECT_EQ(snackbar(), "Replaced in 1 playlist and updated the queue.");
  EXPECT_EQ(ids(await(dao.loadPlaylist("Road")).tracks()), QStringList{replacement});
  // The playlist is read back from the database above; the queue is polled because the player may
  // take up the change a little later.
  EXPECT_TRUE(waitUntil([&] { return ids(musicPlayer->queueTracks()) == QStringList{replacement}; }));
}

TEST_F(SmartReplaceTest, WithoutCopiesTheDialogSaysSoAndOnlyCloses) {
  const auto lonely = song("gone::2", serve("/nothing", ""));
  auto* dialog = openFromSheet(lonely);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitUntil([&] { return dialog->phase() != SmartReplaceDialog::Phase::searching; }));
  EXPECT_EQ(dialog->phase(), SmartReplaceDialog::Phase::empty);
  QStringList texts;
  for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("No replacement found"));
  EXPECT_TRUE(texts.contains("None of the loaded resolver plugins returned a strong enough match."));
  grabTo(*host, "smart_replace_no_match");
  // In a narrow window the dialog narrows with it and its texts wrap.
  host->resize(400, 820);
  drainEvents();
  // At most 360 px of the 400 px window, so 40 px stay free across both sides together.
  EXPECT_LE(dialog->width(), 400 - 40);
  grabTo(*host, "smart_replace_no_match_narrow");
  CorvaneDialogSurface* surface = dialog;
  ASSERT_EQ(surface->buttons().size(), 1);
  EXPECT_EQ(surface->buttons()[0]->action().label, "Close");
  QTest::mouseClick(surface->buttons()[0], Qt::LeftButton, {},
                    surface->buttons()[0]->rect().center());
  EXPECT_TRUE(noRouteOpen());
}

// In a compact window the candidate's title stays readable in the languages with long badges:
// the best-match badge shortens, the title keeps its room and is painted there.
TEST_F(SmartReplaceTest, ACompactRowKeepsItsTitleReadableAndShortensTheBadge) {
  host->resize(400, 800);
  const QString address = serve("/compact", "first\nsecond");
  const auto gone = song("gone::3", address);
  for (const char* language : {"de", "fr"}) {
    SCOPED_TRACE(language);
    // Set on the host before the sheet opens: `openFromSheet` looks the entry up by its text in
    // the host's current language.
    l10n::LocalizationScope::of(host.get())->setLocale(l10n::AppLocale{language, {}});
    auto* dialog = openFromSheet(gone);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->phase() == SmartReplaceDialog::Phase::listed; }));
    drainEvents();
    CorvaneDialogTile* row = dialog->rows().first();
    const auto badges = row->findChildren<CorvaneDialogBadge*>();
    // Children come back in the order they were added: the best-match badge first, the percentage
    // second.
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->label(), textsOf(host.get()).smartReplaceBestMatch());
    EXPECT_LT(badges[0]->width(), badges[0]->sizeHint().width()) << "the badge shortens";
    EXPECT_EQ(badges[1]->width(), badges[1]->sizeHint().width()) << "the percentage stays whole";
    // The address that is the title shows a good part of itself, not its first letters only.
    const QString shown = row->elidedTitle();
    EXPECT_TRUE(shown.startsWith(address.left(14))) << shown.toStdString();
    // Painted: the title's ink reaches as far as its shown text, left of the badges.
    const QFontMetrics metrics(pixelFont(AppTextSizes::subtitle, QFont::DemiBold));
    // The text starts at x = 68. The band runs from there to the first badge, 10 px below the
    // row's top and over half of the height left between the margins: a 64 px row would give 22
    // px, which leaves the subtitle out.
    const int textLeft = 12 + 44 + 12;
    const QRect titleBand(textLeft, 10, badges[0]->mapTo(row, QPoint()).x() - textLeft,
                          (row->height() - 20) / 2);
    QRect ink;
    // Once the dialog has come in.
    EXPECT_TRUE(waitUntil([&] {
      // The picture is cut to the band first, so the ink's right edge counts from the text's start
      // and compares directly with the text's advance. The 6 px allow for a last glyph whose ink
      // ends short of its advance.
      ink = app::testing::inkBox(app::testing::paintedArea(row).copy(titleBand));
      return ink.right() >= metrics.horizontalAdvance(shown) - 6;
    })) << ink.right() << " of " << metrics.horizontalAdvance(shown);
    grabTo(*host, QStringLiteral("smart_replace_compact_%1").arg(language));
    // Closed before the next language, so that each round finds only its own sheet and dialog.
    ModalRoute::topmostOver(host.get())->pop();
    ASSERT_TRUE(noRouteOpen());
  }
}

TEST_F(SmartReplaceTest, TheTextsOfARowAndOfTheResult) {
  // Rounded to the nearest whole percent: 0.455 is 45.5 and shows as 46%, where cutting off would
  // give 45%.
  for (const auto& [confidence, text] : std::vector<std::pair<double, QString>>{
           {0.934, "93%"}, {0.455, "46%"}, {1.0, "100%"}, {0.0, "0%"}}) {
    EXPECT_EQ(SmartReplaceDialog::percentText(confidence), text) << confidence;
  }
  plugins::SmartTrackReplacementCandidate candidate{song("c::1", "Copy"), "Finder", 0.5};
  EXPECT_EQ(SmartReplaceDialog::subtitleOf(candidate), "Finder");
  candidate.track = bridge::Track(
      "c::1", "Copy",
      bridge::SharedList<bridge::ArtistSummary>(
          QList<bridge::ArtistSummary>{{{}, "Ann", std::nullopt, std::nullopt, std::nullopt},
                                       {{}, "Bo", std::nullopt, std::nullopt, std::nullopt}}),
      std::nullopt, 1000u, bridge::Artwork({}, std::nullopt, std::nullopt, bridge::ImageLayout::square),
      std::nullopt, false, std::nullopt);
  EXPECT_EQ(SmartReplaceDialog::subtitleOf(candidate), "Ann, Bo \u2022 Finder");

  struct Case {
    int playlists;
    bool queued;
    QString message;
  };
  // The four cases cover no playlist, one and several, since the wording changes between them; the
  // queue's part is appended to either opening.
  for (const Case& c : std::vector<Case>{
           {0, false, "Applied replacement."},
           {2, true, "Replaced in 2 playlists and updated the queue."},
           {1, false, "Replaced in 1 playlist."},
           {0, true, "Applied replacement and updated the queue."}}) {
    EXPECT_EQ(SmartReplaceDialog::resultMessage(host.get(), c.playlists, c.queued), c.message);
  }
}

}  // namespace
}  // namespace corvane::app::library::testing
