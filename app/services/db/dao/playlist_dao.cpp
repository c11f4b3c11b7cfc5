/*
 * Manages playlists, their ordered entries and the tracks those entries link to. An entry carries
 * its playlist's id and a position, which the queries use for filtering and order, plus links to
 * the playlist and track rows. Adding goes through addTracksInTransaction, which keeps a track
 * from entering a playlist twice; it and the other InTransaction helpers need a write transaction
 * opened by the caller. Deleting entries one by one or with their playlist is followed by a purge
 * of orphaned tracks, after the deletion has been awaited.
 */
#include "app/services/db/dao/playlist_dao.h"

#include <algorithm>

#include "app/services/db/db_errors.h"
#include "app/core/log/named_log.h"
#include "app/services/db/mappers/media_item_mapper.h"
#include "app/services/db/mappers/playlist_mapper.h"

namespace corvane::app::db {

namespace {

constexpr const char* kPlaylistDaoLog = "PlaylistDAO";

// The name lookups in this class share this one query, so creating and finding a playlist agree on
// which names count as equal.
std::optional<PlaylistDB> byName(const DatabasePtr& db, const QString& name) {
  return playlistDBs(db).filter().nameEqualTo(name, false).findFirst();
}

// Needs the caller's write transaction: with the search and the put inside it, two callers can't
// both miss the name and create it twice.
qint64 findOrCreate(const DatabasePtr& db, const QString& name) {
  if (auto found = byName(db, name)) return found->id;
  PlaylistDB playlist(name);
  return playlistDBs(db).put(playlist);
}

// Entries of a playlist, in index order.
QList<PlaylistEntryDB> playlistDaoEntriesOf(const DatabasePtr& db, qint64 playlistId) {
  return playlistEntryDBs(db).filter().playlistIdEqualToAnyPosition(playlistId).findAll();
}

}  // namespace

// Appends the tracks not yet in the playlist and answers the ids of the new entries only. With
// entries at positions 0, 1 and 4, adding X (already there), Y and Y again creates a single entry
// for Y at position 5. An unknown playlist gives an empty list before any track is stored.
QList<qint64> PlaylistDAO::addTracksInTransaction(const DatabasePtr& db, qint64 playlistId,
                                                  const QList<bridge::Track>& tracks) {
  auto playlist = playlistDBs(db).get(playlistId);
  if (!playlist) return {};
  QSet<qint64> present;
  qint64 next = 0;
  for (auto& entry : playlistDaoEntriesOf(db, playlistId)) {
    entry.track.load();
    if (entry.track.value()) present.insert(entry.track.value()->id);
    // Removed entries leave gaps, so the next position is the highest plus one. A plain count
    // would give 3 for positions 0, 1 and 4 and sort the new entry before the last one.
    if (entry.position >= next) next = entry.position + 1;
  }
  QList<qint64> created;
  for (const auto& track : tracks) {
    // The upsert comes before the duplicate check because the check needs the row id; a track that
    // is then skipped has still been upserted.
    const qint64 trackId = TrackDAO::upsertTrackInTransaction(db, track);
    if (present.contains(trackId)) continue;
    present.insert(trackId);
    PlaylistEntryDB entry(playlistId, next++);
    // The entry is stored before its links are saved, so that they have a stored row to start
    // from.
    created.push_back(playlistEntryDBs(db).put(entry));
    // The playlist is recorded twice, as an id in the entry and as this link. Most queries filter
    // by the id, while searchLibrary follows the link, so both have to be set.
    entry.playlist.set(*playlist);
    entry.playlist.save();
    entry.track.set(*trackDBs(db).get(trackId));
    entry.track.save();
  }
  // The playlist's update time moves only when an entry was really added.
  if (!created.isEmpty()) {
    playlist->updatedAt = DateTime::now();
    playlistDBs(db).put(*playlist);
  }
  return created;
}

// No value means that the playlist doesn't exist or already holds the track.
std::optional<qint64> PlaylistDAO::addTrackInTransaction(const DatabasePtr& db, qint64 playlistId,
                                                         const bridge::Track& track) {
  const auto ids = addTracksInTransaction(db, playlistId, {track});
  if (ids.isEmpty()) return std::nullopt;
  return ids.front();
}

QCoro::Task<std::optional<qint64>> PlaylistDAO::addTrackToPlaylist(qint64 playlistId,
                                                                   bridge::Track track) const {
  auto future = db_;
  auto db = co_await future.get();
  // Capturing by reference works because the synchronous transaction ends before this frame does.
  co_return db->writeTxnSync([&] { return addTrackInTransaction(db, playlistId, track); });
}

QCoro::Task<std::optional<qint64>> PlaylistDAO::addTrackToPlaylistByName(
    QString name, bridge::Track track) const {
  auto self = *this;
  auto found = co_await self.getPlaylistByName(name);
  if (!found) {
    log::info(kPlaylistDaoLog, QStringLiteral("Playlist \"%1\" not found").arg(name));
    co_return std::nullopt;
  }
  const qint64 id = found->id;
  co_return co_await self.addTrackToPlaylist(id, track);
}

// Replaces the whole content in one transaction, so a failure can't leave the playlist half
// filled. Positions start again from 0 in the order given, and a track listed twice is kept at its
// first place.
QCoro::Task<> PlaylistDAO::setPlaylistTracks(qint64 playlistId, QList<bridge::Track> tracks) const {
  auto future = db_;
  auto db = co_await future.get();
  db->writeTxnSync([&] {
    // Checked before the deletion, so an unknown playlist id changes nothing.
    if (!playlistDBs(db).get(playlistId)) return;
    playlistEntryDBs(db).filter().playlistIdEqualTo(playlistId).deleteAll();
    addTracksInTransaction(db, playlistId, tracks);
  });
}

// Swaps one track for another in the playlists that hold it, keeping each entry's position. Where
// the new track is already present, the old entry is deleted and counted as a dropped duplicate:
// replacing A with B in the list A, B leaves just B. If the old track is unknown or has no
// entries, the new track isn't stored either.
QCoro::Task<ReplaceResult> PlaylistDAO::replaceTrackInPlaylists(QString oldMediaId,
                                                                bridge::Track newTrack) const {
  // With equal ids the new track would be the old row itself; every entry would then count as its
  // own duplicate and be deleted.
  if (oldMediaId == newTrack.id()) co_return ReplaceResult{};
  auto future = db_;
  auto db = co_await future.get();
  co_return db->writeTxnSync([&] {
    ReplaceResult result;
    auto old = trackDBs(db).filter().mediaIdEqualTo(oldMediaId).findFirst();
    if (!old) return result;
    auto entries = playlistEntryDBs(db).filter().track(old->id).findAll();
    if (entries.isEmpty()) return result;
    const qint64 newId = TrackDAO::upsertTrackInTransaction(db, newTrack);
    const TrackDB fresh = *trackDBs(db).get(newId);
    const DateTime now = DateTime::now();
    for (auto& entry : entries) {
      if (!entry.playlistId) continue;
      auto playlist = playlistDBs(db).get(*entry.playlistId);
      // The app's own lists keep the old track, and their entries aren't reported in the result.
      if (!playlist || playlist->name == localMusic || playlist->name == downloads ||
          playlist->name == recentlyPlayed) {
        continue;
      }
      // Counted anew for each entry, so it includes links changed earlier in this loop. If a
      // playlist held the old track twice, the first entry would be relinked and the second
      // dropped.
      const qint64 holding =
          playlistEntryDBs(db).filter().playlistIdEqualTo(playlist->id).track(newId).count();
      if (holding > 0) {
        playlistEntryDBs(db).deleteId(entry.id);
        ++result.droppedDuplicates;
      } else {
        entry.track.set(fresh);
        entry.track.save();
      }
      playlist->updatedAt = now;
      playlistDBs(db).put(*playlist);
      result.playlists.push_back(playlist->name);
    }
    return result;
  });
}

// The offset counts entries, and entries without a track are left out, so a page can be shorter
// than pageSize even when more entries follow.
QCoro::Task<QList<bridge::Track>> PlaylistDAO::loadTracksPage(qint64 playlistId,
                                                              qint64 offset) const {
  auto self = *this;
  const auto rows = co_await self.getPlaylistTracksPage(playlistId, offset);
  QList<bridge::Track> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(trackDBToTrack(row));
  co_return out;
}

QCoro::Task<> PlaylistDAO::setTrackLiked(bridge::Track track, bool liked) const {
  auto self = *this;
  // Creates the list if needed, also when the call is about to remove a like. Liking a track twice
  // adds no second entry, because adding skips tracks already present.
  const qint64 id = co_await self.ensurePlaylist(PlaylistDAO::liked);
  if (liked) {
    co_await self.addTrackToPlaylist(id, track);
  } else {
    const QString mediaId = track.id();
    co_await self.removeTrackFromPlaylist(id, mediaId);
  }
}

// Takes the entries by value because the pointers collected below refer to links inside this list;
// it must not be resized until loadAll has finished. Entries whose track is missing are dropped
// and the others keep their order.
QList<TrackDB> PlaylistDAO::linkedTracks(QList<PlaylistEntryDB> entries) {
  std::vector<store::Link<TrackDB>*> links;
  for (auto& entry : entries) links.push_back(&entry.track);
  store::Link<TrackDB>::loadAll(links);
  QList<TrackDB> out;
  for (auto& entry : entries) {
    if (entry.track.value()) out.push_back(*entry.track.value());
  }
  return out;
}

QCoro::Task<std::optional<PlaylistDB>> PlaylistDAO::getPlaylistByName(QString name) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return byName(db, name);
}

