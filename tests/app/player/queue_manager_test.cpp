#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/player/queue_manager.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app/player/player_test_support.h"

namespace corvane::app::player {
namespace {

using bridge::Track;
using db::testing::await;
using db::testing::LogCapture;
using db::testing::makeTrack;

QList<Track> tracks(const QStringList& ids) {
  QList<Track> out;
  for (const auto& id : ids) out << makeTrack(id, "title " + id);
  return out;
}

QStringList ids(const QList<Track>& list) {
  QStringList out;
  for (const auto& t : list) out << t.id();
  return out;
}

class QueueManagerTest : public db::testing::DaoTest {
 protected:
  QStringList queueIds() const { return ids(queue->tracks()); }
  QString storedTitle(const QString& id) {
    const auto found = await(db::TrackDAO(db).getTracksByMediaIds({id}));
    return found.contains(id) ? found.find(id)->title() : QString();
  }
  QString current() const { return queue->currentTrack() ? queue->currentTrack()->id() : "-"; }

  void SetUp() override {
    testing::app();
    DaoTest::SetUp();
    queue = std::make_unique<QueueManager>(db);
  }

  std::unique_ptr<QueueManager> queue;
};

TEST_F(QueueManagerTest, LoadKeepsTheFirstOfEachIdAndFindsTheStartById) {
  int published = 0;
  auto sub = queue->tracksStream().listen([&](const TrackList&) { ++published; });
  queue->loadTracks(tracks({"a", "b", "a", "c"}), 2, "Album");
  EXPECT_EQ(queueIds(), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(current(), "a");
  EXPECT_EQ(queue->queueTitle().value(), "Album");
  EXPECT_EQ(published, 2);

  queue->loadTracks(tracks({"a", "b", "c"}), 9, "Other");
  EXPECT_EQ(queue->currentIndex(), 0);
  EXPECT_EQ(queue->remaining(), 2);
}

TEST_F(QueueManagerTest, ShuffledLoadStartsAtARandomTrackPutFirst) {
  queue->loadTracks({}, 0, "Empty", true);
  EXPECT_TRUE(queue->shuffleEnabled().value());
  EXPECT_TRUE(queue->tracks().isEmpty());
  EXPECT_EQ(queue->currentIndex(), 0);

  queue->loadTracks(tracks({"only"}), 0, "One", true);
  EXPECT_EQ(current(), "only");

  queue->loadTracks(tracks({"a", "b", "c", "d", "e"}), 0, "Many", true);
  EXPECT_EQ(queue->currentIndex(), 0);
  auto sorted = queueIds();
  sorted.sort();
  EXPECT_EQ(sorted, (QStringList{"a", "b", "c", "d", "e"}));
  // Switching shuffle off gives back the loaded order with the same track current.
  const QString was = current();
  queue->setShuffle(false);
  EXPECT_EQ(queueIds(), (QStringList{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(current(), was);
}

TEST_F(QueueManagerTest, AddingSkipsQueuedTracksAndRequeuesPlayedOnes) {
  queue->loadTracks(tracks({"a", "b", "c", "d"}), 2, "Q");
  EXPECT_EQ(queue->addTracks(tracks({"x", "x", "a", "d"})), 1);
  EXPECT_EQ(queueIds(), (QStringList{"a", "b", "c", "d", "x"}));

  EXPECT_FALSE(queue->addTrack(makeTrack("c")));  // the current one
  EXPECT_FALSE(queue->addTrack(makeTrack("d")));  // still to come
  EXPECT_TRUE(queue->addTrack(makeTrack("a")));   // played two places earlier
  EXPECT_EQ(queueIds(), (QStringList{"b", "c", "d", "x", "a"}));
  EXPECT_EQ(current(), "c");
  EXPECT_EQ(queue->currentIndex(), 1);
}

TEST_F(QueueManagerTest, PlayNextMovesOrInsertsTheTrackAfterTheCurrentOne) {
  EXPECT_TRUE(queue->addPlayNext(makeTrack("first")));
  EXPECT_EQ(queueIds(), QStringList{"first"});

  queue->loadTracks(tracks({"a", "b", "c", "d"}), 2, "Q");
  EXPECT_FALSE(queue->addPlayNext(makeTrack("c")));
  EXPECT_TRUE(queue->addPlayNext(makeTrack("a")));
  EXPECT_EQ(queueIds(), (QStringList{"b", "c", "a", "d"}));
  EXPECT_EQ(current(), "c");
  EXPECT_TRUE(queue->addPlayNext(makeTrack("new")));
  EXPECT_EQ(queueIds(), (QStringList{"b", "c", "new", "a", "d"}));
}

TEST_F(QueueManagerTest, MovesKeepTheCurrentTrackCurrent) {
  struct Case {
    int from, to, current;
    QStringList order;
    int newCurrent;
  };
  const Case cases[] = {
      {0, 3, 1, {"b", "c", "a", "d", "e"}, 0},
      {1, 4, 1, {"a", "c", "d", "b", "e"}, 3},
      {4, 0, 2, {"e", "a", "b", "c", "d"}, 3},
      {2, 3, 0, {"a", "b", "c", "d", "e"}, 0},   // dropping right after itself: no move
      {7, 0, 0, {"a", "b", "c", "d", "e"}, 0},   // outside the queue
      {0, 99, 0, {"b", "c", "d", "e", "a"}, 4},  // past the end goes last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to);
    queue->loadTracks(tracks({"a", "b", "c", "d", "e"}), c.current, "Q");
    queue->moveTrack(c.from, c.to);
    EXPECT_EQ(queueIds(), c.order);
    EXPECT_EQ(queue->currentIndex(), c.newCurrent);
  }
}

TEST_F(QueueManagerTest, RemovingAndJumpingRefuseInvalidIndexes) {
  queue->loadTracks(tracks({"a", "b", "c", "d", "e"}), 2, "Q");
  EXPECT_FALSE(queue->removeTrackAt(2));
  EXPECT_FALSE(queue->removeTrackAt(5));
  EXPECT_TRUE(queue->removeTrackAt(0));
  EXPECT_EQ(current(), "c");
  EXPECT_EQ(queue->currentIndex(), 1);

  LogCapture log;
  queue->loadTracks(tracks({"a", "b", "c", "d", "e"}), 1, "Q");
  queue->jumpTo(7);
  EXPECT_TRUE(log.contains("QueueManager: jumpTo: index 7 out of bounds (len: 5)"));
  EXPECT_EQ(queue->currentIndex(), 1);
  queue->jumpTo(4);
  EXPECT_EQ(current(), "e");
}

TEST_F(QueueManagerTest, ReplacingATrackDropsAnExistingCopyOfTheNewOne) {
  queue->loadTracks(tracks({"a", "b", "c", "d"}), 1, "Q");
  EXPECT_FALSE(queue->replaceTrack("zz", makeTrack("y")));
  EXPECT_TRUE(queue->replaceTrack("c", makeTrack("y")));
  EXPECT_EQ(queueIds(), (QStringList{"a", "b", "y", "d"}));
  // The new track was already queued as the current entry: the current position follows it.
  EXPECT_TRUE(queue->replaceTrack("d", makeTrack("b")));
  EXPECT_EQ(queueIds(), (QStringList{"a", "y", "b"}));
  EXPECT_EQ(current(), "b");
  EXPECT_TRUE(queue->replaceTrack("b", makeTrack("b", "new title")));
  EXPECT_EQ(queue->currentTrack()->title(), "new title");
}

TEST_F(QueueManagerTest, ShuffleOffRestoresTheOrderWithEditsMadeMeanwhile) {
  queue->loadTracks(tracks({"a", "b", "c", "d", "e"}), 1, "Q");
  queue->setShuffle(true);
  EXPECT_EQ(current(), "b");
  EXPECT_EQ(queue->currentIndex(), 0);
  queue->addTracks(tracks({"x"}));
  queue->removeTrackAt(static_cast<int>(ids(queue->tracks()).indexOf("d")));
  queue->replaceTrack("e", makeTrack("e2"));
  queue->setShuffle(false);
  EXPECT_EQ(queueIds(), (QStringList{"a", "b", "c", "e2", "x"}));
  EXPECT_EQ(current(), "b");
}

TEST_F(QueueManagerTest, AdvancingFollowsTheLoopMode) {
  EXPECT_FALSE(queue->advanceToNext(LoopMode::all));
  EXPECT_FALSE(queue->advanceToPrevious(LoopMode::all));
  queue->loadTracks(tracks({"a", "b"}), 1, "Q");
  for (auto mode : {LoopMode::off, LoopMode::one}) {
    EXPECT_FALSE(queue->peekNext(mode));
    EXPECT_FALSE(queue->advanceToNext(mode));
  }
  EXPECT_EQ(queue->peekNext(LoopMode::all)->id(), "a");
  EXPECT_TRUE(queue->advanceToNext(LoopMode::all));
  EXPECT_EQ(current(), "a");
  EXPECT_FALSE(queue->advanceToPrevious(LoopMode::off));
  EXPECT_TRUE(queue->advanceToPrevious(LoopMode::all));
  EXPECT_EQ(current(), "b");
}

TEST_F(QueueManagerTest, ClearingKeepsOnlyTheCurrentTrack) {
  queue->loadTracks(tracks({"a", "b", "c"}), 1, "Album");
  queue->clearQueue();
  EXPECT_EQ(queueIds(), QStringList{"b"});
  EXPECT_EQ(queue->queueTitle().value(), "Queue");
  QueueManager empty(db);
  empty.clearQueue();
  EXPECT_TRUE(empty.tracks().isEmpty());
}

TEST_F(QueueManagerTest, TheStoredQueueSurvivesARestart) {
  queue->loadTracks(tracks({"p::a", "p::b", "p::c"}), 1, "Album");
  await(queue->persistQueueState());
  const auto stored = await(db::SettingsDAO(db).getSettingStr("lastQueueState"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored,
            R"({"v":2,"trackIds":["p::a","p::b","p::c"],"currentIndex":1,"queueTitle":"Album"})");

  QueueManager restarted(db);
  EXPECT_TRUE(await(restarted.restoreQueueState()));
  EXPECT_EQ(ids(restarted.tracks()), (QStringList{"p::a", "p::b", "p::c"}));
  EXPECT_EQ(restarted.currentTrack()->id(), "p::b");
  EXPECT_EQ(restarted.currentTrack()->title(), "title p::b");
  EXPECT_EQ(restarted.queueTitle().value(), "Album");
  EXPECT_FALSE(restarted.isRestoring());

  // An emptied queue deletes the row.
  QueueManager empty(db);
  await(empty.persistQueueState());
  EXPECT_FALSE(await(db::SettingsDAO(db).getSettingStr("lastQueueState")));
  EXPECT_FALSE(await(QueueManager(db).restoreQueueState()));
}

TEST_F(QueueManagerTest, StoredDocumentsAreReadLeniently) {
  await(db::TrackDAO(db).upsertTrack(makeTrack("p::a")));
  await(db::TrackDAO(db).upsertTrack(makeTrack("p::b")));
  struct Case {
    const char* document;
    bool restored;
    QStringList ids;
    QString current;
    bool logged;
  };
  const Case cases[] = {
      {R"({"trackIds":["p::a","gone","p::b"],"currentIndex":1})",
       true,
       {"p::a", "p::b"},
       "p::a",
       false},
      // A stored position that is no index of the list starts at the first track.
      {R"({"trackIds":["p::a","p::b"],"currentIndex":1e300})", true, {"p::a", "p::b"}, "p::a",
       false},
      {R"({"trackIds":["p::a","p::b"],"currentIndex":-1e300})", true, {"p::a", "p::b"}, "p::a",
       false},
      {R"({"trackIds":["p::a","p::b"],"currentIndex":-1})", true, {"p::a", "p::b"}, "p::a", false},
      {R"({"trackIds":["p::a","p::b"],"currentIndex":1.5})", true, {"p::a", "p::b"}, "p::b",
       false},
      {R"({"trackIds":["p::a","p::b"],"currentIndex":1,"queueTitle":"T","x":1})",
       true,
       {"p::a", "p::b"},
       "p::b",
       false},
      {R"({"trackIds":["p::a",3,""]})", true, {"p::a"}, "p::a", false},
      {R"({"trackIds":["gone"]})", false, {}, "-", false},
      {R"({"v":2})", false, {}, "-", false},
      {R"({"trackIds":["p::a"],"currentIndex":"0"})", false, {}, "-", true},
      {R"(not json)", false, {}, "-", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    await(db::SettingsDAO(db).putSettingStr("lastQueueState", c.document));
    QueueManager restored(db);
    LogCapture log;
    EXPECT_EQ(await(restored.restoreQueueState()), c.restored);
    EXPECT_EQ(ids(restored.tracks()), c.ids);
    EXPECT_EQ(restored.currentTrack() ? restored.currentTrack()->id() : "-", c.current);
    EXPECT_EQ(!log.lines().filter("Failed to restore queue: ").isEmpty(), c.logged);
  }
}

TEST_F(QueueManagerTest, TracksAreWrittenAgainOnlyWhenTheListChanged) {
  queue->loadTracks(tracks({"p::a"}), 0, "Q");
  await(queue->persistQueueState());
  // A stored track that the queue still holds is not rewritten while only the index moves.
  await(db::TrackDAO(db).upsertTrack(makeTrack("p::a", "edited elsewhere")));
  await(queue->persistQueueState());
  EXPECT_EQ(storedTitle("p::a"), "edited elsewhere");
  queue->addTrack(makeTrack("p::b"));
  await(queue->persistQueueState());
  EXPECT_EQ(storedTitle("p::a"), "title p::a");
}

}  // namespace
}  // namespace corvane::app::player
