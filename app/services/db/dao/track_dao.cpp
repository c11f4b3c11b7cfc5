/*
 * Stores tracks by media id, saves the play queue as JSON in a text setting, and deletes tracks
 * that nothing refers to. The saved queue holds media ids only, so the purge reads it through
 * _queueIds and hands the result to _deleteIfOrphan, which must not remove a queued track. The
 * static functions open no transaction themselves; they run in the caller's, so the reference
 * checks and the delete belong to one unit.
 */
#include "app/services/db/dao/track_dao.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

#include "app/services/db/db_errors.h"
#include "app/services/db/mappers/media_item_mapper.h"

namespace corvane::app::db {

namespace {

constexpr qsizetype kPurgeBatch = 100;
constexpr qsizetype kLookupChunk = 256;

}  // namespace

qint64 TrackDAO::upsertTrackInTransaction(const DatabasePtr& db, const bridge::Track& track) {
  if (track.id().trimmed().isEmpty()) {
    throw InvalidArgumentError(QStringLiteral("Track ID must not be empty."));
  }
  TrackDB row = trackToTrackDB(track);
  // Only the id of the stored row is needed, not the row itself.
  const auto stored = trackDBs(db).filter().mediaIdEqualTo(track.id()).limit(1).findIds();
  // Taking over the stored id makes put overwrite that row. Playlist entries and play history
  // refer to tracks by row id, so a new id would cut them off.
  if (!stored.empty()) row.id = stored.front();
  return trackDBs(db).put(row);
}

QCoro::Task<qint64> TrackDAO::upsertTrack(bridge::Track track) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return db->writeTxnSync([&] { return upsertTrackInTransaction(db, track); });
}

QCoro::Task<> TrackDAO::persistQueueState(QList<bridge::Track> tracks, qint64 currentIndex,
                                          QString queueTitle, bool storeTracks) const {
  auto future = db_;
  auto db = co_await future.get();
  db->writeTxnSync([&] {
    if (tracks.isEmpty()) {
      appSettingsStrDBs(db).filter().settingNameEqualTo(queueStateKey).deleteAll();
      return;
    }
    // Without storeTracks only the ids are saved, and getTracksByMediaIds later leaves out those
    // that have no row.
    if (storeTracks) {
      for (const auto& track : tracks) upsertTrackInTransaction(db, track);
    }
    QJsonArray ids;
    for (const auto& track : tracks) ids.append(track.id());
    // With 3 tracks, 7 becomes 2 and -1 becomes 0. The early return for an empty list keeps the
    // upper bound from falling below the lower one.
    const qint64 index = std::clamp<qint64>(currentIndex, 0, tracks.size() - 1);
    AppSettingsStrDB row;
    row.settingName = queueStateKey;
    // _queueIds reads "trackIds" back and accepts only an array of strings, so both must change
    // together.
    row.settingValue = orderedMapToJson({{QStringLiteral("v"), 2},
                                         {QStringLiteral("trackIds"), ids},
                                         {QStringLiteral("currentIndex"), double(index)},
                                         {QStringLiteral("queueTitle"), queueTitle}});
    appSettingsStrDBs(db).put(row);
  });
}

QCoro::Task<QHash<QString, bridge::Track>> TrackDAO::getTracksByMediaIds(
    QStringList mediaIds) const {
  auto future = db_;
  auto db = co_await future.get();
  // Repeats are dropped first, so chunks are counted over distinct ids and no id is looked up
  // twice.
  QStringList distinct;
  QSet<QString> seen;
  for (const auto& id : mediaIds) {
    if (!seen.contains(id)) {
      seen.insert(id);
      distinct.push_back(id);
    }
  }
  QHash<QString, bridge::Track> out;
  auto lookUp = [&] {
    for (qsizetype start = 0; start < distinct.size(); start += kLookupChunk) {
      // The last chunk may be shorter: 600 ids give chunks of 256, 256 and 88.
      const QStringList chunk = distinct.mid(start, kLookupChunk);
      for (const auto& row : trackDBs(db).filter().mediaIdEqualToAny(chunk).findAll()) {
        out.insert(row.mediaId, trackDBToTrack(row));
      }
    }
  };
  // Every chunk from one view of the library; a single chunk is a single statement, which is
  // one view already.
  if (distinct.size() <= kLookupChunk) {
    lookUp();
  } else {
    db->readTxnSync(lookUp);
  }
  co_return out;
}

std::optional<QSet<QString>> TrackDAO::_queueIds(const DatabasePtr& db) {
  auto row = appSettingsStrDBs(db).filter().settingNameEqualTo(queueStateKey).findFirst();
  // No row means no queue, an empty set that blocks no deletion; the nullopt returned below for
  // unreadable content blocks them all.
  if (!row) return QSet<QString>{};
  QJsonParseError error;
  const auto doc = QJsonDocument::fromJson(row->settingValue.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const auto ids = doc.object().value(QStringLiteral("trackIds"));
  if (!ids.isArray()) return std::nullopt;
  QSet<QString> out;
  for (const auto& id : ids.toArray()) {
    // One odd element voids the whole result, because skipping it could leave a queued track
    // looking unreferenced.
    if (!id.isString()) return std::nullopt;
    out.insert(id.toString());
  }
  return out;
}

bool TrackDAO::_deleteIfOrphan(const DatabasePtr& db, const TrackDB& row,
                               const std::optional<QSet<QString>>& queueIds) {
  // The queue and downloads are matched by media id, playlist entries and history by row id. Any
  // single reference keeps the row.
  if (!queueIds || queueIds->contains(row.mediaId)) return false;
  if (playlistEntryDBs(db).filter().track(row.id).count() > 0) return false;
  if (downloadDBs(db).filter().mediaIdEqualTo(row.mediaId).count() > 0) return false;
  if (playbackHistoryDBs(db).filter().track(row.id).count() > 0) return false;
  return trackDBs(db).deleteId(row.id);
}

QCoro::Task<> TrackDAO::purgeOrphanTrack(QString mediaId) const {
  auto future = db_;
  auto db = co_await future.get();
  db->writeTxnSync([&] {
    auto row = trackDBs(db).filter().mediaIdEqualTo(mediaId).findFirst();
    if (!row) return;
    _deleteIfOrphan(db, *row, _queueIds(db));
  });
}

QCoro::Task<qint64> TrackDAO::purgeOrphanTracks() const {
  auto future = db_;
  auto db = co_await future.get();
  // These ids are read before the batches start, so tracks added later are not visited in this
  // run.
  const auto ids = trackDBs(db).filter().findIds();
  qint64 deleted = 0;
  for (size_t start = 0; start < ids.size(); start += kPurgeBatch) {
    // With 250 ids the batches cover 0 to 99, 100 to 199 and 200 to 249.
    const size_t end = std::min(ids.size(), start + size_t(kPurgeBatch));
    deleted += db->writeTxnSync([&] {
      qint64 n = 0;
      // Read anew in each batch, since the queue may be saved again between two transactions.
      const auto queue = _queueIds(db);
      for (size_t i = start; i < end; ++i) {
        // The row may have gone since the ids were listed, so it is fetched again and skipped when
        // absent.
        auto row = trackDBs(db).get(ids[i]);
        if (row && _deleteIfOrphan(db, *row, queue)) ++n;
      }
      return n;
    });
    // Let the screens breathe between batches.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  }
  co_return deleted;
}

}  // namespace corvane::app::db
