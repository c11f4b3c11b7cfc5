/*
 * Reads and writes lyrics rows by media id, converting between the stored row and the Lyrics model
 * through the mappers. The writing methods run closures that own copies of their arguments, and
 * they await the transaction before they finish.
 */
#include "app/services/db/dao/lyrics_dao.h"

#include "app/services/db/mappers/lyrics_mapper.h"

namespace corvane::app::db {

QCoro::Task<> LyricsDAO::putLyrics(Lyrics lyrics, std::optional<qint64> offset) const {
  if (!lyrics.mediaID() || lyrics.mediaID()->isEmpty()) co_return;
  auto future = db_;
  auto db = co_await future.get();
  LyricsDB row = lyricsToLyricsDB(lyrics, offset);
  auto txn = db->writeTxn([db, row]() mutable { lyricsDBs(db).put(row); });
  co_await std::move(txn);
}

QCoro::Task<std::optional<Lyrics>> LyricsDAO::getLyrics(QString mediaId) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return lyricsDBToLyrics(lyricsDBs(db).filter().mediaIDEqualTo(mediaId).findFirst());
}

QCoro::Task<> LyricsDAO::updateMediaId(QString oldMediaId, QString newMediaId) const {
  auto future = db_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, oldMediaId, newMediaId] {
    auto row = lyricsDBs(db).filter().mediaIDEqualTo(oldMediaId).findFirst();
    if (!row) return;
    // Only the media id changes; the rest of the row is written back as it was read. Finding and
    // writing in one transaction keeps another write from slipping in between.
    row->mediaID = newMediaId;
    lyricsDBs(db).put(*row);
  });
  co_await std::move(txn);
}

QCoro::Task<> LyricsDAO::removeLyricsById(QString mediaId) const {
  auto future = db_;
  auto db = co_await future.get();
  auto txn =
      db->writeTxn([db, mediaId] { lyricsDBs(db).filter().mediaIDEqualTo(mediaId).deleteAll(); });
  co_await std::move(txn);
}

}  // namespace corvane::app::db
