#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/core/models/playlist.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/utils/pallete_generator.h"

namespace corvane::app {

enum class CurrentPlaylistLoadStatus { initial, loading, partial, success, error };

struct CurrentPlaylistState {
  bool isFetched = false;
  Playlist playlist{{}, QString(), PlaylistType::userPlaylist};
  CurrentPlaylistLoadStatus status = CurrentPlaylistLoadStatus::initial;
  qint64 totalTracks = 0;
  bool hasMore = false;
  bool isLoadingMore = false;
  std::optional<QString> errorMessage;

  // Every copy starts without an error message; set one explicitly.
  CurrentPlaylistState copy() const {
    CurrentPlaylistState next = *this;
    next.errorMessage.reset();
    return next;
  }
  bool operator==(const CurrentPlaylistState&) const = default;
};

inline CurrentPlaylistState currentPlaylistInitial() { return {}; }

// A request the open playlist cannot carry out as asked (a partial or foreign reorder).
class CurrentPlaylistStateError : public std::logic_error {
 public:
  explicit CurrentPlaylistStateError(const QString& message)
      : std::logic_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// The saved playlist open on the playlist page: its header, its tracks in pages of 40, its new
// order, removals and the smart replacements that touch it.
class CurrentPlaylistCubit : public Cubit<CurrentPlaylistState> {
  Q_OBJECT
 public:
  explicit CurrentPlaylistCubit(db::PlaylistDAO playlistDao, QObject* parent = nullptr);
  ~CurrentPlaylistCubit() override;

  const std::optional<Playlist>& currentPlaylist() const { return currentPlaylist_; }
  const std::optional<ColorPalette>& palette() const { return palette_; }

  QCoro::Task<> openPlaylist(QString name, bool deferFirstPage = false);
  QCoro::Task<> loadMoreTracks();
  // Loads every remaining page; a page that fails ends it with that page's error.
  QCoro::Task<Playlist> ensureAllTracksLoaded();
  // Stores the whole playlist in a new order; refuses anything but a permutation of it.
  QCoro::Task<> updatePlaylist(QList<bridge::Track> tracks);
  QCoro::Task<std::optional<std::pair<bridge::Track, int>>> removeTrack(bridge::Track track);
  QCoro::Task<> refreshAfterImport();
  // Stops following replacements, then closes.
  void close() override;

  // What the smart-replacement stream hands over after each applied replacement: the replaced
  // and the replacing track and the stored names of the playlists that changed.
  void applyReplacement(const bridge::Track& replaced, const bridge::Track& replacing,
                        const QStringList& changedPlaylists);

 Q_SIGNALS:
  // After a palette was stored; the state itself does not change with it.
  void paletteChanged();

 private:
  QCoro::Task<> loadNextPage();
  QCoro::Task<> generatePalette(QString url);

  db::PlaylistDAO dao_;
  std::optional<Playlist> currentPlaylist_;
  std::optional<ColorPalette> palette_;
  std::optional<qint64> playlistId_;
  // Entries read so far: the offset of the next page. It counts entries, not tracks, so that an
  // entry whose track row is gone neither repeats a page nor keeps more pages asked for.
  qint64 entryOffset_ = 0;
  bool loading_ = false;
  std::optional<QString> openName_;
  quint64 generation_ = 0;
  std::optional<plugins::SharedFuture<void>> pendingLoad_;
  Subscription replacementSub_;
};

}  // namespace corvane::app
