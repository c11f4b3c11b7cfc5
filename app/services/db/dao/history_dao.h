#pragma once

#include <QCoroTask>
#include <QList>
#include <memory>

#include "app/bridge/generated/types.h"

#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_future.h"

namespace corvane::app::db {

// The play history: one row per counted play, linked to its track row.
class HistoryDAO {
 public:
  HistoryDAO(DbFuture db, TrackDAO trackDao) : db_(std::move(db)), trackDao_(std::move(trackDao)) {}

  // Stores the track and one play of it now, in one write transaction.
  QCoro::Task<> recordPlay(bridge::Track track) const;
  // The tracks of the newest `limit` plays (0 or less: all), newest first, each once.
  QCoro::Task<QList<bridge::Track>> getHistory(qint64 limit) const;
  // Signals once at once, then after every commit that changed the history.
  QCoro::Task<std::unique_ptr<store::CollectionWatcher>> watchHistory() const;
  // Deletes the plays older than that many days (86,400 seconds each); fewer than 1 day deletes
  // nothing. Answers how many were deleted.
  QCoro::Task<qint64> purgeOldHistory(qint64 days) const;

 private:
  DbFuture db_;
  TrackDAO trackDao_;
};

}  // namespace corvane::app::db
