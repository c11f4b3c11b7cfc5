#include <gtest/gtest.h>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/services/meta_resolver/smart_track_replacement_service.h"
#include "app/services/meta_resolver/smart_track_replacement_service.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

using LoadStatus = CurrentPlaylistLoadStatus;

class CurrentPlaylistCubitTest : public LibraryFixture {
 protected:
  CurrentPlaylistCubit cubitOver() { return CurrentPlaylistCubit(playlistDao()); }
  QList<bridge::Track> storedTracks(const QString& name) {
    return await(playlistDao().loadPlaylist(name)).tracks();
  }
};

TEST_F(CurrentPlaylistCubitTest, OpensAndPagesByForty) {
  filledPlaylist("Empty", 0);
  filledPlaylist("Small", 40);
  filledPlaylist("Big", 41);
  CurrentPlaylistCubit cubit(playlistDao());

  struct Case {
    QString open;
    LoadStatus status;
    qint64 total;
    int loaded;
    bool hasMore;
  };
  const std::vector<Case> cases = {
      {"Empty", LoadStatus::success, 0, 0, false},
      {"small", LoadStatus::success, 40, 40, false},  // letter case ignored
      {"Big", LoadStatus::partial, 41, 40, true},
  };
  for (const auto& c : cases) {
    await(cubit.openPlaylist(c.open));
    const auto& s = cubit.state();
    EXPECT_TRUE(s.isFetched) << c.open.toStdString();
    EXPECT_EQ(s.status, c.status) << c.open.toStdString();
    EXPECT_EQ(s.totalTracks, c.total);
    EXPECT_EQ(s.playlist.tracks().size(), c.loaded);
    EXPECT_EQ(s.hasMore, c.hasMore);
    EXPECT_FALSE(s.isLoadingMore);
  }
  await(cubit.loadMoreTracks());
  EXPECT_EQ(cubit.state().playlist.tracks().size(), 41);
  EXPECT_EQ(cubit.state().status, LoadStatus::success);
  EXPECT_FALSE(cubit.state().hasMore);
  EXPECT_EQ(ids(cubit.currentPlaylist()->tracks()), ids(storedTracks("Big")));
  // Nothing more to load: the state stays.
  const auto done = cubit.state();
  await(cubit.loadMoreTracks());
  EXPECT_EQ(cubit.state(), done);
}

TEST_F(CurrentPlaylistCubitTest, DeferredOpenAndMissingPlaylist) {
  filledPlaylist("Big", 41);
  CurrentPlaylistCubit cubit(playlistDao());
  await(cubit.openPlaylist("Big", true));
  EXPECT_TRUE(cubit.state().playlist.tracks().isEmpty());
  EXPECT_TRUE(cubit.state().hasMore);
  const auto all = await(cubit.ensureAllTracksLoaded());
  EXPECT_EQ(all.tracks().size(), 41);

  await(cubit.openPlaylist("Nope"));
  EXPECT_EQ(cubit.state().status, LoadStatus::error);
  EXPECT_EQ(cubit.state().errorMessage, QStringLiteral("Playlist \"Nope\" not found"));
  EXPECT_EQ(cubit.state().playlist.name(), "Nope");
  // The last good playlist stays the current one.
  EXPECT_EQ(cubit.currentPlaylist()->name(), "Big");
}

TEST_F(CurrentPlaylistCubitTest, SavesOnlyAFullReorder) {
  filledPlaylist("P", 40);
  CurrentPlaylistCubit cubit(playlistDao());
  await(cubit.openPlaylist("P"));
  auto tracks = cubit.state().playlist.tracks();

  auto partial = tracks.mid(0, 39);
  try {
    await(cubit.updatePlaylist(partial));
    FAIL() << "a partial list was saved";
  } catch (const CurrentPlaylistStateError& e) {
    EXPECT_EQ(e.message(),
              "Refusing to save partial playlist reorder: expected 40 tracks, got 39.");
  }
  auto foreign = tracks;
  foreign[5] = song("foreign");
  try {
    await(cubit.updatePlaylist(foreign));
    FAIL() << "a foreign track was saved";
  } catch (const CurrentPlaylistStateError& e) {
    EXPECT_EQ(e.message(), "Refusing to save playlist reorder with mismatched track set.");
  }
  EXPECT_EQ(ids(storedTracks("P")), ids(tracks));

  std::reverse(tracks.begin(), tracks.end());
  await(cubit.updatePlaylist(tracks));
  EXPECT_EQ(cubit.state().status, LoadStatus::success);
  EXPECT_EQ(ids(cubit.state().playlist.tracks()), ids(tracks));
  EXPECT_EQ(ids(storedTracks("P")), ids(tracks));
}

