/*
 * Turns typed queries into one delayed search over playlists and songs, and publishes the outcome
 * as states. search() parks the work behind a single-shot timer that each new query restarts;
 * performSearch() then filters the playlists itself and asks the injected function for songs.
 * currentQuery_ ties a result to the text still wanted, so a late answer is dropped.
 */
#include "app/blocs/library/library_search_cubit.h"

#include <QPointer>

#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"

namespace corvane::app {

LibrarySearchCubit::LibrarySearchCubit(TrackSearch searchTracks, QObject* parent)
    : Cubit(LibrarySearchState::initial(), parent), searchTracks_(std::move(searchTracks)) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(debounce);
  connect(&debounce_, &QTimer::timeout, this, [this] {
    // Moved out before it runs, so that a search() made meanwhile can park new work without
    // replacing the function being executed.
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
  QList<PlaylistItemProperties> playlists;
  const QString needle = query.toLower();
  for (const auto& entry : library.playlists) {
    if (entry.title.toLower().contains(needle)) playlists.append(entry);
  }
  QList<SongSearchResult> songs;
  // A one-letter query such as "a" matches playlists only; "ab" also asks for songs.
  if (query.size() >= 2) {
    // Copied to the frame, which may outlive the cubit.
    auto search = searchTracks_;
    auto searching = settle([&] { return search(query); });
    const auto tracks = co_await searching;
    if (tracks.failed()) {
      // The search's error state is all the screen shows of a failure.
      if (self && self->currentQuery_ == query) self->emitState(LibrarySearchState::error());
      co_return;
    }
    for (const auto& track : *tracks.value) songs.append({track, songSource});
  }
  if (!self || self->currentQuery_ != query) co_return;
  self->emitState(LibrarySearchState::success(query, std::move(songs), std::move(playlists)));
}

}  // namespace corvane::app
