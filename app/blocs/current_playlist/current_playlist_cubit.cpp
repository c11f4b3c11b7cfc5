#include "app/blocs/current_playlist/current_playlist_cubit.h"

#include <QPointer>
#include <QSet>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/meta_resolver/smart_track_replacement_service.h"

namespace corvane::app {

namespace {

using Status = CurrentPlaylistLoadStatus;

int indexOfId(const QList<bridge::Track>& tracks, const QString& id) {
  for (int i = 0; i < tracks.size(); ++i) {
    if (tracks[i].id() == id) return i;
  }
  return -1;
}

}  // namespace

CurrentPlaylistCubit::CurrentPlaylistCubit(db::PlaylistDAO playlistDao, QObject* parent)
    : Cubit(currentPlaylistInitial(), parent), dao_(std::move(playlistDao)) {
  QPointer<CurrentPlaylistCubit> self(this);
  replacementSub_ = plugins::SmartTrackReplacementService::applied().listen(
      [self](const plugins::TrackReplacement& replacement) {
        if (self && !self->isClosed()) {
          self->applyReplacement(replacement.oldTrack, replacement.newTrack,
                                 replacement.playlists);
        }
      });
}

void CurrentPlaylistCubit::close() {
  replacementSub_.cancel();
  Cubit::close();
}

CurrentPlaylistCubit::~CurrentPlaylistCubit() = default;

QCoro::Task<> CurrentPlaylistCubit::openPlaylist(QString name, bool deferFirstPage) {
  QPointer<CurrentPlaylistCubit> self(this);
  const quint64 generation = ++generation_;
  openName_ = name;
  loading_ = false;
  pendingLoad_.reset();

  auto opening = state().copy();
  opening.isFetched = false;
  opening.status = Status::loading;
  opening.playlist = Playlist({}, name, PlaylistType::userPlaylist);
  opening.totalTracks = 0;
  opening.hasMore = false;
  opening.isLoadingMore = false;
  emitState(std::move(opening));

  palette_.reset();
  entryOffset_ = 0;
  playlistId_.reset();

  auto dao = dao_;
  auto stale = [&] { return !self || self->isClosed() || self->generation_ != generation; };
  const auto header = co_await dao.getPlaylistHeader(name);
  if (stale()) co_return;
  if (!header) {
    auto failed = self->state().copy();
    failed.status = Status::error;
    failed.errorMessage = QStringLiteral("Playlist \"%1\" not found").arg(name);
    self->emitState(std::move(failed));
    co_return;
  }
  self->playlistId_ = header->first;
  const qint64 count = co_await dao.getPlaylistTrackCount(header->first);
  if (stale()) co_return;

  self->currentPlaylist_ = header->second;
  auto opened = self->state().copy();
  opened.isFetched = true;
  opened.status = count != 0 ? Status::partial : Status::success;
  opened.playlist = header->second;
  opened.totalTracks = count;
  opened.hasMore = count > 0;
  opened.isLoadingMore = false;
  self->emitState(std::move(opened));

  if (count > 0 && !deferFirstPage) co_await self->loadMoreTracks();
}

QCoro::Task<> CurrentPlaylistCubit::loadMoreTracks() {
  if (!playlistId_ || !state().hasMore) co_return;
  if (pendingLoad_) {
    auto pending = *pendingLoad_;
    co_await pending.get();
    co_return;
  }
  auto started = plugins::SharedFuture<void>::start(loadNextPage());
  // A page read without waiting has already finished; only a running one is shared.
  if (!started.isDone()) pendingLoad_ = started;
  co_await started.get();
}

QCoro::Task<> CurrentPlaylistCubit::loadNextPage() {
  QPointer<CurrentPlaylistCubit> self(this);
  const quint64 generation = generation_;
  if (!playlistId_ || loading_ || !state().hasMore) co_return;
  loading_ = true;
  auto marking = state().copy();
  marking.isLoadingMore = true;
  emitState(std::move(marking));

  auto stale = [&] { return !self || self->isClosed() || self->generation_ != generation; };
  auto finish = [&] {
    if (self && self->generation_ == generation) {
      self->loading_ = false;
      self->pendingLoad_.reset();
    }
  };
  auto dao = dao_;
  const qint64 playlistId = *playlistId_;
  const qint64 offset = entryOffset_;
  auto reading = settle(dao.loadTracksPage(playlistId, offset));
  const auto page = co_await reading;
  if (stale()) {
    finish();
    co_return;
  }
  if (page.failed()) {
    auto failed = self->state().copy();
    failed.isLoadingMore = false;
    failed.status = Status::error;
    failed.errorMessage = page.errorText();
    self->emitState(std::move(failed));
    finish();
    co_return;
  }
  auto tracks = self->state().playlist.tracks();
  tracks.append(*page.value);
  const qint64 total = self->state().totalTracks;
  self->entryOffset_ = std::min(offset + db::PlaylistDAO::pageSize, total);
  const bool hasMore = self->entryOffset_ < total;
  self->currentPlaylist_ = self->state().playlist.copyWith(tracks);
  auto loaded = self->state().copy();
  loaded.playlist = *self->currentPlaylist_;
  loaded.hasMore = hasMore;
  loaded.isLoadingMore = false;
  loaded.status = hasMore ? Status::partial : Status::success;
  self->emitState(std::move(loaded));
  if (!self->palette_ && !tracks.isEmpty()) {
    plugins::startDetached(self->generatePalette(tracks.front().thumbnail().url()));
  }
  finish();
}

QCoro::Task<> CurrentPlaylistCubit::generatePalette(QString url) {
  if (url.isEmpty()) co_return;
  QPointer<CurrentPlaylistCubit> self(this);
  const quint64 generation = generation_;
  const ColorPalette palette = co_await getPalleteFromImage(url);
  if (!self || self->isClosed() || self->generation_ != generation) co_return;
  self->palette_ = palette;
  self->emitState(self->state().copy());
  Q_EMIT self->paletteChanged();
}

QCoro::Task<Playlist> CurrentPlaylistCubit::ensureAllTracksLoaded() {
  QPointer<CurrentPlaylistCubit> self(this);
  while (self && self->state().hasMore && self->playlistId_) {
    co_await self->loadMoreTracks();
    if (!self) break;
    // A failed page keeps `hasMore`; asking again at once would only fail again.
    if (self->state().status == Status::error && self->state().hasMore) {
      throw std::runtime_error(self->state().errorMessage.value_or(QString()).toStdString());
    }
  }
  if (!self) throw std::runtime_error("The playlist was closed while loading");
  co_return self->state().playlist;
}

QCoro::Task<> CurrentPlaylistCubit::updatePlaylist(QList<bridge::Track> tracks) {
  if (!currentPlaylist_ || !playlistId_) co_return;
  QPointer<CurrentPlaylistCubit> self(this);
  const qint64 playlistId = *playlistId_;
  const Playlist full = co_await ensureAllTracksLoaded();
  const auto& fullTracks = full.tracks();
  if (fullTracks.size() != tracks.size()) {
    throw CurrentPlaylistStateError(
        QStringLiteral("Refusing to save partial playlist reorder: expected %1 tracks, got %2.")
            .arg(fullTracks.size())
            .arg(tracks.size()));
  }
  QSet<QString> fullIds, givenIds;
  for (const auto& t : fullTracks) fullIds.insert(t.id());
  for (const auto& t : tracks) givenIds.insert(t.id());
  if (fullIds.size() != givenIds.size() || !fullIds.contains(givenIds)) {
    throw CurrentPlaylistStateError(
        QStringLiteral("Refusing to save playlist reorder with mismatched track set."));
  }
  if (self) {
    self->currentPlaylist_ = self->currentPlaylist_->copyWith(tracks);
    self->entryOffset_ = tracks.size();
    auto saved = self->state().copy();
    saved.playlist = *self->currentPlaylist_;
    saved.totalTracks = tracks.size();
    saved.hasMore = false;
    saved.status = Status::success;
    self->emitState(std::move(saved));
  }
  auto dao = dao_;
  co_await dao.setPlaylistTracks(playlistId, tracks);
}

QCoro::Task<std::optional<std::pair<bridge::Track, int>>> CurrentPlaylistCubit::removeTrack(
    bridge::Track track) {
  if (!currentPlaylist_ || !playlistId_) co_return std::nullopt;
  auto tracks = state().playlist.tracks();
  const int index = indexOfId(tracks, track.id());
  if (index < 0) co_return std::nullopt;
  const bridge::Track removed = tracks.takeAt(index);
  currentPlaylist_ = currentPlaylist_->copyWith(tracks);
  const qint64 total = std::max<qint64>(state().totalTracks - 1, 0);
  // The removed entry was among the ones read, so the next page starts one entry earlier.
  entryOffset_ = std::max<qint64>(entryOffset_ - 1, 0);
  auto next = state().copy();
  next.playlist = *currentPlaylist_;
  next.totalTracks = total;
  next.hasMore = entryOffset_ < total;
  emitState(std::move(next));

  auto dao = dao_;
  const qint64 playlistId = *playlistId_;
  co_await dao.removeTrackFromPlaylist(playlistId, removed.id());
  co_return std::make_pair(removed, index);
}

QCoro::Task<> CurrentPlaylistCubit::refreshAfterImport() {
  if (!openName_ || isClosed()) co_return;
  const QString name = *openName_;
  co_await openPlaylist(name);
}

void CurrentPlaylistCubit::applyReplacement(const bridge::Track& replaced,
                                            const bridge::Track& replacing,
                                            const QStringList& changedPlaylists) {
  if (!currentPlaylist_ || !openName_ || !changedPlaylists.contains(*openName_)) return;
  auto tracks = state().playlist.tracks();
  const int index = indexOfId(tracks, replaced.id());
  if (index < 0) return;
  qint64 total = state().totalTracks;
  if (indexOfId(tracks, replacing.id()) >= 0) {
    tracks.removeAt(index);
    entryOffset_ = std::max<qint64>(entryOffset_ - 1, 0);
    total = std::max<qint64>(total - 1, 0);
  } else {
    tracks[index] = replacing;
  }
  currentPlaylist_ = currentPlaylist_->copyWith(tracks);
  auto next = state().copy();
  next.playlist = *currentPlaylist_;
  next.totalTracks = total;
  emitState(std::move(next));
}

}  // namespace corvane::app
