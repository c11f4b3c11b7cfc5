#include "app/blocs/library/library_items_cubit.h"

#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/utils/settle.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/mappers/media_item_mapper.h"
#include "app/services/db/mappers/playlist_mapper.h"
#include "app/services/db/store/watcher.h"

namespace corvane::app {

namespace {

std::optional<QString> nonEmptyUrl(const std::optional<db::ArtworkDB>& artwork) {
  if (artwork && !artwork->url.isEmpty()) return artwork->url;
  return std::nullopt;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool isNullName(const QString& name) {
  return name.isEmpty() || name == QLatin1String("Null");
}

}  // namespace

LibItemTypes libItemTypeOf(PlaylistType type) {
  switch (int(type)) {
    case 0:
      return LibItemTypes::userPlaylist;
    case 1:
      return LibItemTypes::album;
    case 2:
      return LibItemTypes::artist;
    default:
      return LibItemTypes::onlPlaylist;
  }
}

LibraryItemsCubit::LibraryItemsCubit(db::LibraryDAO libraryDao, db::PlaylistDAO playlistDao,
                                     QObject* parent)
    : Cubit(LibraryItemsState::loading(), parent),
      libraryDao_(std::move(libraryDao)),
      playlistDao_(std::move(playlistDao)) {
  plugins::startDetached(initialize());
}

LibraryItemsCubit::~LibraryItemsCubit() = default;

bool LibraryItemsCubit::isHiddenName(const QString& storedName) {
  return db::PlaylistDAO::isReservedName(storedName) || storedName.trimmed().isEmpty();
}

QCoro::Task<> LibraryItemsCubit::initialize() {
  QPointer<LibraryItemsCubit> self(this);
  auto dao = playlistDao_;
  auto watching =
      logged(logName, QStringLiteral("Error fetching playlists:"), dao.watchAllPlaylists());
  auto watched = co_await watching;
  if (!self || self->isClosed()) co_return;
  if (!watched) {
    self->emitState(LibraryItemsState::error());
    co_return;
  }
  std::unique_ptr<db::store::CollectionWatcher> watcher = std::move(*watched);
  // Each change starts a fetch of its own; the generation lets only the newest one emit.
  connect(watcher.get(), &db::store::CollectionWatcher::changed, self,
          [self] { plugins::startDetached(self->fetchPlaylists()); });
  self->watch_ = std::move(watcher);
}

QCoro::Task<> LibraryItemsCubit::fetchPlaylists() {
  QPointer<LibraryItemsCubit> self(this);
  const quint64 generation = ++generation_;
  auto dao = playlistDao_;
  auto stale = [&] { return !self || self->isClosed() || self->generation_ != generation; };
  const auto fetch = [&]() -> QCoro::Task<> {
    const auto rows = co_await dao.getAllPlaylists();
    QList<PlaylistItemProperties> items;
    items.reserve(rows.size());
    for (const auto& row : rows) {
      if (isHiddenName(row.name)) continue;
      items.append(co_await toItemProperties(dao, row));
      if (stale()) co_return;
    }
    if (stale()) co_return;
    self->emitState(LibraryItemsState::loaded(std::move(items)));
  };
  auto fetching = logged(logName, QStringLiteral("Error fetching playlists:"), fetch);
  if (!co_await fetching && !stale()) self->emitState(LibraryItemsState::error());
}

QCoro::Task<PlaylistItemProperties> LibraryItemsCubit::toItemProperties(db::PlaylistDAO dao,
                                                                        db::PlaylistDB row) {
  const Playlist playlist = db::playlistDBToPlaylist(row);
  std::optional<QString> subtitle;
  const QString stored = row.subtitle.value_or(QString()).trimmed();
  if (!stored.isEmpty()) {
    subtitle = stored;
  } else if (row.type == db::PlaylistTypeDB::userPlaylist) {
    const qint64 count = co_await dao.getPlaylistTrackCount(row.id);
    subtitle = QString::number(count) +
               (count == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks"));
  }
  auto cover = co_await resolveCoverUrl(dao, row);
  co_return PlaylistItemProperties{playlist.name(), row.name,       std::move(cover),
                                   std::move(subtitle), playlist.type(), row.isPinned,
                                   row.sortOrder,       row.id};
}

QCoro::Task<std::optional<QString>> LibraryItemsCubit::resolveCoverUrl(db::PlaylistDAO dao,
                                                                       const db::PlaylistDB& row) {
  if (auto url = nonEmptyUrl(row.thumbnail)) co_return url;
  if (row.type == db::PlaylistTypeDB::artist && row.artists && !row.artists->isEmpty()) {
    if (auto url = nonEmptyUrl(row.artists->front().thumbnail)) co_return url;
  }
  if (row.type == db::PlaylistTypeDB::userPlaylist) {
    const auto first = co_await dao.getFirstPlaylistTrack(row.id);
    if (first) {
      if (auto url = nonEmptyUrl(first->thumbnail)) co_return url;
    }
  }
  co_return std::nullopt;
}

QCoro::Task<> LibraryItemsCubit::addToPlaylist(bridge::Track track, QString playlistName) {
  if (isNullName(playlistName)) co_return;
  auto dao = playlistDao_;
  auto adding = logged(
      logName,
      QStringLiteral("Failed to add %1 to %2:").arg(quoted(track.title()), quoted(playlistName)),
      dao.addTrackToPlaylistByName(playlistName, track));
  co_await adding;
}

QCoro::Task<> LibraryItemsCubit::removeFromPlaylist(bridge::Track track, QString playlistName) {
  if (isNullName(playlistName)) co_return;
  auto dao = playlistDao_;
  const auto row = co_await dao.getPlaylistByName(playlistName);
  if (!row) co_return;
  co_await dao.removeTrackFromPlaylist(row->id, track.id());
}

QCoro::Task<> LibraryItemsCubit::createPlaylist(QString name) {
  auto dao = playlistDao_;
  co_await dao.createPlaylist(name);
  SnackbarService::showMessage(l10n::snackbarTexts().libraryPlaylistCreated(name));
}

void LibraryItemsCubit::removePlaylistByName(const QString& name) {
  if (isNullName(name)) return;
  plugins::startDetached(playlistDao_.deletePlaylistByName(name));
  SnackbarService::showMessage(l10n::snackbarTexts().libraryPlaylistRemoved(name));
}

QCoro::Task<> LibraryItemsCubit::togglePin(qint64 id) {
  const auto& list = state().playlists;
  const auto it = std::find_if(list.begin(), list.end(), [id](const auto& e) { return e.id == id; });
  if (it == list.end()) co_return;
  const bool pinned = !it->isPinned;
  auto dao = playlistDao_;
  co_await dao.setPinned(id, pinned);
}

QCoro::Task<> LibraryItemsCubit::reorderLibrary(int from, int to) {
  auto list = state().playlists;
  if (from < 0 || from >= list.size()) co_return;
  const auto moved = list.takeAt(from);
  const int target = std::clamp(from < to ? to - 1 : to, 0, int(list.size()));
  list.insert(target, moved);
  QList<qint64> ids;
  ids.reserve(list.size());
  for (const auto& entry : list) ids.append(entry.id);
  emitState(state().copyWith(std::move(list)));
  auto dao = playlistDao_;
  co_await dao.reorderPlaylists(ids);
}

QCoro::Task<> LibraryItemsCubit::saveRemotePlaylist(bridge::PlaylistSummary playlist,
                                                    QString sourceName) {
  auto dao = libraryDao_;
  co_await dao.saveRemotePlaylist(playlist, sourceName);
  SnackbarService::showMessage(l10n::snackbarTexts().libraryPlaylistSaved(playlist.title()));
}

QCoro::Task<> LibraryItemsCubit::saveRemoteAlbum(bridge::AlbumSummary album, QString sourceName) {
  auto dao = libraryDao_;
  co_await dao.saveAlbum(album, sourceName);
  SnackbarService::showMessage(l10n::snackbarTexts().libraryAlbumSaved(album.title()));
}

QCoro::Task<> LibraryItemsCubit::saveRemoteArtist(bridge::ArtistSummary artist,
                                                  QString sourceName) {
  auto dao = libraryDao_;
  co_await dao.saveArtist(artist, sourceName);
  SnackbarService::showMessage(l10n::snackbarTexts().libraryArtistSaved(artist.name()));
}

QCoro::Task<> LibraryItemsCubit::removeRemoteSaved(QString mediaId, PlaylistType type) {
  auto dao = libraryDao_;
  co_await dao.removeByMediaId(mediaId, db::playlistTypeToPlaylistTypeDB(type));
  SnackbarService::showMessage(l10n::snackbarTexts().libraryRemovedFromLibrary());
}

QCoro::Task<bool> LibraryItemsCubit::isRemoteSaved(QString mediaId, PlaylistType type) {
  auto dao = libraryDao_;
  co_return co_await dao.isSaved(mediaId, type);
}

QCoro::Task<std::optional<Playlist>> LibraryItemsCubit::resolveLibraryItem(QString storageName) {
  auto dao = libraryDao_;
  co_return co_await dao.resolveByStorageKey(storageName);
}

QCoro::Task<bool> LibraryItemsCubit::isTrackLiked(bridge::Track track) {
  auto dao = playlistDao_;
  co_return co_await dao.isTrackLiked(track.id());
}

QCoro::Task<> LibraryItemsCubit::setTrackLiked(bridge::Track track, bool liked) {
  auto dao = playlistDao_;
  co_await dao.setTrackLiked(track, liked);
}

QCoro::Task<QSet<QString>> LibraryItemsCubit::getPlaylistsContainingTrack(QString mediaId) {
  auto dao = playlistDao_;
  const QStringList names = co_await dao.getPlaylistsContainingTrack(mediaId);
  co_return QSet<QString>(names.begin(), names.end());
}

QCoro::Task<std::optional<QList<bridge::Track>>> LibraryItemsCubit::getPlaylistTracks(
    QString playlistName) {
  auto dao = playlistDao_;
  const auto read = [&]() -> QCoro::Task<std::optional<QList<bridge::Track>>> {
    const auto row = co_await dao.getPlaylistByName(playlistName);
    if (!row) co_return std::nullopt;
    const auto rows = co_await dao.getPlaylistTracks(row->id);
    QList<bridge::Track> tracks;
    tracks.reserve(rows.size());
    for (const auto& t : rows) tracks.append(db::trackDBToTrack(t));
    co_return tracks;
  };
  auto reading = logged(logName, QStringLiteral("Error getting playlist:"), read);
  co_return (co_await reading).value_or(std::nullopt);
}

QCoro::Task<std::optional<Playlist>> LibraryItemsCubit::getPlaylistByName(QString playlistName) {
  auto dao = playlistDao_;
  const auto row = co_await dao.getPlaylistByName(playlistName);
  if (!row) co_return std::nullopt;
  co_return co_await dao.loadPlaylist(playlistName);
}

QCoro::Task<QList<bridge::Track>> LibraryItemsCubit::searchTracks(QString query) {
  auto dao = playlistDao_;
  const auto hits = co_await dao.searchLibrary(query);
  QList<bridge::Track> tracks;
  tracks.reserve(hits.size());
  for (const auto& hit : hits) tracks.append(db::trackDBToTrack(hit.track));
  co_return tracks;
}

void LibraryItemsCubit::close() {
  watch_.reset();
  Cubit::close();
}

}  // namespace corvane::app
