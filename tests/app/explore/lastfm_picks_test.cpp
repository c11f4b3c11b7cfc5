/*
 * Tests the home page's shelf of Last.fm picks, from the station's HTTP answer to the tracks shown
 * and played. open() prepares the answer and the setting, builds the cubits, signs in and then
 * shows the page, whose recommendedTracks callback leads to the Last.fm cubit. The sign-in is
 * static state shared by the whole process, so it is cleared before and after each test.
 */
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/repository/settings_repository.h"
#include "app/screens/explore/home_shelves.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/scrobble/lastfm_api.h"
#include "tests/app_support/app_test_support.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app/explore/explore_test_support.h"

namespace corvane::app::explore::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using app::testing::waitUntil;

// The home page with the user's Last.fm picks switched on, signed in to a stand-in of the
// service whose recommended station is given per test; the picks resolve through the test
// content resolver.
class LastFmPicksTest : public ExploreFixture {
 protected:
  void SetUp() override {
    ExploreFixture::SetUp();
    scrobble::LastFmAPI::clearAll();
    // Points the API at the loopback server, so the station request is answered by the handler
    // that open() sets.
    scrobble::LastFmAPI::webRoot = QString::fromStdString(lastfmServer.url(""));
  }
  // The page reaches both cubits through bare pointers, so the window goes first, then the cubits,
  // and last the base fixture with the database and service they were built on.
  void TearDown() override {
    explore = nullptr;
    host.reset();
    lastfm.reset();
    settings.reset();
    scrobble::LastFmAPI::clearAll();
    ExploreFixture::TearDown();
  }

  void open(const std::string& station, int width) {
    // The station text is captured by value because the handler stays in use after open() has
    // returned.
    lastfmServer.set_handler([station](const RecordedRequest& r) {
      // The whole target has to match, including the user name listener that is set below; a
      // different path gets a 404.
      if (r.target == "/player/station/user/listener/recommended") {
        return CannedResponse::text(station);
      }
      return CannedResponse::text("", 404);
    });
    // Stored before the settings cubit is built, so that the cubit finds the picks switched on
    // when it loads.
    db::testing::await(db::SettingsDAO(db).putSettingBool(QStringLiteral("lastFMUIPicks"), true));
    settings = std::make_unique<SettingsCubit>(SettingsRepository(db::SettingsDAO(db)),
                                               SettingsCubit::AutoBackupCheck());
    ASSERT_TRUE(waitUntil([&] { return settings->state().isLoaded; }));
    lastfm = std::make_unique<LastdotfmCubit>(db::CacheDAO(db), nullptr, service.get(),
                                              db::SettingsDAO(db), nullptr);
    // Awaited first, so that the restore cannot interfere with the sign-in that is set by hand
    // below.
    db::testing::await(lastfm->restored());
    // Signed in as the holder would be after a restore.
    scrobble::LastFmAPI::setAPIKey(QStringLiteral("KEY"));
    scrobble::LastFmAPI::setUsername(QStringLiteral("listener"));
    scrobble::LastFmAPI::isAuthenticated = true;

    host = std::make_unique<QWidget>();
    new l10n::LocalizationScope(host.get(), {QStringLiteral("en")});
    AppTheme().apply(host.get());
    host->resize(width, 760);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    ExploreScreenServices services;
    services.pluginService = service.get();
    services.plugins = pluginBloc.get();
    services.settings = settings.get();
    services.mediaItem = &player->mediaItem;
    services.playPlaylist = [this](const Playlist& playlist, int index) {
      played.append({playlist, index});
    };
    // lastfm is read when the page calls, not when the callback is made, so the cubit has to live
    // as long as the page can ask.
    services.recommendedTracks = [this](QStringList ids) {
      return lastfm->getRecommendedTracks(std::move(ids));
    };
    explore = new ExploreScreen(std::move(services), host.get());
    layout->addWidget(explore);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }

  LoopbackHttpServer lastfmServer;
  std::unique_ptr<SettingsCubit> settings;
  std::unique_ptr<LastdotfmCubit> lastfm;
};

TEST_F(LastFmPicksTest, TheShelfShowsTheRecommendedTracksThatResolveAndPlaysThem) {
  // A blank name is skipped; the others are looked up on the content resolver.
  open(R"({"playlist":[{"name":"Track Nine","artists":[]},{"name":"   "}]})", 1100);
  ASSERT_TRUE(waitUntil([&] { return explore->lastFmShelf() != nullptr; }));
  HomeTrackShelf* shelf = explore->lastFmShelf();
  EXPECT_EQ(shelf->title(), QStringLiteral("Last.Fm Picks"));
  TrackListView* list = shelf->list();
  // Two names went in. Track Nine resolves to radio::t9 and the name of three spaces is skipped,
  // which leaves one tile.
  ASSERT_EQ(list->shownCount(), 1);
  EXPECT_EQ(list->shownTrack(0).title(), QStringLiteral("Track Nine"));
  EXPECT_EQ(list->shownTrack(0).id(), QStringLiteral("radio::t9"));
  // A tap plays the picks from that track.
  const QRect row = list->shownRowRect(0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(20, row.height() / 2));
  ASSERT_EQ(played.size(), 1);
  EXPECT_EQ(played[0].first.name(), QStringLiteral("Last.Fm Picks"));
  EXPECT_EQ(played[0].second, 0);
  // The pictures are only written, one at 1100 pixels wide and one at 420; no check reads them.
  host->grab().save(QStringLiteral(CORVANE_BINARY_DIR "/tests/lastfm_picks_wide.png"));
  host->resize(420, 760);
  // One turn of the event loop lets the layout follow the new width before the second picture.
  QTest::qWait(0);
  host->grab().save(QStringLiteral(CORVANE_BINARY_DIR "/tests/lastfm_picks_narrow.png"));
}

TEST_F(LastFmPicksTest, TheShelfStaysHiddenWhenThereAreNoPicks) {
  // An empty playlist and an answer without that field have to end the same way, with no shelf.
  for (const std::string station : {R"({"playlist":[]})", R"({"nothing":1})"}) {
    open(station, 1100);
    // The shelf is also null before the answer has been handled, so the check has to wait until no
    // picks are pending.
    ASSERT_TRUE(waitUntil([&] {
      return !lastfmServer.requests().empty() && !explore->lastFmPicksPending();
    })) << station;
    EXPECT_EQ(explore->lastFmShelf(), nullptr) << station;
  }
}

}  // namespace
}  // namespace corvane::app::explore::testing
