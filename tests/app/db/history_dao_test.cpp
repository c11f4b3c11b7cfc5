/*
 * Covers the search history and the playback history: how entries are added, renewed, listed,
 * trimmed, purged and watched. Rows of a chosen age are written straight to the collections with
 * putQuery and played, and the DAO under test is then called and awaited. Some DAO calls return
 * before their own writes have finished, so the tests drain the event loop before looking at the
 * rows; without that they could see the old state. The watcher's signals arrive through the event
 * loop too.
 */
#include <gtest/gtest.h>

#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/search_history_dao.h"
#include "tests/app/db/dao_fixture.h"

namespace corvane::app::db {
namespace {

using testing::await;

class SearchHistoryDAOTest : public testing::DaoTest {
 protected:
  // Writes past the DAO so that a test can choose the age; the DAO stamps its own entries with the
  // current time.
  void putQuery(const QString& query, qint64 secondsAgo) {
    write([&] {
      SearchHistoryDB row;
      row.query = query;
      row.lastSearched = DateTime::now().addSeconds(-secondsAgo);
      searchHistoryDBs(database).put(row);
    });
  }
  // Takes the query texts out of the entries and checks on the way that each entry lists "query"
  // first and "id" second, because the tests read both by position.
  static QStringList queries(const QList<SearchEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) {
      EXPECT_EQ(e[0].first, "query");
      EXPECT_EQ(e[1].first, "id");
      out << e[0].second;
    }
    return out;
  }
};

TEST_F(SearchHistoryDAOTest, QueriesAreKeptOncePerExactTextWithTheirLatestTime) {
  SearchHistoryDAO searches(db);
  await(searches.putSearchHistory("Daft Punk"));
  putQuery("older", 50);
  await(searches.putSearchHistory("daft punk"));
  // Taken after the first save and just before the repeat, so a time at or after it proves that
  // the existing row was renewed.
  const DateTime before = DateTime::now();
  await(searches.putSearchHistory("Daft Punk"));
  testing::drainEvents();  // the time renewal is not awaited

  EXPECT_EQ(searchHistoryDBs(database).count(), 3);
  auto renewed = searchHistoryDBs(database).filter().queryEqualTo("Daft Punk").findFirst();
  EXPECT_GE(renewed->lastSearched, before);
  const auto last = await(searches.getLastSearches(10));
  // The renewal moves "Daft Punk" ahead of "daft punk", which was added after it. Texts that
  // differ in case are separate entries, hence the count of 3.
  EXPECT_EQ(queries(last), (QStringList{"Daft Punk", "daft punk", "older"}));
  EXPECT_EQ(last[0][1].second, QString::number(renewed->id));
  EXPECT_EQ(queries(await(searches.getLastSearches(1))), QStringList{"Daft Punk"});
}

TEST_F(SearchHistoryDAOTest, SimilarSearchesMatchCaseSensitivelyAndStopAtThree) {
  SearchHistoryDAO searches(db);
  // "song 0" is the newest and "song 4" the oldest, so the expected lists show both the
  // newest-first order and the limit of three.
  for (int i = 0; i < 5; ++i) putQuery(QString("song %1").arg(i), i);
  // It also has an age of 0 seconds but is written last, so its time is later than that of "song
  // 0".
  putQuery("Song capital", 0);
  struct Case {
    QString text;
    QStringList expected;
  };
  // The text may match anywhere in a query, as "3" does in "song 3". An empty text matches
  // everything and gives the three newest.
  const Case cases[] = {
      {"song", {"song 0", "song 1", "song 2"}},
      {"Song", {"Song capital"}},
      {"", {"Song capital", "song 0", "song 1"}},
      {"3", {"song 3"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(queries(await(searches.getSimilarSearches(c.text))), c.expected);
  }
}

TEST_F(SearchHistoryDAOTest, RemovalAndTrimmingRunWithoutBeingAwaited) {
  SearchHistoryDAO searches(db);
  // One row above the limit of 100; q100 is the oldest and therefore the one that goes.
  for (int i = 0; i < 101; ++i) putQuery(QString("q%1").arg(i), i);
  await(searches.limitSearchHistory());
  testing::drainEvents();
  EXPECT_EQ(searchHistoryDBs(database).count(), 100);
  EXPECT_FALSE(searchHistoryDBs(database).filter().queryEqualTo("q100").findFirst());
  // At exactly 100 rows, trimming must not remove another.
  await(searches.limitSearchHistory());
  testing::drainEvents();
  EXPECT_EQ(searchHistoryDBs(database).count(), 100);

  const qint64 id = searchHistoryDBs(database).filter().queryEqualTo("q5").findFirst()->id;
  // An unknown id and a text that is no number are ignored without an error, so the count falls by
  // one, from 100 to 99.
  await(searches.removeSearchHistory("999999"));
  await(searches.removeSearchHistory("not a number"));
  await(searches.removeSearchHistory(QString::number(id)));
  testing::drainEvents();
  EXPECT_EQ(searchHistoryDBs(database).count(), 99);
  EXPECT_FALSE(searchHistoryDBs(database).get(id));
}

class HistoryDAOTest : public testing::DaoTest {
 protected:
  void played(qint64 secondsAgo) {
    write([&] {
      PlaybackHistoryDB row;
      row.playedAt = DateTime::now().addSeconds(-secondsAgo);
      playbackHistoryDBs(database).put(row);
    });
  }
};

TEST_F(HistoryDAOTest, PurgeDeletesPlaysOlderThanTheDaysAndLogsTheCount) {
  HistoryDAO history(db, TrackDAO(db));
  const qint64 week = 7 * 86400;
  // The cut-off for 7 days is 604800 seconds ago. Two plays lie before it and two after; the 5
  // seconds around the limit leave room for the time the test itself takes.
  played(week + 5);
  played(week + 100000);
  played(week - 5);
  played(0);

  testing::LogCapture log;
  // Zero or negative days switch the purge off: it returns 0, deletes nothing and logs nothing. A
  // real purge that finds nothing also returns 0 but does log, as the second line below shows.
  EXPECT_EQ(await(history.purgeOldHistory(0)), 0);
  EXPECT_EQ(await(history.purgeOldHistory(-2)), 0);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(playbackHistoryDBs(database).count(), 4);

  EXPECT_EQ(await(history.purgeOldHistory(7)), 2);
  EXPECT_EQ(await(history.purgeOldHistory(7)), 0);
  EXPECT_EQ(log.lines(), (QStringList{"HistoryDAO: Purged 2 history entries older than 7 days",
                                      "HistoryDAO: Purged 0 history entries older than 7 days"}));
  EXPECT_EQ(playbackHistoryDBs(database).count(), 2);
}

TEST_F(HistoryDAOTest, WatchersSignalAtOnceAndAfterEveryHistoryCommit) {
  HistoryDAO history(db, TrackDAO(db));
  auto watcher = await(history.watchHistory());
  int signals = 0;
  // The first signal is not lost although the connection is made after the watcher was returned,
  // because it is delivered while events are drained.
  QObject::connect(watcher.get(), &store::CollectionWatcher::changed, [&] { ++signals; });
  testing::drainEvents();
  EXPECT_EQ(signals, 1);
  // Two transactions give two signals, from 1 to 3. The search history write that follows touches
  // another collection and adds none.
  played(10);
  played(20);
  write([&] {
    SearchHistoryDB other;
    other.query = "x";
    searchHistoryDBs(database).put(other);
  });
  testing::drainEvents();
  EXPECT_EQ(signals, 3);
  await(history.purgeOldHistory(1));  // deletes nothing: no commit that touched the history
  testing::drainEvents();
  EXPECT_EQ(signals, 3);
}

}  // namespace
}  // namespace corvane::app::db
