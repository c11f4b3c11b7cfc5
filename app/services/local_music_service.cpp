#include "app/services/local_music_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <algorithm>

#include "app/bridge/generated/api.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/db/db_errors.h"
#include "app/services/db/db_provider.h"

namespace corvane::app {

namespace {

constexpr const char* kLocalMusicServiceLog = "LocalMusicService";

QStringList parseFolders(const QString& text) {
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return {};
  QStringList folders;
  for (const auto& value : document.array()) {
    if (!value.isString()) return {};
    folders.append(value.toString());
  }
  return folders;
}

// Local time with microseconds and no zone: "2026-12-19T05:01:02.123456".
QString localIsoNow() {
  const auto now = DateTime::now();
  const qint64 us = now.microsecondsSinceEpoch();
  const qint64 fraction = ((us % 1000000) + 1000000) % 1000000;
  return now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
}

bool isDir(const QString& path) { return QFileInfo(path).isDir(); }

}  // namespace

LocalMusicService::LocalMusicService(db::DbFuture db, Places places)
    : db_(db),
      places_(std::move(places)),
      downloads_(db, db::TrackDAO(db), db::PlaylistDAO(db, db::TrackDAO(db))),
      playlists_(db, db::TrackDAO(db)),
      settings_(db) {}

LocalMusicService LocalMusicService::create() { return LocalMusicService(db::DBProvider::db); }

QString LocalMusicService::localMediaId(const QString& path) {
  const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
  return plugins::buildMediaId(QString::fromLatin1(digest.toHex()));
}

bridge::Track LocalMusicService::_metaToTrack(const bridge::LocalTrackMeta& meta) {
  const QFileInfo file(meta.path());
  const QString title =
      meta.title() && !meta.title()->isEmpty() ? *meta.title() : file.completeBaseName();
  QList<bridge::ArtistSummary> artists;
  for (const auto& name : *meta.artists()) {
    artists.append(bridge::ArtistSummary(QString(), name, std::nullopt, std::nullopt, std::nullopt));
  }
  std::optional<bridge::AlbumSummary> album;
  if (meta.album() && !meta.album()->isEmpty()) {
    album = bridge::AlbumSummary(QString(), *meta.album(), bridge::SharedList<bridge::ArtistSummary>(artists), std::nullopt, std::nullopt,
                                 meta.year(), std::nullopt);
  }
  const auto& cover = meta.artworkPath();
  bridge::Artwork thumbnail(cover.value_or(QString()), cover, std::nullopt,
                            bridge::ImageLayout::square);
  return bridge::Track(localMediaId(meta.path()), title,
                       bridge::SharedList<bridge::ArtistSummary>(artists), album, meta.durationMs(),
                       thumbnail, std::nullopt, false, std::nullopt);
}

QString LocalMusicService::coverArtDir() const {
  if (places_.coverArtDir) return *places_.coverArtDir;
  return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
      .filePath(QStringLiteral("local_cover_art"));
}

bool LocalMusicService::isInCoverArtDir(const QString& path) const {
  const QString folder = QFileInfo(coverArtDir()).canonicalFilePath();
  const QString file = QFileInfo(path).canonicalFilePath();
  if (folder.isEmpty() || file.isEmpty()) return false;
  return QFileInfo(file).absolutePath() == folder;
}

QStringList LocalMusicService::_defaultDesktopFolders() const {
  QStringList folders;
  const QString profile = qEnvironmentVariable("USERPROFILE");
  if (!profile.isEmpty()) {
    const QString music = QDir(profile).filePath(QStringLiteral("Music"));
    if (isDir(music)) folders.append(music);
  }
  try {
    std::optional<QString> downloads;
    if (places_.downloadsDir) {
      downloads = places_.downloadsDir();
    } else {
      const QString found = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
      if (!found.isEmpty()) downloads = found;
    }
    if (downloads && isDir(*downloads)) folders.append(*downloads);
  } catch (...) {
    // Without a downloads folder the profile's music folder is enough.
    log::error(kLocalMusicServiceLog, QStringLiteral("No downloads folder to scan: "),
               std::current_exception());
  }
  return folders;
}

QCoro::Task<QStringList> LocalMusicService::getFolders() const {
  auto read = settings_.getSettingStr(foldersKey, QStringLiteral("[]"));
  const auto text = co_await read;
  co_return parseFolders(text.value_or(QStringLiteral("[]")));
}

QCoro::Task<> LocalMusicService::saveFolders(QStringList folders) const {
  const QJsonArray array = QJsonArray::fromStringList(folders);
  auto write = settings_.putSettingStr(
      foldersKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
  co_await write;
}

QCoro::Task<> LocalMusicService::addFolder(QString path) const {
  auto read = getFolders();
  QStringList folders = co_await read;
  if (folders.contains(path)) co_return;
  folders.append(path);
  auto save = saveFolders(folders);
  co_await save;
}

QCoro::Task<> LocalMusicService::removeFolder(QString path) const {
  auto read = getFolders();
  QStringList folders = co_await read;
  folders.removeOne(path);
  auto save = saveFolders(folders);
  co_await save;
}

QCoro::Task<bool> LocalMusicService::getAutoScan() const {
  auto read = settings_.getSettingBool(autoScanKey, true);
  const auto value = co_await read;
  co_return value.value_or(true);
}

QCoro::Task<> LocalMusicService::setAutoScan(bool value) const {
  auto write = settings_.putSettingBool(autoScanKey, value);
  co_await write;
}

QCoro::Task<QString> LocalMusicService::getLastScan() const {
  auto read = settings_.getSettingStr(lastScanKey, QString());
  const auto value = co_await read;
  co_return value.value_or(QString());
}

QCoro::Task<bool> LocalMusicService::shouldConfirmDelete() const {
  // A boolean setting, as backups carry it. Older installs kept the choice as the text "false".
  auto read = settings_.getSettingBool(confirmDeleteKey);
  if (const auto stored = co_await read) co_return *stored;
  auto legacy = settings_.getSettingStr(confirmDeleteKey);
  const auto text = co_await legacy;
  co_return text.value_or(QStringLiteral("true")) != QStringLiteral("false");
}

QCoro::Task<> LocalMusicService::setConfirmDelete() const {
  auto write = settings_.putSettingBool(confirmDeleteKey, false);
  co_await write;
}

QCoro::Task<QList<bridge::Track>> LocalMusicService::scanAndPersist() const {
  auto read = getFolders();
  QStringList folders = co_await read;
  if (folders.isEmpty()) {
    for (const auto& folder : _defaultDesktopFolders()) {
      auto add = addFolder(folder);
      co_await add;
    }
    auto reread = getFolders();
    folders = co_await reread;
  }
  if (folders.isEmpty()) co_return QList<bridge::Track>{};

  const QString artworkDir = coverArtDir();
  log::info(kLocalMusicServiceLog, QStringLiteral("Scanning %1 folder(s)…").arg(folders.size()));
  auto scan = bridge::local_music::scanAudioFiles(folders, artworkDir);
  const QList<bridge::LocalTrackMeta> found = co_await scan;

  auto ensure = playlists_.ensurePlaylist(db::PlaylistDAO::localMusic);
  const qint64 playlistId = co_await ensure;
  QSet<QString> ids;
  QList<bridge::Track> tracks;
  tracks.reserve(found.size());
  for (const auto& meta : found) {
    bridge::Track track = _metaToTrack(meta);
    ids.insert(track.id());
    const QFileInfo file(meta.path());
    const QDateTime modified = file.lastModified();
    const auto time = modified.isValid() ? DateTime::fromQDateTime(modified)
                                         : DateTime::now();
    auto record = downloads_.putDownloadRecord(file.fileName(), file.path(), time, track);
    co_await record;
    auto add = playlists_.addTrackToPlaylist(playlistId, track);
    co_await add;
    tracks.append(std::move(track));
  }
  auto prune = _pruneDeletedTracks(playlistId, ids);
  co_await prune;
  auto stamp = settings_.putSettingStr(lastScanKey, localIsoNow());
  co_await stamp;
  log::info(kLocalMusicServiceLog,
            QStringLiteral("Desktop scan done: %1 tracks").arg(tracks.size()));
  co_return tracks;
}

QCoro::Task<> LocalMusicService::_pruneDeletedTracks(qint64 playlistId, QSet<QString> found) const {
  auto read = playlists_.getPlaylistTracks(playlistId);
  const QList<db::TrackDB> stored = co_await read;
  for (const auto& track : stored) {
    if (!plugins::isLocalMediaId(track.mediaId) || found.contains(track.mediaId)) continue;
    auto remove = playlists_.removeTrackFromPlaylist(playlistId, track.mediaId);
    co_await remove;
    auto forget = downloads_.removeDownloadRecord(track.mediaId);
    co_await forget;
    log::info(kLocalMusicServiceLog, QStringLiteral("Pruned: %1").arg(track.title));
  }
}

QCoro::Task<QList<bridge::Track>> LocalMusicService::getLocalTracks() const {
  auto header = playlists_.getPlaylistByName(db::PlaylistDAO::localMusic);
  const auto playlist = co_await header;
  if (!playlist) co_return QList<bridge::Track>{};
  auto load = playlists_.loadPlaylist(db::PlaylistDAO::localMusic);
  const Playlist loaded = co_await load;
  co_return loaded.tracks();
}

QCoro::Task<QStringList> LocalMusicService::getUserPlaylistsContainingTrack(QString mediaId) const {
  auto read = playlists_.getPlaylistsContainingTrack(mediaId);
  QStringList names = co_await read;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const QString& name) {
                               return db::PlaylistDAO::isReservedName(name) ||
                                      name == db::PlaylistDAO::liked;
                             }),
              names.end());
  std::sort(names.begin(), names.end());
  co_return names;
}

