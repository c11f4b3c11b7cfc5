#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_future.h"

namespace corvane::app::db {

struct LibraryMatch {
  TrackDB track;
  QString playlistName;
};

// The library's playlists and their ordered entries. Playlist names are unique and matched
// ignoring letter case, untrimmed; the reserved names below are ordinary playlists that some
// operations skip.
class PlaylistDAO {
 public:
  PlaylistDAO(DbFuture db, TrackDAO trackDao)
      : db_(std::move(db)), trackDao_(std::move(trackDao)) {}

  static inline const QString liked = QStringLiteral("Liked");
  static inline const QString downloads = QStringLiteral("_DOWNLOADS");
  static inline const QString localMusic = QStringLiteral("_LOCAL_MUSIC");
  static inline const QString recentlyPlayed = QStringLiteral("recently_played");
  static constexpr qint64 pageSize = 40;

  // --- playlists ---
  QCoro::Task<std::optional<PlaylistDB>> getPlaylistByName(QString name) const;
  // The id of the playlist of that name, created when missing; a blank name is refused with
  // "Playlist name must not be empty.".
  QCoro::Task<qint64> ensurePlaylist(QString name) const;
  static qint64 ensurePlaylistInTransaction(const DatabasePtr& db, const QString& name);
  // As ensurePlaylist, but a blank name gives none.
  QCoro::Task<std::optional<qint64>> createPlaylist(QString name) const;
  // Pinned first, then by ascending sortOrder; equal ones in creation order.
  QCoro::Task<QList<PlaylistDB>> getAllPlaylists() const;
  // Signals once at once, then after every commit that put or deleted a playlist row.
  QCoro::Task<std::unique_ptr<store::CollectionWatcher>> watchAllPlaylists() const;
  QCoro::Task<> reorderPlaylists(QList<qint64> ids) const;
  QCoro::Task<> setPinned(qint64 id, bool pinned) const;
  QCoro::Task<> updatePlaylistThumbnail(qint64 id, QString url) const;
  // Deletes the playlist and its entries, then the tracks nothing else refers to.
  QCoro::Task<> deletePlaylist(qint64 id) const;
  QCoro::Task<> deletePlaylistByName(QString name) const;

  // --- entries ---
  QCoro::Task<> removeTrackFromPlaylist(qint64 playlistId, QString mediaId) const;
  QCoro::Task<> removeEntry(qint64 entryId) const;
  // The linked tracks in position order; entries whose track is gone are left out.
  QCoro::Task<QList<TrackDB>> getPlaylistTracks(qint64 playlistId) const;
  // At most 40 tracks from the entry `offset` on (the offset counts entries).
  QCoro::Task<QList<TrackDB>> getPlaylistTracksPage(qint64 playlistId, qint64 offset) const;
  QCoro::Task<qint64> getPlaylistTrackCount(qint64 playlistId) const;
  QCoro::Task<std::optional<TrackDB>> getFirstPlaylistTrack(qint64 playlistId) const;
  QCoro::Task<QStringList> getPlaylistsContainingTrack(QString mediaId) const;
  // Tracks whose title contains the query ignoring case, each with the first playlist that
  // holds it (not the downloads or recently played).
  QCoro::Task<QList<LibraryMatch>> searchLibrary(QString query) const;
  QCoro::Task<bool> isTrackLiked(QString mediaId) const;

 private:
  static QList<TrackDB> linkedTracks(QList<PlaylistEntryDB> entries);

  DbFuture db_;
  TrackDAO trackDao_;
};

}  // namespace corvane::app::db
