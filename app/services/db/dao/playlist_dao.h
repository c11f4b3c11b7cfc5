#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/core/models/playlist.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_errors.h"
#include "app/services/db/db_future.h"

namespace corvane::app::db {

// A user playlist was to take the name of a hidden device playlist.
class ReservedPlaylistNameError : public InvalidArgumentError {
 public:
  explicit ReservedPlaylistNameError(const QString& name);
};

struct ReplaceResult {
  qint64 droppedDuplicates = 0;
  QStringList playlists;
};

struct LibraryMatch {
  TrackDB track;
  QString playlistName;
};

// The library's playlists and their ordered entries. Playlist names are unique and matched
// ignoring letter case, untrimmed; the device's hidden playlists below are stored as ordinary
// ones, so no user playlist may take their names.
class PlaylistDAO {
 public:
  PlaylistDAO(DbFuture db, TrackDAO trackDao)
      : db_(std::move(db)), trackDao_(std::move(trackDao)) {}

  static inline const QString liked = QStringLiteral("Liked");
  static inline const QString downloads = QStringLiteral("_DOWNLOADS");
  static inline const QString localMusic = QStringLiteral("_LOCAL_MUSIC");
  static inline const QString recentlyPlayed = QStringLiteral("recently_played");
  static constexpr qint64 pageSize = 40;

  // Whether the name is one of the hidden device playlists (downloads, local music, recently
  // played) in any letter case: a user playlist by that name would merge into the hidden one.
  static bool isReservedName(const QString& name);

  // --- playlists ---
  QCoro::Task<std::optional<PlaylistDB>> getPlaylistByName(QString name) const;
  // The id of the playlist of that name, created when missing; a blank name is refused with
  // "Playlist name must not be empty.".
  QCoro::Task<qint64> ensurePlaylist(QString name) const;
  static qint64 ensurePlaylistInTransaction(const DatabasePtr& db, const QString& name);
  // A playlist the user names: as ensurePlaylist, but a blank name gives none and a reserved
  // one is refused with ReservedPlaylistNameError.
  QCoro::Task<std::optional<qint64>> createPlaylist(QString name) const;
  // Pinned first, then by ascending sortOrder; equal ones in creation order.
  QCoro::Task<QList<PlaylistDB>> getAllPlaylists() const;
  // Signals once at once, then after every commit that put or deleted a playlist row.
  QCoro::Task<std::unique_ptr<store::CollectionWatcher>> watchAllPlaylists() const;
  QCoro::Task<> reorderPlaylists(QList<qint64> ids) const;
  QCoro::Task<> setPinned(qint64 id, bool pinned) const;
  QCoro::Task<> updatePlaylistThumbnail(qint64 id, QString url) const;
  // The row id and header (without tracks) of the playlist of that name.
  QCoro::Task<std::optional<std::pair<qint64, Playlist>>> getPlaylistHeader(QString name) const;
  // Deletes the playlist and its entries, then the tracks nothing else refers to.
  QCoro::Task<> deletePlaylist(qint64 id) const;
  QCoro::Task<> deletePlaylistByName(QString name) const;

  // --- entries ---
  // Inside the caller's write transaction: stores every track (refreshing stored details) and
  // appends the ones the playlist does not hold yet after its highest position; answers the new
  // entries' ids. A missing playlist stores nothing.
  static QList<qint64> addTracksInTransaction(const DatabasePtr& db, qint64 playlistId,
                                              const QList<bridge::Track>& tracks);
  static std::optional<qint64> addTrackInTransaction(const DatabasePtr& db, qint64 playlistId,
                                                     const bridge::Track& track);
  QCoro::Task<std::optional<qint64>> addTrackToPlaylist(qint64 playlistId,
                                                        bridge::Track track) const;
  QCoro::Task<std::optional<qint64>> addTrackToPlaylistByName(QString name,
                                                              bridge::Track track) const;
  // Replaces the playlist's content with the tracks, positions from 0, repeats dropped.
  QCoro::Task<> setPlaylistTracks(qint64 playlistId, QList<bridge::Track> tracks) const;
  // Points every entry of the old track at the new one, except in the downloads, local music
  // and recently played; an entry whose playlist already holds the new track is dropped.
  QCoro::Task<ReplaceResult> replaceTrackInPlaylists(QString oldMediaId,
                                                     bridge::Track newTrack) const;
  QCoro::Task<QList<bridge::Track>> loadTracksPage(qint64 playlistId, qint64 offset) const;
  // Adds the track to "Liked" (created when missing) or removes it from there.
  QCoro::Task<> setTrackLiked(bridge::Track track, bool liked) const;
  QCoro::Task<> removeTrackFromPlaylist(qint64 playlistId, QString mediaId) const;
  QCoro::Task<> removeEntry(qint64 entryId) const;
  // The linked tracks in position order; entries whose track is gone are left out.
  QCoro::Task<QList<TrackDB>> getPlaylistTracks(qint64 playlistId) const;
  // The playlist of that name with its tracks; an empty user playlist of that name, not
  // stored, when there is none.
  QCoro::Task<Playlist> loadPlaylist(QString name) const;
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
