/*
 * Remembers search queries with the time of their last use and lists them newest first. A new
 * query is written synchronously, while renewing, removing and trimming go through startWrite and
 * are not awaited, so a read straight afterwards may still see the old rows. Putting a query does
 * not trim the history; that takes a call to limitSearchHistory.
 */
#include "app/services/db/dao/search_history_dao.h"

#include "app/services/db/db_errors.h"

namespace corvane::app::db {

namespace {

constexpr qint64 kKeptSearches = 100;
constexpr qint64 kSimilarSearches = 3;

QList<SearchEntry> entries(const QList<SearchHistoryDB>& rows) {
  QList<SearchEntry> out;
  for (const auto& row : rows) {
    out.push_back(
        {{QStringLiteral("query"), row.query}, {QStringLiteral("id"), QString::number(row.id)}});
  }
  return out;
}

// Started and left to run: its failure reaches nobody.
void startWrite(const DatabasePtr& db, std::function<void()> write) {
  auto task = db->writeTxn(std::move(write));
  (void)task;
}

}  // namespace

QCoro::Task<> SearchHistoryDAO::putSearchHistory(QString query) const {
  auto future = db_;
  auto db = co_await future.get();
  auto row = searchHistoryDBs(db).filter().queryEqualTo(query).findFirst();
  if (!row) {
    // Finishes before the coroutine goes on, so capturing by reference works here; the writes
    // given to startWrite may outlast this frame and capture copies.
    db->writeTxnSync([&] {
      SearchHistoryDB fresh;
      fresh.query = query;
      fresh.lastSearched = DateTime::now();
      searchHistoryDBs(db).put(fresh);
    });
    co_return;
  }
  // The copy keeps the row id, so put renews the stored row instead of adding another.
  SearchHistoryDB renewed = *row;
  renewed.lastSearched = DateTime::now();
  startWrite(db, [db, renewed]() mutable { searchHistoryDBs(db).put(renewed); });
}

QCoro::Task<> SearchHistoryDAO::removeSearchHistory(QString id) const {
  auto future = db_;
  auto db = co_await future.get();
  startWrite(db, [db, id] {
    bool ok = false;
    // Parsed inside the started write: "42" deletes row 42, while "abc" throws before the delete
    // and the caller does not see the error.
    const qint64 rowId = id.toLongLong(&ok);
    if (!ok) throw FormatError(QStringLiteral("Not a row id: ") + id);
    searchHistoryDBs(db).deleteId(rowId);
  });
}

QCoro::Task<QList<SearchEntry>> SearchHistoryDAO::getLastSearches(qint64 limit) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return entries(searchHistoryDBs(db)
                        .filter()
                        .sortByLastSearchedDesc()
                        .limit(std::max<qint64>(limit, 0))
                        .findAll());
}

QCoro::Task<QList<SearchEntry>> SearchHistoryDAO::getSimilarSearches(QString text) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return entries(searchHistoryDBs(db)
                        .filter()
                        .queryContains(text)
                        .sortByLastSearchedDesc()
                        .limit(kSimilarSearches)
                        .findAll());
}

QCoro::Task<> SearchHistoryDAO::limitSearchHistory() const {
  auto future = db_;
  auto db = co_await future.get();
  // Newest first, so the offset skips the rows to keep: of 103 rows, the ids of the 3 oldest
  // remain.
  const auto surplus =
      searchHistoryDBs(db).filter().sortByLastSearchedDesc().offset(kKeptSearches).findIds();
  if (surplus.empty()) co_return;
  const QList<qint64> ids(surplus.begin(), surplus.end());
  startWrite(db, [db, ids] { searchHistoryDBs(db).deleteAll(ids); });
}

}  // namespace corvane::app::db
