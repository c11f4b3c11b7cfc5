/*
 * Keeps the play history as rows that link to shared track rows. recordPlay stores the track
 * through TrackDAO's upsert and links a new row to it; getHistory follows those links back and
 * folds repeated plays by media id. The methods await a copy of the database future before they
 * touch a collection.
 */
#include "app/services/db/dao/history_dao.h"

#include <QSet>

#include "app/core/log/named_log.h"
#include "app/services/db/mappers/media_item_mapper.h"

namespace corvane::app::db {

QCoro::Task<> HistoryDAO::recordPlay(bridge::Track track) const {
  // A suspended coroutine holds only a pointer to the DAO, so the future is copied first and stays
  // valid if the DAO goes away.
  auto future = db_;
  auto db = co_await future.get();
  db->writeTxnSync([&] {
    const qint64 trackId = TrackDAO::upsertTrackInTransaction(db, track);
    PlaybackHistoryDB row;
    row.playedAt = DateTime::now();
    playbackHistoryDBs(db).put(row);
    row.track.set(*trackDBs(db).get(trackId));
    row.track.save();
  });
}

QCoro::Task<QList<bridge::Track>> HistoryDAO::getHistory(qint64 limit) const {
  auto future = db_;
  auto db = co_await future.get();
  auto query = playbackHistoryDBs(db).filter().sortByPlayedAtDesc();
  // The limit counts plays, not tracks: plays A, A, B with a limit of 2 give only A.
  if (limit > 0) query.limit(limit);
  QList<bridge::Track> out;
  QSet<QString> seen;
  for (auto& row : query.findAll()) {
    row.track.load();
    const TrackDB* track = row.track.value();
    if (!track || seen.contains(track->mediaId)) continue;
    seen.insert(track->mediaId);
    out.push_back(trackDBToTrack(*track));
  }
  co_return out;
}

QCoro::Task<std::unique_ptr<store::CollectionWatcher>> HistoryDAO::watchHistory() const {
  auto future = db_;
  auto db = co_await future.get();
  co_return playbackHistoryDBs(db).watchLazy(true);
}

QCoro::Task<qint64> HistoryDAO::purgeOldHistory(qint64 days) const {
  if (days < 1) co_return 0;
  auto future = db_;
  auto db = co_await future.get();
  // For 30 days the cutoff lies 2,592,000 seconds back.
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
