#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/core/models/playlist.h"
#include "app/services/db/dao/library_dao.h"
#include "app/services/db/dao/playlist_dao.h"

namespace corvane::app::db::store {
class CollectionWatcher;
}

namespace corvane::app {

// The kind of a library entry as its tile shows it.
enum class LibItemTypes { userPlaylist, album, artist, onlPlaylist };
LibItemTypes libItemTypeOf(PlaylistType type);

// One entry of the library list.
struct PlaylistItemProperties {
  // Display title (album title, artist name, remote title, else the stored name).
  QString title;
  // Stored name of the row: a user playlist's name, a saved item's media id.
  QString name;
  std::optional<QString> coverUrl;
  std::optional<QString> subtitle;
  PlaylistType type = PlaylistType::userPlaylist;
  bool isPinned = false;
  qint64 sortOrder = 0;
  qint64 id = 0;

  bool operator==(const PlaylistItemProperties&) const = default;
};

struct LibraryItemsState {
  enum class Kind { loading, loaded, error };
  static inline const QString errorMessage = QStringLiteral("Failed to load your playlists.");

  Kind kind = Kind::loading;
  QList<PlaylistItemProperties> playlists;
  QString message;

  static LibraryItemsState loading() { return {}; }
  static LibraryItemsState loaded(QList<PlaylistItemProperties> list) {
    return {Kind::loaded, std::move(list), {}};
  }
  static LibraryItemsState error() { return {Kind::error, {}, errorMessage}; }
  // Any state with a new list is a loaded one.
  LibraryItemsState copyWith(QList<PlaylistItemProperties> list) const {
    return loaded(std::move(list));
  }
  bool isLoading() const { return kind == Kind::loading; }
  bool isLoaded() const { return kind == Kind::loaded; }
  bool isError() const { return kind == Kind::error; }
  bool operator==(const LibraryItemsState&) const = default;
};

// The library list of playlists and saved albums, artists and online playlists, kept in step
// with the playlist collection, and the one way screens change the library.
class LibraryItemsCubit : public Cubit<LibraryItemsState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "LibraryItemsCubit";

  LibraryItemsCubit(db::LibraryDAO libraryDao, db::PlaylistDAO playlistDao,
                    QObject* parent = nullptr);
  ~LibraryItemsCubit() override;

  QCoro::Task<> addToPlaylist(bridge::Track track, QString playlistName);
  QCoro::Task<> removeFromPlaylist(bridge::Track track, QString playlistName);
  QCoro::Task<> createPlaylist(QString name);
  // Starts the deletion and confirms at once.
  void removePlaylistByName(const QString& name);
  QCoro::Task<> togglePin(qint64 id);
  // `to` is in the coordinates of the list before the removal.
  QCoro::Task<> reorderLibrary(int from, int to);

  QCoro::Task<> saveRemotePlaylist(bridge::PlaylistSummary playlist, QString sourceName);
  QCoro::Task<> saveRemoteAlbum(bridge::AlbumSummary album, QString sourceName);
  QCoro::Task<> saveRemoteArtist(bridge::ArtistSummary artist, QString sourceName);
  QCoro::Task<> removeRemoteSaved(QString mediaId, PlaylistType type);
  QCoro::Task<bool> isRemoteSaved(QString mediaId, PlaylistType type);
  QCoro::Task<std::optional<Playlist>> resolveLibraryItem(QString storageName);

  QCoro::Task<bool> isTrackLiked(bridge::Track track);
  QCoro::Task<> setTrackLiked(bridge::Track track, bool liked);

  QCoro::Task<QSet<QString>> getPlaylistsContainingTrack(QString mediaId);
  QCoro::Task<std::optional<QList<bridge::Track>>> getPlaylistTracks(QString playlistName);
  QCoro::Task<std::optional<Playlist>> getPlaylistByName(QString playlistName);
  QCoro::Task<QList<bridge::Track>> searchTracks(QString query);

  void close() override;

  // The names that are never listed.
  static bool isHiddenName(const QString& storedName);

 private:
  QCoro::Task<> initialize();
  QCoro::Task<> fetchPlaylists();
  static QCoro::Task<PlaylistItemProperties> toItemProperties(db::PlaylistDAO dao,
                                                              db::PlaylistDB row);
  static QCoro::Task<std::optional<QString>> resolveCoverUrl(db::PlaylistDAO dao,
                                                             const db::PlaylistDB& row);

  db::LibraryDAO libraryDao_;
  db::PlaylistDAO playlistDao_;
  std::unique_ptr<db::store::CollectionWatcher> watch_;
  quint64 generation_ = 0;
};

}  // namespace corvane::app
