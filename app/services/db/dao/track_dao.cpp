#include "app/services/db/dao/track_dao.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

namespace corvane::app::db {

namespace {

constexpr qsizetype kPurgeBatch = 100;

}  // namespace

std::optional<QSet<QString>> TrackDAO::_queueIds(const DatabasePtr& db) {
  auto row = appSettingsStrDBs(db).filter().settingNameEqualTo(queueStateKey).findFirst();
  if (!row) return QSet<QString>{};
  QJsonParseError error;
  const auto doc = QJsonDocument::fromJson(row->settingValue.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const auto ids = doc.object().value(QStringLiteral("trackIds"));
  if (!ids.isArray()) return std::nullopt;
  QSet<QString> out;
  for (const auto& id : ids.toArray()) {
    if (!id.isString()) return std::nullopt;
    out.insert(id.toString());
  }
  return out;
}

bool TrackDAO::_deleteIfOrphan(const DatabasePtr& db, const TrackDB& row,
                               const std::optional<QSet<QString>>& queueIds) {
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
  const auto ids = trackDBs(db).filter().findIds();
  qint64 deleted = 0;
  for (size_t start = 0; start < ids.size(); start += kPurgeBatch) {
    const size_t end = std::min(ids.size(), start + size_t(kPurgeBatch));
    deleted += db->writeTxnSync([&] {
      qint64 n = 0;
      const auto queue = _queueIds(db);
      for (size_t i = start; i < end; ++i) {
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
