/*
 * Saves online items as playlist rows looked up by kind and media id. The three typed save methods
 * turn a bridge summary into a set of fields and hand it to the shared save, which searches for an
 * existing row and then writes. Saving, removal and the saved checks all search through
 * _findByMediaId, which compares the id inside the stored summary, so a row whose summary lacks
 * the id can't be found that way. The row's name holds the same id and serves resolveByStorageKey.
 */
#include "app/services/db/dao/library_dao.h"

#include "app/core/log/named_log.h"
#include "app/services/db/mappers/media_item_mapper.h"
#include "app/services/db/mappers/playlist_mapper.h"

namespace corvane::app::db {

namespace {

constexpr const char* kLibraryDaoLog = "LibraryDAO";

}  // namespace

// Reads the id from the embedded summary that fits the row's type, not from its name. An artist
// row stands for the first entry of its artists list, so that entry has to be the saved artist
// itself.
QString LibraryDAO::_mediaIdOf(const PlaylistDB& row) {
  switch (row.type) {
    case PlaylistTypeDB::userPlaylist:
      return {};
    case PlaylistTypeDB::album:
      return row.album ? row.album->mediaId.value_or(QString()) : QString();
    case PlaylistTypeDB::artist:
      if (!row.artists || row.artists->isEmpty()) return {};
      return row.artists->front().mediaId.value_or(QString());
    case PlaylistTypeDB::remotePlaylist:
      return row.remotePlaylist ? row.remotePlaylist->mediaId.value_or(QString()) : QString();
  }
  // Reached only when the type has none of the values above.
  return {};
}

QCoro::Task<std::optional<PlaylistDB>> LibraryDAO::_findByMediaId(PlaylistTypeDB kind,
                                                                  QString mediaId) const {
  // Rows without a usable summary yield an empty id, so an empty search id would match the first
  // of them.
  if (mediaId.isEmpty()) co_return std::nullopt;
  auto future = db_;
  auto db = co_await future.get();
  // The index narrows the search to one kind; the id sits inside the embedded summary, so these
  // rows are compared one by one.
  for (auto& row : playlistDBs(db).filter().typeIndexEqualTo(qint64(kind)).findAll()) {
    if (_mediaIdOf(row) == mediaId) co_return std::move(row);
  }
  co_return std::nullopt;
}

QCoro::Task<bool> LibraryDAO::isSavedByMediaId(QString mediaId, PlaylistTypeDB kind) const {
  auto self = *this;
  auto found = co_await self._findByMediaId(kind, mediaId);
  co_return found.has_value();
}

QCoro::Task<bool> LibraryDAO::isSaved(QString mediaId, PlaylistType kind) const {
  auto self = *this;
  co_return co_await self.isSavedByMediaId(mediaId, playlistTypeToPlaylistTypeDB(kind));
}

QCoro::Task<std::optional<Playlist>> LibraryDAO::resolveByStorageKey(QString key) const {
  auto future = db_;
  auto db = co_await future.get();
  // The kind isn't checked, so a row of any kind can answer to this name.
  auto row = playlistDBs(db).filter().nameEqualTo(key).findFirst();
  if (!row) co_return std::nullopt;
  co_return playlistDBToPlaylist(*row);
}

QCoro::Task<bool> LibraryDAO::removeByMediaId(QString mediaId, PlaylistTypeDB kind) const {
  auto self = *this;
  auto found = co_await self._findByMediaId(kind, mediaId);
  if (!found) co_return false;
  auto future = db_;
  auto db = co_await future.get();
  const qint64 id = found->id;
  auto txn = db->writeTxn([db, id] { playlistDBs(db).deleteId(id); });
  co_await std::move(txn);
  log::info(kLibraryDaoLog, QStringLiteral("Removed saved %1: %2").arg(memberName(kind), mediaId));
  co_return true;
}

// The descriptive fields are replaced as a set: one left unset in `fields` also clears the value
// saved earlier.
QCoro::Task<qint64> LibraryDAO::save(PlaylistTypeDB kind, QString mediaId, PlaylistDB fields,
                                     QString logPrefix, QString shownName) const {
  auto self = *this;
  auto found = co_await self._findByMediaId(kind, mediaId);
  // Starting from the found row keeps its id and the columns not assigned below, so the put
  // updates that row instead of adding a second one.
  PlaylistDB row = found ? std::move(*found) : PlaylistDB(mediaId, {.type = kind});
  row.type = kind;
  row.name = mediaId;
  row.subtitle = fields.subtitle;
  row.thumbnail = fields.thumbnail;
  row.description = fields.description;
  row.artists = fields.artists;
  row.album = fields.album;
  row.remotePlaylist = fields.remotePlaylist;
  row.updatedAt = DateTime::now();
  auto future = db_;
  auto db = co_await future.get();
  auto txn = db->writeTxn([db, row]() mutable { return playlistDBs(db).put(row); });
  const qint64 id = co_await std::move(txn);
  log::info(kLibraryDaoLog,
            logPrefix + u'"' + shownName + QStringLiteral("\" (id: ") + QString::number(id) + u')');
  co_return id;
}

QCoro::Task<qint64> LibraryDAO::saveRemotePlaylist(bridge::PlaylistSummary playlist,
                                                   QString sourceName) const {
  PlaylistDB fields;
  fields.subtitle = QStringLiteral("Playlist \u2022 ") + sourceName;
  if (!playlist.thumbnail().url().isEmpty()) {
    fields.thumbnail = artworkToArtworkDB(playlist.thumbnail());
  }
  fields.description = playlist.owner();
  // A blank owner gives no artist entry. For " Ana " the artist is named "Ana", while the
  // description keeps the spaces.
  if (playlist.owner() && !playlist.owner()->trimmed().isEmpty()) {
    ArtistSummaryDB owner;
    owner.name = playlist.owner()->trimmed();
    fields.artists = QList<ArtistSummaryDB>{owner};
  }
  RemotePlaylistSummaryDB remote;
  remote.name = playlist.title();
  // _mediaIdOf reads this id; without it the next save would miss this row and add another.
  remote.mediaId = playlist.id();
  remote.url = playlist.url();
  remote.subtitle = playlist.owner();
  remote.thumbnail = fields.thumbnail;
  remote.artists = fields.artists;
  fields.remotePlaylist = remote;
  auto self = *this;
  const QString mediaId = playlist.id();
  const QString prefix = QStringLiteral("Saved remote playlist ");
  const QString shown = playlist.title();
  co_return co_await self.save(PlaylistTypeDB::remotePlaylist, mediaId, fields, prefix, shown);
}

QCoro::Task<qint64> LibraryDAO::saveAlbum(bridge::AlbumSummary album, QString sourceName) const {
  const AlbumSummaryDB stored = albumSummaryToAlbumSummaryDB(album);
  PlaylistDB fields;
  fields.subtitle = QStringLiteral("Album \u2022 ") + sourceName;
  fields.thumbnail = stored.thumbnail;
  fields.description = album.subtitle();
  fields.artists = stored.artists;
  fields.album = stored;
  auto self = *this;
  const QString mediaId = album.id();
  const QString prefix = QStringLiteral("Saved remote album ");
  const QString shown = album.title();
  co_return co_await self.save(PlaylistTypeDB::album, mediaId, fields, prefix, shown);
}

QCoro::Task<qint64> LibraryDAO::saveArtist(bridge::ArtistSummary artist, QString sourceName) const {
  const ArtistSummaryDB stored = artistSummaryToArtistSummaryDB(artist);
  PlaylistDB fields;
  fields.subtitle = QStringLiteral("Artist \u2022 ") + sourceName;
  fields.thumbnail = stored.thumbnail;
  fields.description = artist.subtitle();
  // The artist is the only entry and therefore the first, which is where _mediaIdOf looks.
  fields.artists = QList<ArtistSummaryDB>{stored};
  auto self = *this;
  const QString mediaId = artist.id();
  const QString prefix = QStringLiteral("Saved remote artist ");
  const QString shown = artist.name();
  co_return co_await self.save(PlaylistTypeDB::artist, mediaId, fields, prefix, shown);
}

}  // namespace corvane::app::db
