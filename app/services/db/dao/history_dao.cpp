#include "app/services/db/dao/history_dao.h"

#include "app/services/db/db_log.h"

namespace corvane::app::db {

QCoro::Task<std::unique_ptr<store::CollectionWatcher>> HistoryDAO::watchHistory() const {
  auto future = db_;
  auto db = co_await future.get();
  co_return playbackHistoryDBs(db).watchLazy(true);
}

QCoro::Task<qint64> HistoryDAO::purgeOldHistory(qint64 days) const {
  if (days < 1) co_return 0;
  auto future = db_;
  auto db = co_await future.get();
  const DateTime cutoff = DateTime::now().addSeconds(-days * 86400);
  auto txn = db->writeTxn([db, cutoff] {
    return playbackHistoryDBs(db).filter().playedAtLessThan(cutoff).deleteAll();
  });
  const qint64 deleted = co_await std::move(txn);
  log::info("HistoryDAO",
            QStringLiteral("Purged %1 history entries older than %2 days").arg(deleted).arg(days));
  co_return deleted;
}

}  // namespace corvane::app::db