TEST_F(CurrentPlaylistCubitTest, RemovesAndFollowsReplacements) {
  filledPlaylist("P", 41);
  CurrentPlaylistCubit cubit(playlistDao());
  await(cubit.openPlaylist("P"));
  const auto removed = await(cubit.removeTrack(song("t3")));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->first.id(), "t3");
  EXPECT_EQ(removed->second, 3);
  EXPECT_EQ(cubit.state().playlist.tracks().size(), 39);
  EXPECT_EQ(cubit.state().totalTracks, 40);
  EXPECT_TRUE(cubit.state().hasMore);
  EXPECT_EQ(await(cubit.removeTrack(song("absent"))), std::nullopt);
  // The next page starts where the stored entries now are: only t40 is left.
  await(cubit.loadMoreTracks());
  EXPECT_EQ(cubit.state().playlist.tracks().size(), 40);
  EXPECT_EQ(cubit.state().playlist.tracks().back().id(), "t40");
  EXPECT_FALSE(cubit.state().hasMore);

  // A replacement by a track already in the list drops the old one.
  cubit.applyReplacement(song("t0"), song("t1"), {"P"});
  EXPECT_EQ(cubit.state().playlist.tracks().size(), 39);
  EXPECT_EQ(cubit.state().totalTracks, 39);
  // Replacements arrive through the app-wide stream of applied replacements.
  plugins::SmartTrackReplacementService::applied().add(
      plugins::TrackReplacement{song("t1"), song("new", "New"), {"P"}});
  drainEvents();
  EXPECT_EQ(cubit.state().playlist.tracks().front().id(), "new");
  // Other playlists' replacements, or by another letter case, are ignored.
  const auto before = cubit.state();
  cubit.applyReplacement(song("t2"), song("z"), {"Other", "p"});
  EXPECT_EQ(cubit.state(), before);
}

TEST_F(CurrentPlaylistCubitTest, EntriesWithoutTrackRowsEndThePaging) {
  const qint64 id = playlist("Holes");
  for (int i = 0; i < 45; ++i) {
    // Every tenth entry points at no track.
    entry(id, i % 10 == 0 ? std::nullopt : std::optional<qint64>(track(QString::number(i))), i);
  }
  CurrentPlaylistCubit cubit(playlistDao());
  await(cubit.openPlaylist("Holes"));
  EXPECT_EQ(cubit.state().totalTracks, 45);
  const auto all = await(cubit.ensureAllTracksLoaded());
  EXPECT_EQ(all.tracks().size(), 40);
  EXPECT_FALSE(cubit.state().hasMore);
  EXPECT_EQ(cubit.state().status, LoadStatus::success);
  QSet<QString> ids;
  for (const auto& t : all.tracks()) ids.insert(t.id());
  EXPECT_EQ(ids.size(), 40);
}

TEST_F(CurrentPlaylistCubitTest, ANewerOpenWins) {
  filledPlaylist("A", 41, "a");
  filledPlaylist("B", 3, "b");
  CurrentPlaylistCubit cubit(playlistDao());
  auto first = cubit.openPlaylist("A", true);
  auto second = cubit.openPlaylist("B");
  await(std::move(first));
  await(std::move(second));
  await(cubit.loadMoreTracks());
  EXPECT_EQ(cubit.state().playlist.name(), "B");
  for (const auto& t : cubit.state().playlist.tracks()) EXPECT_TRUE(t.id().startsWith("b"));
  await(cubit.refreshAfterImport());
  EXPECT_EQ(cubit.state().playlist.tracks().size(), 3);
}

}  // namespace
}  // namespace corvane::app::library::testing
