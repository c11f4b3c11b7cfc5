/*
 * Records plays through a HistoryDAO, builds HistoryCubit and RecentlyCubit over the same
 * database, and compares the ids they publish, newest first. Both cubits publish asynchronously,
 * so each test waits on isInitial or serial before it looks at the lists. One test also records a
 * play while the cubits are live, to cover updates after the first read.
 */
#include <gtest/gtest.h>

#include "app/blocs/explore/recently_cubit.h"
#include "app/blocs/history/history_cubit.h"
#include "tests/app/browse/browse_test_support.h"

namespace corvane::app::browse::testing {
namespace {

bridge::Track track(const QString& id) {
  return bridge::Track(id, QStringLiteral("title ") + id, bridge::SharedList<bridge::ArtistSummary>(),
                       std::nullopt, 180000u,
                       bridge::Artwork(QString(), std::nullopt, std::nullopt,
                                       bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

QStringList ids(const QList<bridge::Track>& tracks) {
  QStringList out;
  for (const auto& t : tracks) out << t.id();
  return out;
}

class HistoryCubitTest : public BrowseTest {
 protected:
  db::HistoryDAO dao() { return db::HistoryDAO(db, db::TrackDAO(db)); }
  // Awaits the write, so plays are stored in call order, which the expected lists rely on.
  void play(const char* id) { await(dao().recordPlay(track(QString::fromUtf8(id)))); }
};

TEST_F(HistoryCubitTest, AnEmptyHistoryPublishesAnEmptyList) {
  HistoryCubit history(dao());
  RecentlyCubit recently(dao());
  // An empty list alone could be a state that was not filled yet, so isInitial must clear first.
  ASSERT_TRUE(waitUntil([&] { return !history.state().isInitial && !recently.state().isInitial; }));
  EXPECT_TRUE(history.state().tracks.isEmpty());
  EXPECT_TRUE(recently.state().tracks.isEmpty());
}

TEST_F(HistoryCubitTest, BothListsFollowEveryPlayAndKeepEachTrackAtItsNewestPlay) {
  play("p::a");
  play("p::b");
  play("p::a");
  HistoryCubit history(dao());
  RecentlyCubit recently(dao());
  // The first read and the subscription's first signal: two reads each.
  ASSERT_TRUE(waitUntil([&] { return history.state().serial >= 2 && recently.state().serial >= 2; }));
  EXPECT_EQ(ids(history.state().tracks), (QStringList{"p::a", "p::b"}));
  EXPECT_EQ(ids(recently.state().tracks), (QStringList{"p::a", "p::b"}));

  // Serials taken before the play let the wait tell a newer state from those already checked.
  const auto seenHistory = history.state().serial;
  const auto seenRecently = recently.state().serial;
  play("p::c");
  ASSERT_TRUE(waitUntil([&] {
    return history.state().serial > seenHistory && recently.state().serial > seenRecently;
  }));
  EXPECT_EQ(ids(history.state().tracks), (QStringList{"p::c", "p::a", "p::b"}));
  EXPECT_EQ(ids(recently.state().tracks), (QStringList{"p::c", "p::a", "p::b"}));
}

TEST_F(HistoryCubitTest, RecentlyPlayedCountsTheFifteenNewestPlays) {
  // Twenty plays of seven tracks; the 15 newest rows hold five of them.
  play("p::old1");
  play("p::old2");
  for (int round = 0; round < 3; ++round) {
    for (const char* id : {"p::1", "p::2", "p::3", "p::4", "p::5"}) play(id);
  }
  // This is play 18: two, then 3 x 5, then this one. The newest 15 are this play and the last 14
  // of the loop, so p::1 to p::5 all remain but the only play of p::old2 falls outside.
  play("p::old1");
  HistoryCubit history(dao());
  RecentlyCubit recently(dao());
  ASSERT_TRUE(waitUntil([&] { return history.state().serial >= 2 && recently.state().serial >= 2; }));
  EXPECT_EQ(ids(recently.state().tracks),
            (QStringList{"p::old1", "p::5", "p::4", "p::3", "p::2", "p::1"}));
  EXPECT_EQ(history.state().tracks.size(), 7);
}

}  // namespace
}  // namespace corvane::app::browse::testing
