#include "app/services/db/dao/playlist_dao.h"

#include <algorithm>

#include "app/services/db/db_errors.h"
#include "app/services/db/db_log.h"

namespace corvane::app::db {

namespace {

constexpr const char* kLog = "PlaylistDAO";

std::optional<PlaylistDB> byName(const DatabasePtr& db, const QString& name) {
  return playlistDBs(db).filter().nameEqualTo(name, false).findFirst();
}

qint64 findOrCreate(const DatabasePtr& db, const QString& name) {
  if (auto found = byName(db, name)) return found->id;
  PlaylistDB playlist(name);
  return playlistDBs(db).put(playlist);
}

}  // namespace

QList<TrackDB> PlaylistDAO::linkedTracks(QList<PlaylistEntryDB> entries) {
  QList<TrackDB> out;
  for (auto& entry : entries) {
    entry.track.load();
    if (entry.track.value()) out.push_back(*entry.track.value());
  }
  return out;
}

QCoro::Task<std::optional<PlaylistDB>> PlaylistDAO::getPlaylistByName(QString name) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return byName(db, name);
}

qint64 PlaylistDAO::ensurePlaylistInTransaction(const DatabasePtr& db, const QString& name) {
  if (name.trimmed().isEmpty()) {
    throw InvalidArgumentError(QStringLiteral("Playlist name must not be empty."));
  }
  return findOrCreate(db, name);
}

QCoro::Task<qint64> PlaylistDAO::ensurePlaylist(QString name) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return db->writeTxnSync([&] { return ensurePlaylistInTransaction(db, name); });
}

QCoro::Task<std::optional<qint64>> PlaylistDAO::createPlaylist(QString name) const {
  if (name.trimmed().isEmpty()) co_return std::nullopt;
  auto future = db_;
  auto db = co_await future.get();
  co_return db->writeTxnSync([&] { return findOrCreate(db, name); });
}

QCoro::Task<QList<PlaylistDB>> PlaylistDAO::getAllPlaylists() const {
  auto future = db_;
  auto db = co_await future.get();
  auto all = playlistDBs(db).filter().findAll();
  std::stable_sort(all.begin(), all.end(), [](const PlaylistDB& a, const PlaylistDB& b) {
    if (a.isPinned != b.isPinned) return a.isPinned;
    return a.sortOrder < b.sortOrder;
  });
  co_return all;
}

QCoro::Task<std::unique_ptr<store::CollectionWatcher>> PlaylistDAO::watchAllPlaylists() const {
  auto future = db_;
  auto db = co_await future.get();
  co_return playlistDBs(db).watchLazy(true);
}

QCoro::Task<> PlaylistDAO::reorderPlaylists(QList<qint64> ids) const {
  auto future = db_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, ids] {
    auto playlists = playlistDBs(db);
    for (qsizetype i = 0; i < ids.size(); ++i) {
      if (auto p = playlists.get(ids[i])) {
        p->sortOrder = i;
        playlists.put(*p);
      }
    }
  });
  co_await std::move(txn);
}

QCoro::Task<> PlaylistDAO::setPinned(qint64 id, bool pinned) const {
  auto future = db_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, id, pinned] {
    if (auto p = playlistDBs(db).get(id)) {
      p->isPinned = pinned;
      playlistDBs(db).put(*p);
    }
  });
  co_await std::move(txn);
}

QCoro::Task<> PlaylistDAO::updatePlaylistThumbnail(qint64 id, QString url) const {
  auto future = db_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, id, url] {
    if (auto p = playlistDBs(db).get(id)) {
      p->thumbnail = ArtworkDB{ImageLayoutDB::square, url, std::nullopt, std::nullopt};
      playlistDBs(db).put(*p);
    }
  });
  co_await std::move(txn);
}

QCoro::Task<> PlaylistDAO::deletePlaylist(qint64 id) const {
  auto future = db_;
  auto trackDao = trackDao_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, id] {
    playlistEntryDBs(db).filter().playlistIdEqualTo(id).deleteAll();
    playlistDBs(db).deleteId(id);
  });
  co_await std::move(txn);
  co_await trackDao.purgeOrphanTracks();
  log::info(kLog, QStringLiteral("Deleted playlist id=%1").arg(id));
}

QCoro::Task<> PlaylistDAO::deletePlaylistByName(QString name) const {
  auto found = co_await getPlaylistByName(name);
  if (found) co_await deletePlaylist(found->id);
}