// Throws on a blank name but lets reserved names through, which is how the app's own lists can be
// created. A name that passes is used untrimmed.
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

ReservedPlaylistNameError::ReservedPlaylistNameError(const QString& name)
    : InvalidArgumentError(
          QStringLiteral("\"%1\" is the name of one of the app's own lists.").arg(name)) {}

// Ignores case. The list of liked tracks isn't among these names, so createPlaylist accepts its
// name and answers the existing row if there is one.
bool PlaylistDAO::isReservedName(const QString& name) {
  for (const QString& reserved : {downloads, localMusic, recentlyPlayed}) {
    if (name.compare(reserved, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// A blank name gives no value, while a reserved one throws, which the caller sees on awaiting the
// task. A name already in use answers the id of the existing playlist.
QCoro::Task<std::optional<qint64>> PlaylistDAO::createPlaylist(QString name) const {
  if (name.trimmed().isEmpty()) co_return std::nullopt;
  if (isReservedName(name)) throw ReservedPlaylistNameError(name);
  auto future = db_;
  auto db = co_await future.get();
  co_return db->writeTxnSync([&] { return findOrCreate(db, name); });
}

QCoro::Task<QList<PlaylistDB>> PlaylistDAO::getAllPlaylists() const {
  auto future = db_;
  auto db = co_await future.get();
  auto all = playlistDBs(db).filter().findAll();
  // Pinned playlists come first, then the lower sort order; ties keep the order of the query. A
  // with order 2, B with order 0 and a pinned C with order 5 come out as C, B, A.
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

// The index in `ids` becomes the sort order. For 7, 3, 9 with 3 no longer stored, 7 gets 0 and 9
// gets 2. Playlists not listed keep their old number, and pinned ones still sort ahead in
// getAllPlaylists.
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
    // The row is read inside the transaction, so writing it back whole can't undo another writer's
    // change to its other columns.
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
      // The whole artwork is replaced, so details of an earlier thumbnail don't survive.
      p->thumbnail = ArtworkDB{ImageLayoutDB::square, url, std::nullopt, std::nullopt};
      playlistDBs(db).put(*p);
    }
  });
  co_await std::move(txn);
}

QCoro::Task<std::optional<std::pair<qint64, Playlist>>> PlaylistDAO::getPlaylistHeader(
    QString name) const {
  auto self = *this;
  auto found = co_await self.getPlaylistByName(name);
  if (!found) co_return std::nullopt;
  co_return std::make_pair(found->id, playlistDBToPlaylist(*found));
}

QCoro::Task<> PlaylistDAO::deletePlaylist(qint64 id) const {
  auto future = db_;
  // Copied before the first suspension for the same reason as the future: the DAO may be gone when
  // the purge starts.
  auto trackDao = trackDao_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, id] {
    playlistEntryDBs(db).filter().playlistIdEqualTo(id).deleteAll();
    playlistDBs(db).deleteId(id);
  });
  co_await std::move(txn);
  // Runs after the deletion is done, when the playlist's entries no longer refer to their tracks.
  co_await trackDao.purgeOrphanTracks();
  log::info(kPlaylistDaoLog, QStringLiteral("Deleted playlist id=%1").arg(id));
}

