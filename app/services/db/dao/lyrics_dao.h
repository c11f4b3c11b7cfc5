#pragma once

#include <QCoroTask>
#include <QString>

#include "app/services/db/db_future.h"

namespace corvane::app::db {

// Stored lyrics of tracks, one row per media id and lyrics source (matched exactly).
class LyricsDAO {
 public:
  explicit LyricsDAO(DbFuture db) : db_(std::move(db)) {}

  // Moves the first stored lyrics of the old media id to the new one; a row of the new id with
  // the same source gives way.
  QCoro::Task<> updateMediaId(QString oldMediaId, QString newMediaId) const;
  // Deletes every stored lyrics row of the media id.
  QCoro::Task<> removeLyricsById(QString mediaId) const;

 private:
  DbFuture db_;
};

}  // namespace corvane::app::db
