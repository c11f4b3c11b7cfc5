#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

#include "app/services/db/db_future.h"

namespace corvane::app::db {

// The track rows: one per media id, whose row id stays while the track's details change; the
// persisted queue ("lastQueueState"); and the clean-up of rows nothing refers to any more.
class TrackDAO {
 public:
  explicit TrackDAO(DbFuture db) : db_(std::move(db)) {}

  const DbFuture& db() const { return db_; }

  // Deletes the row of that media id unless the queue, a playlist entry, a download record or
  // the play history refers to it; one write transaction.
  QCoro::Task<> purgeOrphanTrack(QString mediaId) const;
  // The same test for every row, 100 rows per write transaction with a turn of the event loop
  // between them; answers how many rows were deleted.
  QCoro::Task<qint64> purgeOrphanTracks() const;

  // The media ids of the persisted queue (empty without a queue), or none when the stored queue
  // cannot be read, in which case nothing may be treated as unreferenced. Inside a transaction.
  static std::optional<QSet<QString>> _queueIds(const DatabasePtr& db);
  // Inside the caller's write transaction; answers whether the row was deleted.
  static bool _deleteIfOrphan(const DatabasePtr& db, const TrackDB& row,
                              const std::optional<QSet<QString>>& queueIds);

  static inline const QString queueStateKey = QStringLiteral("lastQueueState");

 private:
  DbFuture db_;
};

}  // namespace corvane::app::db