QCoro::Task<> PlaylistDAO::deletePlaylistByName(QString name) const {
  auto self = *this;
  auto found = co_await self.getPlaylistByName(name);
  if (found) co_await self.deletePlaylist(found->id);
}

// Ends quietly when the track is unknown or not in the playlist. removeEntry does the deletion,
// the playlist's new update time and the track purge.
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
  // The media id is read now because the link can't be followed from the entry once it is deleted.
  if (entry->track.value()) mediaId = entry->track.value()->mediaId;

  auto txn = db->writeTxn([db, entryId, playlistId] {
    playlistEntryDBs(db).deleteId(entryId);
    // An entry without a playlist id is still deleted; there is just no playlist to mark as
    // updated.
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

QCoro::Task<Playlist> PlaylistDAO::loadPlaylist(QString name) const {
  auto self = *this;
  auto found = co_await self.getPlaylistByName(name);
  // An unknown name gives an empty user playlist with that name, so callers can't tell it from a
  // stored playlist without tracks.
  if (!found) co_return Playlist({}, name, PlaylistType::userPlaylist);
  const qint64 id = found->id;
  const auto rows = co_await self.getPlaylistTracks(id);
  QList<bridge::Track> tracks;
  tracks.reserve(rows.size());
  for (const auto& row : rows) tracks.push_back(trackDBToTrack(row));
  co_return playlistDBToPlaylist(*found).copyWith(std::move(tracks));
}

// Returns up to pageSize entries' tracks, with a negative offset treated as 0.
QCoro::Task<QList<TrackDB>> PlaylistDAO::getPlaylistTracksPage(qint64 playlistId,
                                                               qint64 offset) const {
  auto future = db_;
  auto db = co_await future.get();
  // The entries and their tracks from one view of the data.
  co_return db->readTxnSync([&] {
    return linkedTracks(playlistEntryDBs(db)
                            .filter()
                            .playlistIdEqualToAnyPosition(playlistId)
                            .offset(std::max<qint64>(offset, 0))
                            .limit(pageSize)
                            .findAll());
  });
}

// Counts entries without following their links, so it can exceed the number of tracks that
// getPlaylistTracks returns.
QCoro::Task<qint64> PlaylistDAO::getPlaylistTrackCount(qint64 playlistId) const {
  auto future = db_;
  auto db = co_await future.get();
  co_return playlistEntryDBs(db).filter().playlistIdEqualTo(playlistId).count();
}

QCoro::Task<std::optional<TrackDB>> PlaylistDAO::getFirstPlaylistTrack(qint64 playlistId) const {
  auto future = db_;
  auto db = co_await future.get();
  // Only the first entry by position is considered; if its track is missing, the answer is none.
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
    // Collects each playlist id once, so a playlist is named once even if several of its entries
    // link to the track.
    if (entry.playlistId && !ids.contains(*entry.playlistId)) ids.push_back(*entry.playlistId);
  }
  QStringList names;
  for (qint64 id : ids) {
    if (auto playlist = playlistDBs(db).get(id)) names.push_back(playlist->name);
  }
  co_return names;
}

// Each matching track appears at most once, with the first playlist found that is neither the
// recently played nor the downloads list. A track held by the recently played list and by "Road"
// is reported under "Road"; one held only by those two lists is left out.
QCoro::Task<QList<LibraryMatch>> PlaylistDAO::searchLibrary(QString query) const {
  if (query.trimmed().isEmpty()) co_return QList<LibraryMatch>{};
  auto future = db_;
  auto db = co_await future.get();
  QList<LibraryMatch> out;
  // The matches and their playlists from one view of the library.
  db->readTxnSync([&] {
    for (const auto& track : trackDBs(db).filter().titleContains(query, false).findAll()) {
      for (auto& entry : playlistEntryDBs(db).filter().track(track.id).findAll()) {
        entry.playlist.load();
        const PlaylistDB* playlist = entry.playlist.value();
        if (!playlist || playlist->name == recentlyPlayed || playlist->name == downloads) continue;
        out.push_back({track, playlist->name});
        break;
      }
    }
  });
  co_return out;
}

// Only reads: unlike setTrackLiked, it doesn't create the list, and a missing list or an unknown
// track means not liked.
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
