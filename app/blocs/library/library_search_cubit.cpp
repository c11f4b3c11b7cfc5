#include "app/blocs/library/library_search_cubit.h"

#include <QPointer>

#include "app/plugins/utils/async_utils.h"

namespace corvane::app {

LibrarySearchCubit::LibrarySearchCubit(TrackSearch searchTracks, QObject* parent)
    : Cubit(LibrarySearchState::initial(), parent), searchTracks_(std::move(searchTracks)) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(debounce);
  connect(&debounce_, &QTimer::timeout, this, [this] {
    auto action = std::move(pending_);
    pending_ = nullptr;
    if (action) action();
  });
}

void LibrarySearchCubit::search(const QString& query, const LibraryItemsState& library) {
  currentQuery_ = query;
  if (query.isEmpty()) {
    debounce_.stop();
    pending_ = nullptr;
    emitState(LibrarySearchState::initial());
    return;
  }
  pending_ = [this, query, library] { plugins::startDetached(performSearch(query, library)); };
  debounce_.start();
}

void LibrarySearchCubit::clearSearch() {
  currentQuery_.clear();
  debounce_.stop();
  pending_ = nullptr;
  emitState(LibrarySearchState::initial());
}

void LibrarySearchCubit::close() {
  debounce_.stop();
  pending_ = nullptr;
  Cubit::close();
}

QCoro::Task<> LibrarySearchCubit::performSearch(QString query, LibraryItemsState library) {
  QPointer<LibrarySearchCubit> self(this);
  emitState(LibrarySearchState::loading());
  try {
    QList<PlaylistItemProperties> playlists;
    const QString needle = query.toLower();
    for (const auto& entry : library.playlists) {
      if (entry.title.toLower().contains(needle)) playlists.append(entry);
    }
    QList<SongSearchResult> songs;
    if (query.size() >= 2) {
      auto search = searchTracks_;
      const auto tracks = co_await search(query);
      for (const auto& track : tracks) songs.append({track, songSource});
    }
    if (!self || self->currentQuery_ != query) co_return;
    self->emitState(LibrarySearchState::success(query, std::move(songs), std::move(playlists)));
  } catch (...) {
    if (self && self->currentQuery_ == query) self->emitState(LibrarySearchState::error());
  }
}

}  // namespace corvane::app
