#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/services/db/db_future.h"

namespace corvane::app::db {

// The track rows: one per media id, whose row id stays while the track's details change; the
// persisted queue ("lastQueueState"); and the clean-up of rows nothing refers to any more.
class TrackDAO {
 public:
  explicit TrackDAO(DbFuture db) : db_(std::move(db)) {}

  const DbFuture& db() const { return db_; }

  // Stores the track under its media id (its `id`, untrimmed), keeping the row id of a stored
  // row with that media id; refuses a blank id with "Track ID must not be empty.".
  QCoro::Task<qint64> upsertTrack(bridge::Track track) const;
  // The same inside the caller's open write transaction.
  static qint64 upsertTrackInTransaction(const DatabasePtr& db, const bridge::Track& track);
  // Writes "lastQueueState" (and, when asked, the tracks) in one write transaction; an empty
  // queue deletes it.
  QCoro::Task<> persistQueueState(QList<bridge::Track> tracks, qint64 currentIndex,
                                  QString queueTitle, bool storeTracks) const;
  // The stored tracks of those media ids; ids without a row are absent.
  QCoro::Task<QHash<QString, bridge::Track>> getTracksByMediaIds(QStringList mediaIds) const;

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
