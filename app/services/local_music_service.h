#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_future.h"

namespace corvane::app {

// Audio files of the user's music folders as tracks of the library: each file is a download
// record pointing at it plus an entry of the hidden playlist "_LOCAL_MUSIC", so the player finds
// a local file as it finds a downloaded one. Keeps nothing between calls.
class LocalMusicService {
 public:
  static inline const QString foldersKey = QStringLiteral("localMusicFolders");
  static inline const QString autoScanKey = QStringLiteral("localMusicAutoScan");
  static inline const QString confirmDeleteKey = QStringLiteral("localMusicConfirmDelete");
  static inline const QString lastScanKey = QStringLiteral("localMusicLastScan");
  static inline const QString deleteFailedMessage =
      QStringLiteral("Failed to delete the selected track from device storage.");

  // Where the service looks outside the database; empty fields mean the platform's answer.
  struct Places {
    // The folder the scanner puts the extracted covers in.
    std::optional<QString> coverArtDir;
    // The downloads folder offered as a default music folder (none: ask the platform).
    std::function<std::optional<QString>()> downloadsDir;
  };

  LocalMusicService(db::DbFuture db, Places places = {});
  // Over the app's one database.
  static LocalMusicService create();

  QCoro::Task<QStringList> getFolders() const;
  QCoro::Task<> addFolder(QString path) const;
  QCoro::Task<> removeFolder(QString path) const;
  QCoro::Task<bool> getAutoScan() const;
  QCoro::Task<> setAutoScan(bool value) const;
  QCoro::Task<QString> getLastScan() const;
  QCoro::Task<bool> shouldConfirmDelete() const;
  QCoro::Task<> setConfirmDelete() const;

  // Scans the folders (the default ones, stored, when there are none), stores every file found
  // and prunes the ones gone; the tracks in the scanner's order.
  QCoro::Task<QList<bridge::Track>> scanAndPersist() const;
  QCoro::Task<QList<bridge::Track>> getLocalTracks() const;
  // The user's own playlists holding the track, sorted.
  QCoro::Task<QStringList> getUserPlaylistsContainingTrack(QString mediaId) const;
  // Deletes the file from the disk, then the track from every playlist and its record; fails
  // with a FileSystemError when the file cannot be deleted, changing nothing.
  QCoro::Task<> deleteTrack(bridge::Track track) const;

  // "local::" and the SHA-256 of the path's UTF-8 bytes, in lower-case hex.
  static QString localMediaId(const QString& path);
  static bridge::Track _metaToTrack(const bridge::LocalTrackMeta& meta);
  QStringList _defaultDesktopFolders() const;
  QString coverArtDir() const;

 private:
  QCoro::Task<> saveFolders(QStringList folders) const;
  QCoro::Task<> _pruneDeletedTracks(qint64 playlistId, QSet<QString> found) const;
  QCoro::Task<bool> _deleteTrackFromDevice(QString mediaId) const;
  QCoro::Task<> _deleteCachedArtwork(bridge::Track track) const;
  QCoro::Task<bool> _isArtworkStillReferenced(QString path, QString exceptId) const;
  bool isInCoverArtDir(const QString& path) const;

  db::DbFuture db_;
  Places places_;
  db::DownloadDAO downloads_;
  db::PlaylistDAO playlists_;
  db::SettingsDAO settings_;
};

}  // namespace corvane::app
