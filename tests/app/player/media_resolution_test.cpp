/*
 * Checks how a track becomes something playable and when related songs are looked for. The
 * resolver gets no plug-in side, so a track succeeds only through a download record, and the
 * others show which message they fail with. Overlapping calls for one id are held open by a
 * database future that the test completes itself. The related-songs test reads the log, since an
 * attempted fetch must fail here and leave a line.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/core/events/global_event_bus.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/player/media_resolver_service.h"
#include "app/services/player/related_songs_manager.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::player {
namespace {

using db::testing::makeTrack;
using testing::await;
using testing::LogCapture;
using testing::Tones;

class MediaResolutionTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    testing::app();
    DaoTest::SetUp();
  }
  // Resolves with a fresh resolver and returns the exception's text. An unexpected success yields
  // an empty string, which then fails the comparison with the expected message.
  QString failureOf(const bridge::Track& track) {
    MediaResolverService resolver(nullptr, db);
    try {
      await(resolver.resolve(track));
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  }
  void recordDownload(const bridge::Track& track, const QString& file) {
    db::TrackDAO tracks(db);
    db::DownloadDAO downloads(db, tracks, db::PlaylistDAO(db, tracks));
    const QFileInfo info(file);
    await(downloads.putDownloadRecord(info.fileName(), info.absolutePath(), std::nullopt, track));
  }
};

TEST_F(MediaResolutionTest, ADownloadedTrackPlaysFromItsFileWithoutAPlugin) {
  const QString file = Tones::instance().tone(2);
  // Both kinds of id take the same path: with a record, neither a plug-in id nor a local:: id gets
  // beyond the file on disk.
  for (const QString id : {"p::song", "local::file"}) {
    const auto track = makeTrack(id, "Song");
    recordDownload(track, file);
    MediaResolverService resolver(nullptr, db);
    LogCapture log;
    const auto source = await(resolver.resolve(track));
    EXPECT_TRUE(source.isOffline);
    EXPECT_EQ(source.uri, QUrl::fromLocalFile(file));
    EXPECT_FALSE(source.headers);
    EXPECT_TRUE(log.contains("MediaResolverService: Playing Offline: Song"));
  }
}

TEST_F(MediaResolutionTest, TracksThatCannotReachAPluginFailWithTheirMessages) {
  QList<QString> busErrors;
  // Declared after busErrors and therefore destroyed before it, so what is tied to this object
  // ends while the list still exists.
  QObject context;
  GlobalEventBus::instance().listen(&context,
                                    [&](const AppErrorPtr& e) { busErrors << e->toString(); });
  EXPECT_EQ(failureOf(makeTrack("local::gone", "Old")),
            "Exception: Local file not found for \"Old\" — it may have been deleted or moved.");
  EXPECT_EQ(failureOf(makeTrack("nocolons", "Bad")),
            "Exception: Cannot resolve stream for \"Bad\" — malformed media ID: \"nocolons\"");
  // Bus events arrive through the event loop and have to be run first. Only the malformed id is
  // announced there; the missing file shows up in the exception alone.
  db::testing::drainEvents();
  EXPECT_EQ(busErrors, QList<QString>{"Malformed media ID: \"nocolons\""});
}

TEST_F(MediaResolutionTest, CallsForOneIdShareOneResolution) {
  recordDownload(makeTrack("p::a"), Tones::instance().tone(2));
  // The database opens later, so both calls arrive while the first is still running.
  auto opening = db::DbFuture::pending();
  MediaResolverService resolver(nullptr, opening);
  LogCapture log;
  // Neither call is awaited yet. The second passes a different Track object with the same id,
  // which shows that sharing goes by the id.
  auto first = resolver.resolve(makeTrack("p::a"));
  auto second = resolver.resolve(makeTrack("p::a", "another object"));
  EXPECT_TRUE(resolver.isResolving("p::a"));
  opening.complete(database);
  EXPECT_TRUE(await(std::move(first)).isOffline);
  EXPECT_TRUE(await(std::move(second)).isOffline);
  EXPECT_FALSE(resolver.isResolving("p::a"));
  // Two answers but one log line: the second caller received the result of the first resolution.
  EXPECT_EQ(log.lines().filter("Playing Offline").size(), 1);
  // Done: the next call looks again.
  await(resolver.resolve(makeTrack("p::a")));
  EXPECT_EQ(log.lines().filter("Playing Offline").size(), 2);
}

TEST_F(MediaResolutionTest, RelatedSongsAreNotFetchedWhenTheyCannotApply) {
  RelatedSongsManager related(nullptr, db);
  int appended = 0;
  related.onAppend = [&](const QList<bridge::Track>&, bool) { ++appended; };
  LogCapture log;
  // With 0 the fetch may go ahead; the second call below passes 1 instead and is held back for
  // that reason.
  const auto last = [] { return 0; };
  // Each call up to the switched-off preference breaks one condition: the loop mode, the
  // callback's value, a local:: id, an id without a plug-in part, and the preference itself. One
  // that slipped through would fail for want of a plug-in and leave the log line checked below.
  await(related.checkForRelatedSongs(makeTrack("p::a"), LoopMode::all, last));
  await(related.checkForRelatedSongs(makeTrack("p::a"), LoopMode::off, [] { return 1; }));
  await(related.checkForRelatedSongs(makeTrack("local::a"), LoopMode::off, last));
  await(related.checkForRelatedSongs(makeTrack("bad"), LoopMode::off, last));
  await(db::SettingsDAO(db).putSettingBool("autoPlaySimilarItems", false));
  await(related.checkForRelatedSongs(makeTrack("p::a"), LoopMode::off, last));
  EXPECT_TRUE(log.lines().filter("Failed to get related songs").isEmpty());
  // Switched on again, the radio is asked for (and fails here, where no plug-in runs).
  await(db::SettingsDAO(db).putSettingBool("autoPlaySimilarItems", true));
  // Looping one track does not prevent the fetch, unlike LoopMode::all above.
  await(related.checkForRelatedSongs(makeTrack("p::a"), LoopMode::one, last));
  EXPECT_FALSE(log.lines().filter("RelatedSongsManager: Failed to get related songs: ").isEmpty());
  EXPECT_EQ(appended, 0);
}

}  // namespace
}  // namespace corvane::app::player
