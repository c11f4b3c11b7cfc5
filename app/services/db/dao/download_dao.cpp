/*
 * Keeps records of downloaded files and matches them with the files on disk. A stored folder may
 * be stale, so reads pass each record through the resolver, which tries the stored place and then
 * the same relative place under this installation's folders. A record found elsewhere is
 * rewritten; one not found is left out of the result but stays in the database. Track listings
 * build on these checked records and add artwork read from the files. Removing a download drops
 * the record and playlist entry first and turns to the file last.
 */
#include "app/services/db/dao/download_dao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "app/bridge/generated/api.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/mappers/media_item_mapper.h"

namespace corvane::app::db {

namespace {

constexpr const char* kDownloadDaoLog = "DownloadDAO";
constexpr qsizetype kValidationBatch = 32;
constexpr qsizetype kTrackBatch = 8;
// The documents folder that the phone platform's folder service makes inside an app's folder.
const QString kPhoneDocumentsFolder = QStringLiteral("app_flutter");

// Folders given as document URIs live in the platform's document storage, which this platform
// does not have: their files are never found here.
bool isDocument(const QString& folder) { return folder.startsWith(QStringLiteral("content://")); }

bool documentExists(const QString&, const QString&) { return false; }

// Treats both separators alike and ignores trailing ones, so "/music/a.mp3/" gives "a.mp3".
QString lastComponent(const QString& path) {
  QString p = path;
  p.replace(u'\\', u'/');
  while (p.endsWith(u'/') && p.size() > 1) p.chop(1);
  return p.section(u'/', -1);
}

// Works on the text alone: "/music/a.mp3/" gives "/music", "/a.mp3" gives "/" and "a.mp3" gives
// ".".
QString parentOf(const QString& path) {
  QString p = path;
  while ((p.endsWith(u'/') || p.endsWith(u'\\')) && p.size() > 1) p.chop(1);
  const qsizetype cut = std::max(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\'));
  if (cut < 0) return QStringLiteral(".");
  if (cut == 0) return QStringLiteral("/");
  return p.left(cut);
}

// QDir::filePath returns an absolute name unchanged and ignores the folder, so names from records
// must pass isBareName first.
QString join(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

bool isBareName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"." &&
         name != u"..";
}

bool isLocalMusicId(const QString& mediaId) {
  return mediaId.startsWith(QStringLiteral("local::"));
}

// Whether `path` lies inside `root` once both are normalised.
bool isInside(const QString& root, const QString& path) {
  const QString r = QDir::cleanPath(root);
  const QString p = QDir::cleanPath(path);
  // The added slash makes the test stop at a folder boundary: "/music2/a.mp3" is not inside
  // "/music". The root itself does not count as inside. Links are not followed, so deleteOwnedFile
  // passes canonical paths.
  return p.startsWith(r.endsWith(u'/') ? r : r + u'/');
}

// Used when the constructor is given an empty MetadataReader.
QCoro::Task<bridge::LocalTrackMeta> readWithBridge(QString path, QString artworkDir) {
  return bridge::local_music::readAudioMetadata(path, artworkDir);
}

}  // namespace

// --- resolver --------------------------------------------------------------------------------

DownloadFileResolver::DownloadFileResolver(std::optional<QString> appSupportDir,
                                           std::optional<QString> documentsDir)
    : state_(std::make_shared<State>()) {
  // Folders given here win; _loadRoots asks the platform only for those left out.
  state_->appSupportDir = std::move(appSupportDir);
  state_->documentsDir = std::move(documentsDir);
}

bool DownloadFileResolver::_exists(const QString& path) {
  // A file-system failure counts as a missing file.
  const QFileInfo info(path);
  return info.exists() && !info.isDir();
}

// Looks the folders up once and keeps the result in the shared state, even when a folder was not
// found. The reference points into that state, so a caller that suspends needs its own copy.
const DownloadFileResolver::Roots& DownloadFileResolver::_loadRoots() const {
  if (!state_->roots) {
    Roots roots{state_->appSupportDir, state_->documentsDir};
    if (!roots.appSupport) {
      const QString found = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
      if (!found.isEmpty()) roots.appSupport = found;
    }
    if (!roots.documents) {
      const QString found = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      if (!found.isEmpty()) roots.documents = found;
    }
    state_->roots = roots;
  }
  return *state_->roots;
}

QCoro::Task<std::optional<QString>> DownloadFileResolver::resolve(QString folder,
                                                                  QString fileName) const {
  if (isDocument(folder)) {
    if (documentExists(folder, fileName)) co_return folder;
    co_return std::nullopt;
  }
  if (!isBareName(fileName)) co_return std::nullopt;
  if (folder.startsWith(QStringLiteral("file:"))) {
    const QUrl url(folder);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) {
      co_return std::nullopt;
    }
    folder = url.toLocalFile();
  }

