#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/models/playlist.h"
#include "app/services/db/db_future.h"

namespace corvane::app::db {

// Albums, artists and online playlists saved to the library: playlist rows of their kind whose
// name is the item's media id and which keep the item's summary.
class LibraryDAO {
 public:
  explicit LibraryDAO(DbFuture db) : db_(std::move(db)) {}

  // Each stores the item (or updates its saved row, keeping its id, creation time, pin and
  // order) and answers the row id. `sourceName` is shown in the subtitle.
  QCoro::Task<qint64> saveRemotePlaylist(bridge::PlaylistSummary playlist,
                                         QString sourceName) const;
  QCoro::Task<qint64> saveAlbum(bridge::AlbumSummary album, QString sourceName) const;
  QCoro::Task<qint64> saveArtist(bridge::ArtistSummary artist, QString sourceName) const;
  QCoro::Task<bool> isSaved(QString mediaId, PlaylistType kind) const;
  QCoro::Task<bool> isSavedByMediaId(QString mediaId, PlaylistTypeDB kind) const;
  // Answers whether a saved row was deleted.
  QCoro::Task<bool> removeByMediaId(QString mediaId, PlaylistTypeDB kind) const;

  // The header (without tracks) of the row whose stored name is exactly the key: a user
  // playlist's name or a saved item's media id.
  QCoro::Task<std::optional<Playlist>> resolveByStorageKey(QString key) const;

  QCoro::Task<std::optional<PlaylistDB>> _findByMediaId(PlaylistTypeDB kind, QString mediaId) const;
  // The media id a saved row stands for; the empty text for a user playlist.
  static QString _mediaIdOf(const PlaylistDB& row);

 private:
  QCoro::Task<qint64> save(PlaylistTypeDB kind, QString mediaId, PlaylistDB fields,
                           QString logPrefix, QString shownName) const;

  DbFuture db_;
};

}  // namespace corvane::app::db