QCoro::Task<bool> LocalMusicService::_deleteTrackFromDevice(QString mediaId) const {
  auto read = downloads_.getDownloadRecord(mediaId);
  const auto record = co_await read;
  if (!record) co_return false;
  // The record may name any file (one restored from a backup, or a download that reached this
  // list): only the folders the user gave the app are its to delete from.
  auto folders = getFolders();
  auto remove = downloads_.deleteOwnedFile(record->filePath, record->fileName, co_await folders);
  co_return co_await remove;
}

QCoro::Task<bool> LocalMusicService::_isArtworkStillReferenced(QString path, QString exceptId) const {
  auto read = getLocalTracks();
  const auto tracks = co_await read;
  for (const auto& track : tracks) {
    if (track.id() == exceptId) continue;
    const auto& art = track.thumbnail();
    if (art.url() == path || art.urlLow() == path || art.urlHigh() == path) co_return true;
  }
  co_return false;
}

QCoro::Task<> LocalMusicService::_deleteCachedArtwork(bridge::Track track) const {
  const QString path = track.thumbnail().url();
  if (path.isEmpty()) co_return;
  // The track's picture address can name any file (an edited or restored record): only a cover
  // the scanner extracted into the app's own cover folder is the app's to delete.
  if (!isInCoverArtDir(path)) {
    log::warning(kLocalMusicServiceLog,
                 QStringLiteral("Kept artwork outside the cover folder: %1").arg(path));
    co_return;
  }
  const auto remove = [&]() -> QCoro::Task<> {
    auto check = _isArtworkStillReferenced(path, track.id());
    if (co_await check) co_return;
    if (QFile::exists(path)) {
      if (!QFile::remove(path)) throw db::FileSystemError(QStringLiteral("cannot remove ") + path);
      log::info(kLocalMusicServiceLog, QStringLiteral("Deleted artwork cache: %1").arg(path));
    }
  };
  auto removing =
      logged(kLocalMusicServiceLog, QStringLiteral("Failed to delete artwork: "), remove);
  co_await removing;
}

QCoro::Task<> LocalMusicService::deleteTrack(bridge::Track track) const {
  auto remove = _deleteTrackFromDevice(track.id());
  if (!(co_await remove)) throw db::FileSystemError(deleteFailedMessage);
  auto artwork = _deleteCachedArtwork(track);
  co_await artwork;
  auto holders = playlists_.getPlaylistsContainingTrack(track.id());
  const QStringList names = co_await holders;
  for (const auto& name : names) {
    auto find = playlists_.getPlaylistByName(name);
    const auto playlist = co_await find;
    if (!playlist) continue;
    auto take = playlists_.removeTrackFromPlaylist(playlist->id, track.id());
    co_await take;
  }
  auto forget = downloads_.removeDownloadRecord(track.id());
  co_await forget;
  log::info(kLocalMusicServiceLog, QStringLiteral("Deleted local track: %1").arg(track.title()));
}

}  // namespace corvane::app