  // Handles records that hold the full file path as their folder. For "/music/a.mp3" and the name
  // "a.mp3" the candidates are "/music/a.mp3/a.mp3" and then "/music/a.mp3" itself.
  const bool folderIsFile = lastComponent(folder) == fileName;
  QStringList candidates{join(folder, fileName)};
  if (folderIsFile && !candidates.contains(folder)) candidates << folder;
  for (const auto& candidate : candidates) {
    if (_exists(candidate)) co_return candidate;
  }

  const Roots& roots = _loadRoots();
  QString base = folderIsFile ? parentOf(folder) : folder;
  base.replace(u'\\', u'/');

  struct Pair {
    QString remainder;
    std::optional<QString> root;
  };
  std::vector<Pair> pairs;
  // For the base "/data/user/0/app/files/music/rock" the group is files and the remainder
  // "music/rock", so the file is looked for in music/rock under the support folder. The other
  // folder name leads to the documents folder.
  static const QRegularExpression phone(
      QStringLiteral("^/data/(?:data|user)(?:_de)?/[0-9]+/[^/]+/(files|%1)(?:/|$)")
          .arg(QRegularExpression::escape(kPhoneDocumentsFolder)));
  // Not anchored at the start, so whatever precedes /Containers is accepted. The part after
  // Application is skipped, which lets a path from another container map to the current folders.
  static const QRegularExpression container(QStringLiteral(
      "/Containers/Data/Application/[^/]+/(Documents|Library/Application Support)(?:/|$)"));
  if (auto m = phone.match(base); m.hasMatch()) {
    pairs.push_back({base.mid(m.capturedEnd()),
                     m.captured(1) == u"files" ? roots.appSupport : roots.documents});
  }
  if (auto m = container.match(base); m.hasMatch()) {
    pairs.push_back({base.mid(m.capturedEnd()),
                     m.captured(1) == u"Documents" ? roots.documents : roots.appSupport});
  }
  for (const auto& [remainder, root] : pairs) {
    // An unknown root is skipped, as joining an empty one would point at the top of the file
    // system.
    if (!root) continue;
    const QString candidate = QDir::cleanPath(*root + u'/' + remainder + u'/' + fileName);
    // A remainder with ".." must not lead out of the root.
    if (isInside(*root, candidate) && _exists(candidate)) co_return candidate;
  }
  co_return std::nullopt;
}

// --- records ---------------------------------------------------------------------------------

DownloadDAO::DownloadDAO(DbFuture db, TrackDAO trackDao, PlaylistDAO playlistDao,
                         DownloadFileResolver resolver, MetadataReader readMetadata)
    : db_(std::move(db)),
      trackDao_(std::move(trackDao)),
      playlistDao_(std::move(playlistDao)),
      resolver_(std::move(resolver)),
      readMetadata_(readMetadata ? std::move(readMetadata) : MetadataReader(&readWithBridge)) {}

namespace {

// Writes the record of the track's media id, replacing the stored one under its row id.
void writeRecord(const DatabasePtr& db, const QString& fileName, const QString& folder,
                 std::optional<DateTime> time, const QString& mediaId) {
  // Must run inside a write transaction, so that no other write comes between the lookup and
  // put().
  DownloadDB row;
  if (auto stored = downloadDBs(db).filter().mediaIdEqualTo(mediaId).findFirst()) {
    row.id = stored->id;
  }
  row.fileName = fileName;
  row.filePath = folder;
  row.lastDownloaded = time;
  row.mediaId = mediaId;
  downloadDBs(db).put(row);
}

// Leaves out the row id, as _resolveRecord fetches the row by it.
bool sameRecord(const DownloadDB& a, const DownloadDB& b) {
  return a.filePath == b.filePath && a.fileName == b.fileName && a.mediaId == b.mediaId &&
         a.lastDownloaded == b.lastDownloaded;
}

}  // namespace

QCoro::Task<> DownloadDAO::putDownload(QString fileName, QString folder,
                                       std::optional<DateTime> time, bridge::Track track) const {
  auto future = db_;
  auto db = co_await future.get();
  // Playlist entry and record share one transaction, so a failure leaves neither behind. Capturing
  // by reference works because writeTxnSync has finished with the lambda when it returns. A
  // missing time is stored as missing.
  db->writeTxnSync([&] {
    const qint64 playlist = PlaylistDAO::ensurePlaylistInTransaction(db, PlaylistDAO::downloads);
    PlaylistDAO::addTrackInTransaction(db, playlist, track);
    writeRecord(db, fileName, folder, time, track.id());
  });
}

QCoro::Task<> DownloadDAO::putDownloadRecord(QString fileName, QString folder,
                                             std::optional<DateTime> time,
                                             bridge::Track track) const {
  auto future = db_;
  auto db = co_await future.get();
  // Makes no playlist call, and a missing time becomes the present one, unlike in putDownload.
  db->writeTxnSync([&] {
    TrackDAO::upsertTrackInTransaction(db, track);
    writeRecord(db, fileName, folder, time.value_or(DateTime::now()), track.id());
  });
}

QCoro::Task<std::optional<DownloadDB>> DownloadDAO::_resolveRecord(DownloadDB record) const {
  // A coroutine member holds only a pointer to its object, so the copy keeps the members usable
  // after a suspension even if the DAO is gone.
  auto self = *this;
  auto resolver = resolver_;
  const QString storedFolder = record.filePath;
  const QString fileName = record.fileName;
  auto resolved = co_await resolver.resolve(storedFolder, fileName);
  if (!resolved) co_return std::nullopt;
  const QString folder = isDocument(*resolved) ? *resolved : QFileInfo(*resolved).path();
  // An unchanged folder needs no write. A stored "/music/" differs from the resolved "/music" and
  // is rewritten.
  if (folder == record.filePath) co_return record;

  auto future = self.db_;
  auto db = co_await future.get();
  // The row is read afresh because it may have changed during the waits above. If it did, the
  // caller gets none although the file was found.
  co_return db->writeTxnSync([&]() -> std::optional<DownloadDB> {
    auto row = downloadDBs(db).get(record.id);
    // A record that changed meanwhile wins over this rewrite.
    if (!row || !sameRecord(*row, record)) return std::nullopt;
    row->filePath = folder;
    downloadDBs(db).put(*row);
    return row;
  });
}

QCoro::Task<std::optional<DownloadDB>> DownloadDAO::getDownloadRecord(QString mediaId) const {
  auto self = *this;
  auto future = db_;
  auto db = co_await future.get();
  auto record = downloadDBs(db).filter().mediaIdEqualTo(mediaId).findFirst();
  if (!record) co_return std::nullopt;
  DownloadDB found = *record;
  co_return co_await self._resolveRecord(found);
}

QCoro::Task<QList<DownloadDB>> DownloadDAO::getValidDownloads() const {
  auto self = *this;
  auto future = db_;
  auto db = co_await future.get();
  auto records = downloadDBs(db).filter().findAll();
  // Newest first, records without a time last: none, 1 January, 5 March becomes 5 March, 1
  // January, none. Two records without a time compare as equal, which keeps the ordering valid for
  // the sort.
  std::stable_sort(records.begin(), records.end(), [](const DownloadDB& a, const DownloadDB& b) {
    if (!a.lastDownloaded || !b.lastDownloaded)
      return a.lastDownloaded.has_value() && !b.lastDownloaded;
    return *a.lastDownloaded > *b.lastDownloaded;
  });
  QList<DownloadDB> valid;
  for (qsizetype start = 0; start < records.size(); start += kValidationBatch) {
    const auto batch = records.mid(start, kValidationBatch);
    // Records are resolved one after another, so the sorted order carries over to the result.
    for (const auto& record : batch) {
      const DownloadDB r = record;
      auto resolved = co_await self._resolveRecord(r);
      if (resolved) valid.push_back(std::move(*resolved));
    }
  }
  co_return valid;
}

// None makes getValidDownloadedTracks use the stored artwork. An existing folder is no failure, as
// mkpath() succeeds for it too.
std::optional<QString> DownloadDAO::_runtimeArtworkCacheDir() {
  const QString temp = QDir::tempPath();
  if (temp.isEmpty() || !QFileInfo(temp).isDir()) return std::nullopt;
  const QString dir = join(temp, QStringLiteral("corvane_runtime_embedded_art"));
  if (!QDir().mkpath(dir)) return std::nullopt;
  return dir;
}

bool DownloadDAO::_isExistingLocalImagePath(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  if (trimmed.startsWith(QStringLiteral("http://")) ||
      trimmed.startsWith(QStringLiteral("https://"))) {
    return false;
  }
  const QUrl url(trimmed);
  // A file URL is turned into a path first; other text is tested as a path as it stands.
  if (url.isValid() && url.scheme() == u"file") {
    const QString local = url.toLocalFile();
    if (!local.isEmpty()) return DownloadFileResolver::_exists(local);
  }
  return DownloadFileResolver::_exists(trimmed);
}

QCoro::Task<bridge::Track> DownloadDAO::_resolveEmbeddedArtworkAtRuntime(DownloadDB record,
                                                                         bridge::Track track,
                                                                         QString artworkDir) const {
  if (isDocument(record.filePath)) co_return track;
  // Artwork already on disk is kept, which saves reading the audio file.
  if (_isExistingLocalImagePath(track.thumbnail().url())) co_return track;
  auto read = readMetadata_;
  // This lambda is a coroutine that captures by reference, so it has to stay a named local, and
  // the values it uses alive, until lookingUp has been awaited.
  const auto lookUp = [&]() -> QCoro::Task<bridge::Track> {
    const QString path = join(record.filePath, record.fileName);
    auto reading = read(path, artworkDir);
    const bridge::LocalTrackMeta meta = co_await std::move(reading);
    const auto& artwork = meta.artworkPath();
    if (!artwork || artwork->isEmpty() || !DownloadFileResolver::_exists(*artwork)) {
      co_return track;
    }
    const auto& t = track.thumbnail();
    // Only the main artwork url changes, and nothing is written to the database.
    co_return bridge::Track(track.id(), track.title(), track.artists(), track.album(),
                            track.durationMs(),
                            bridge::Artwork(*artwork, t.urlLow(), t.urlHigh(), t.layout()),
                            track.url(), track.isExplicit(), track.lyrics());
  };
  auto lookingUp =
      logged(kDownloadDaoLog,
             QStringLiteral("Runtime embedded artwork lookup failed for ") + track.id(), lookUp);
  // A lookup that gives no value leaves the track unchanged, so it still appears in the list.
  co_return (co_await lookingUp).value_or(track);
}

QCoro::Task<QList<bridge::Track>> DownloadDAO::getValidDownloadedTracks() const {
  auto self = *this;
  auto valid = co_await self.getValidDownloads();
  QList<DownloadDB> records;
  for (const auto& r : valid) {
    if (!isLocalMusicId(r.mediaId)) records.push_back(r);
  }
  if (records.isEmpty()) co_return QList<bridge::Track>{};
  QStringList ids;
  for (const auto& r : records) ids << r.mediaId;
  auto trackDao = self.trackDao_;
  const auto stored = co_await trackDao.getTracksByMediaIds(ids);

  const auto artworkDir = _runtimeArtworkCacheDir();
  if (!artworkDir) {
    log::warning(kDownloadDaoLog,
                 QStringLiteral("Artwork cache unavailable; using persisted artwork"));
  }
  QList<bridge::Track> out;
  for (qsizetype start = 0; start < records.size(); start += kTrackBatch) {
    for (const auto& record : records.mid(start, kTrackBatch)) {
      auto it = stored.constFind(record.mediaId);
      // A record whose track is not stored still appears, with the file name as its title.
      if (it == stored.constEnd()) {
        out.push_back(bridge::Track(record.mediaId, record.fileName, {}, std::nullopt, std::nullopt,
                                    defaultArtwork(), std::nullopt, false, std::nullopt));
      } else if (!artworkDir) {
        out.push_back(*it);
      } else {
        const DownloadDB r = record;
        const bridge::Track t = *it;
        const QString dir = *artworkDir;
        auto withArtwork = co_await self._resolveEmbeddedArtworkAtRuntime(r, t, dir);
        out.push_back(withArtwork);
      }
    }
  }
  co_return out;
}

QCoro::Task<bool> DownloadDAO::deleteOwnedFile(QString folder, QString fileName,
                                               QStringList libraryFolders) const {
  // Roots and settings are taken before the first co_await, so nothing below needs the DAO itself
  // after a suspension.
  const DownloadFileResolver::Roots roots = resolver_._loadRoots();
  const SettingsDAO settings(db_);
  if (isDocument(folder) || !isBareName(fileName)) co_return false;
  const QString path = join(folder, fileName);
  if (!DownloadFileResolver::_exists(path)) co_return false;
  // Links are resolved first, so the folder checks and the removal concern the real file: a link
  // in the download folder to a file elsewhere is judged by its target.
  const QString file = QFileInfo(path).canonicalFilePath();
  if (file.isEmpty()) co_return false;
  const QString parent = QFileInfo(file).absolutePath();
  // The folder downloads are written into: the chosen one, else the documents folder.
  const auto downloadPath = co_await settings.getSettingStr(QStringLiteral("downloadPath"));
  std::optional<QString> downloads = downloadPath;
  if (!downloads || downloads->isEmpty()) downloads = roots.documents;
  const auto canonical = [](const QString& dir) { return QFileInfo(dir).canonicalFilePath(); };
  // The file must sit directly in the download folder: for "/music", "/music/a.mp3" is owned but
  // "/music/rock/a.mp3" is not. Library folders accept any depth.
  bool owned = downloads && !downloads->isEmpty() && parent == canonical(*downloads);
  for (const QString& library : libraryFolders) {
    const QString root = canonical(library);
    // The canonical path of a folder that does not exist is empty. Without the test isInside would
    // turn it into "/" and match any absolute path.
    if (!owned && !root.isEmpty()) owned = isInside(root, file);
  }
  // A folder set to the app's own (by a restored setting, say) is no licence to delete the
  // database beside it.
  if (roots.appSupport) {
    // Runs last so that it overrules both the download and the library check.
    const QString own = canonical(*roots.appSupport);
    if (!own.isEmpty() && isInside(own, file)) owned = false;
  }
  if (!owned) {
    log::warning(kDownloadDaoLog,
                 QStringLiteral("Kept file outside the download and music folders: ") + fileName);
    co_return false;
  }
  QFile target(file);
  if (!target.remove()) {
    log::warning(kDownloadDaoLog, QStringLiteral("Failed to delete file: ") + fileName + u' ' +
                                      target.errorString());
    co_return false;
  }
  log::info(kDownloadDaoLog, QStringLiteral("Deleted file: ") + fileName);
  co_return true;
}

QCoro::Task<> DownloadDAO::removeDownload(QString mediaId) const {
  auto self = *this;
  auto future = db_;
  auto db = co_await future.get();
  auto record = downloadDBs(db).filter().mediaIdEqualTo(mediaId).findFirst();
  // Without a record neither the playlist nor the file is touched.
  if (!record) co_return;
  const qint64 id = record->id;
  // The record goes first, in its own transaction, so it stays deleted even if the file is kept.
  // The copy in record still supplies folder and name below.
  db->writeTxnSync([&] { downloadDBs(db).deleteId(id); });

  auto playlists = self.playlistDao_;
  const QString downloadsName = PlaylistDAO::downloads;
  auto downloadsList = co_await playlists.getPlaylistByName(downloadsName);
  if (downloadsList) {
    const qint64 playlistId = downloadsList->id;
    co_await playlists.removeTrackFromPlaylist(playlistId, mediaId);
  }

  // Records can come from backups and other installations: only a file right in the folder
  // downloads go to is removed, never one the user keeps elsewhere.
  co_await self.deleteOwnedFile(record->filePath, record->fileName);
}

QCoro::Task<> DownloadDAO::removeDownloadRecord(QString mediaId) const {
  auto future = db_;
  auto db = co_await future.get();
  // File and playlist entry stay. All rows with this media id go, where removeDownload deletes the
  // one it found.
  db->writeTxnSync([&] { downloadDBs(db).filter().mediaIdEqualTo(mediaId).deleteAll(); });
}

}  // namespace corvane::app::db
