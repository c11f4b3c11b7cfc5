#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "app/core/models/lyrics_models.h"

#include "app/services/db/db_future.h"

namespace corvane::app::db {

// Stored lyrics of tracks, one row per media id and lyrics source (matched exactly).
class LyricsDAO {
 public:
  explicit LyricsDAO(DbFuture db) : db_(std::move(db)) {}

  // Stores the lyrics under their media id, replacing stored ones of the same source; the
  // given offset takes the place of their own. Lyrics without a media id are ignored.
  QCoro::Task<> putLyrics(Lyrics lyrics, std::optional<qint64> offset = std::nullopt) const;
  // The first stored lyrics of the media id, when several sources were stored.
  QCoro::Task<std::optional<Lyrics>> getLyrics(QString mediaId) const;
  // Moves the first stored lyrics of the old media id to the new one; a row of the new id with
  // the same source gives way.
  QCoro::Task<> updateMediaId(QString oldMediaId, QString newMediaId) const;
  // Deletes every stored lyrics row of the media id.
  QCoro::Task<> removeLyricsById(QString mediaId) const;

 private:
  DbFuture db_;
};

}  // namespace corvane::app::db
