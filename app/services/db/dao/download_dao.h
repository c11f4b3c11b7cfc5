#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_future.h"

namespace corvane::app::db {

// Finds a recorded file again: where it was recorded, or at the same place under the app's
// current folders when the record was written by an installation elsewhere (a moved folder, a
// phone or another computer).
class DownloadFileResolver {
 public:
  // Folders given here stand in for the platform's application-support and documents folders.
  explicit DownloadFileResolver(std::optional<QString> appSupportDir = std::nullopt,
                                std::optional<QString> documentsDir = std::nullopt);

  // The path of the existing file (or, for a document folder, that folder), or none.
  QCoro::Task<std::optional<QString>> resolve(QString folder, QString fileName) const;

  struct Roots {
    std::optional<QString> appSupport;
    std::optional<QString> documents;
  };
  // Looked up once per resolver (copies share the answer).
  const Roots& _loadRoots() const;
  static bool _exists(const QString& path);

 private:
  struct State {
    std::optional<QString> appSupportDir, documentsDir;
    std::optional<Roots> roots;
  };
  std::shared_ptr<State> state_;
};

// Download records (one per media id) of downloaded and of local-music files, and the reserved
// playlist of downloads kept in step with them.
class DownloadDAO {
 public:
  // Reads a file's tags, putting its cover picture into the artwork folder.
  using MetadataReader =
      std::function<QCoro::Task<bridge::LocalTrackMeta>(QString path, QString artworkDir)>;

  DownloadDAO(DbFuture db, TrackDAO trackDao, PlaylistDAO playlistDao,
              DownloadFileResolver resolver = DownloadFileResolver(),
              MetadataReader readMetadata = {});

  // Records a finished download and adds the track to "_DOWNLOADS"; one write transaction.
  QCoro::Task<> putDownload(QString fileName, QString folder, std::optional<DateTime> time,
                            bridge::Track track) const;
  // Records a local-music file (stored time: now when none is given); the downloads playlist
  // is not touched.
  QCoro::Task<> putDownloadRecord(QString fileName, QString folder, std::optional<DateTime> time,
                                  bridge::Track track) const;
  // The record with the folder where its file is now, or none when the file is nowhere.
  QCoro::Task<std::optional<DownloadDB>> getDownloadRecord(QString mediaId) const;
  // Records whose files exist, newest first, those without a time last.
  QCoro::Task<QList<DownloadDB>> getValidDownloads() const;
  // Tracks of the downloaded (not local-music) files that exist, artwork taken from the file.
  QCoro::Task<QList<bridge::Track>> getValidDownloadedTracks() const;
  // Deletes the record and the playlist entry, then the file when it lies right in the folder
  // downloads are written into ("downloadPath", else the documents folder); a file anywhere
  // else, sub-folders included, is left alone.
  QCoro::Task<> removeDownload(QString mediaId) const;
  QCoro::Task<> removeDownloadRecord(QString mediaId) const;
  // Deletes the file `fileName` (a bare name) in `folder` only where the app may: right in the
  // folder downloads are written into, or anywhere under one of `libraryFolders` (the
  // local-music folders the user chose), and never inside the app's own folder, where the
  // database, snapshots and plug-ins live. Answers whether it deleted the file; a file it may
  // not touch, or one that is missing, is kept and logged.
  QCoro::Task<bool> deleteOwnedFile(QString folder, QString fileName,
                                    QStringList libraryFolders = {}) const;

  QCoro::Task<std::optional<DownloadDB>> _resolveRecord(DownloadDB record) const;
  static std::optional<QString> _runtimeArtworkCacheDir();
  QCoro::Task<bridge::Track> _resolveEmbeddedArtworkAtRuntime(DownloadDB record,
                                                              bridge::Track track,
                                                              QString artworkDir) const;
  static bool _isExistingLocalImagePath(const QString& text);

 private:
  DbFuture db_;
  TrackDAO trackDao_;
  PlaylistDAO playlistDao_;
  DownloadFileResolver resolver_;
  MetadataReader readMetadata_;
};

// What the downloader reaches the download records through.
class DownloadRepository {
 public:
  explicit DownloadRepository(DownloadDAO dao) : dao_(std::move(dao)) {}

  QCoro::Task<std::optional<DownloadDB>> getDownload(QString mediaId) const {
    return dao_.getDownloadRecord(std::move(mediaId));
  }
  QCoro::Task<> saveDownload(QString fileName, QString folder, std::optional<DateTime> time,
                             bridge::Track track) const {
    return dao_.putDownload(std::move(fileName), std::move(folder), time, std::move(track));
  }
  QCoro::Task<QList<bridge::Track>> getDownloadedTracks() const {
    return dao_.getValidDownloadedTracks();
  }
  QCoro::Task<> removeDownload(QString mediaId) const {
    return dao_.removeDownload(std::move(mediaId));
  }

 private:
  DownloadDAO dao_;
};

}  // namespace corvane::app::db