QCoro::Task<> PlaylistDAO::removeTrackFromPlaylist(qint64 playlistId, QString mediaId) const {
  auto future = db_;
  auto self = *this;
  auto db = co_await future.get();
  auto track = trackDBs(db).filter().mediaIdEqualTo(mediaId).findFirst();
  if (!track) co_return;
  auto entry =
      playlistEntryDBs(db).filter().playlistIdEqualTo(playlistId).track(track->id).findFirst();
  if (!entry) co_return;
  co_await self.removeEntry(entry->id);
}

QCoro::Task<> PlaylistDAO::removeEntry(qint64 entryId) const {
  auto future = db_;
  auto trackDao = trackDao_;
  auto db = co_await future.get();
  auto entry = playlistEntryDBs(db).get(entryId);
  if (!entry) co_return;
  const auto playlistId = entry->playlistId;
  entry->track.load();
  std::optional<QString> mediaId;
  if (entry->track.value()) mediaId = entry->track.value()->mediaId;

  auto txn = db->writeTxn([db, entryId, playlistId] {
    playlistEntryDBs(db).deleteId(entryId);
    if (!playlistId) return;
    if (auto playlist = playlistDBs(db).get(*playlistId)) {
      playlist->updatedAt = DateTime::now();
      playlistDBs(db).put(*playlist);
    }
  });
  co_await std::move(txn);
  if (mediaId) co_await trackDao.purgeOrphanTrack(*mediaId);
}

QCoro::Task<QList<TrackDB>> PlaylistDAO::getPlaylistTracks(qint64 playlistId) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return linkedTracks(
      playlistEntryDBs(db).filter().playlistIdEqualToAnyPosition(playlistId).findAll());
}

QCoro::Task<QList<TrackDB>> PlaylistDAO::getPlaylistTracksPage(qint64 playlistId,
                                                               qint64 offset) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return linkedTracks(playlistEntryDBs(db)
                             .filter()
                             .playlistIdEqualToAnyPosition(playlistId)
                             .offset(std::max<qint64>(offset, 0))
                             .limit(pageSize)
                             .findAll());
}

QCoro::Task<qint64> PlaylistDAO::getPlaylistTrackCount(qint64 playlistId) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return playlistEntryDBs(db).filter().playlistIdEqualTo(playlistId).count();
}

QCoro::Task<std::optional<TrackDB>> PlaylistDAO::getFirstPlaylistTrack(qint64 playlistId) const {
  auto future = db_;
  auto db = co_await future.get();
  auto first = playlistEntryDBs(db).filter().playlistIdEqualToAnyPosition(playlistId).findFirst();
  if (!first) co_return std::nullopt;
  first->track.load();
  if (!first->track.value()) co_return std::nullopt;
  co_return *first->track.value();
}

QCoro::Task<QStringList> PlaylistDAO::getPlaylistsContainingTrack(QString mediaId) const {
  auto future = db_;
  auto db = co_await future.get();
  auto track = trackDBs(db).filter().mediaIdEqualTo(mediaId).findFirst();
  if (!track) co_return QStringList{};
  QList<qint64> ids;
  for (const auto& entry : playlistEntryDBs(db).filter().track(track->id).findAll()) {
    if (entry.playlistId && !ids.contains(*entry.playlistId)) ids.push_back(*entry.playlistId);
  }
  QStringList names;
  for (qint64 id : ids) {
    if (auto playlist = playlistDBs(db).get(id)) names.push_back(playlist->name);
  }
  co_return names;
}

QCoro::Task<QList<LibraryMatch>> PlaylistDAO::searchLibrary(QString query) const {
  if (query.trimmed().isEmpty()) co_return QList<LibraryMatch>{};
  auto future = db_;
  auto db = co_await future.get();
  QList<LibraryMatch> out;
  for (const auto& track : trackDBs(db).filter().titleContains(query, false).findAll()) {
    for (auto& entry : playlistEntryDBs(db).filter().track(track.id).findAll()) {
      entry.playlist.load();
      const PlaylistDB* playlist = entry.playlist.value();
      if (!playlist || playlist->name == recentlyPlayed || playlist->name == downloads) continue;
      out.push_back({track, playlist->name});
      break;
    }
  }
  co_return out;
}

QCoro::Task<bool> PlaylistDAO::isTrackLiked(QString mediaId) const {
  auto future = db_;
  auto db = co_await future.get();
  auto favourites = byName(db, liked);
  if (!favourites) co_return false;
  auto track = trackDBs(db).filter().mediaIdEqualTo(mediaId).findFirst();
  if (!track) co_return false;
  co_return playlistEntryDBs(db)
          .filter()
          .playlistIdEqualTo(favourites->id)
          .track(track->id)
          .count() > 0;
}

}  // namespace corvane::app::db
