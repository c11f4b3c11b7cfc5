#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/blocs/library/library_items_cubit.h"
#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"

namespace corvane::app {

struct SongSearchResult {
  bridge::Track track;
  QString source;
  bool operator==(const SongSearchResult&) const = default;
};

struct LibrarySearchState {
  enum class Kind { initial, loading, success, error };
  static inline const QString errorMessage = QStringLiteral("Failed to search library");

  Kind kind = Kind::initial;
  QString query;
  QList<SongSearchResult> songs;
  QList<PlaylistItemProperties> playlists;
  QString message;

  static LibrarySearchState initial() { return {}; }
  static LibrarySearchState loading() { return {Kind::loading, {}, {}, {}, {}}; }
  static LibrarySearchState success(QString query, QList<SongSearchResult> songs,
                                    QList<PlaylistItemProperties> playlists) {
    return {Kind::success, std::move(query), std::move(songs), std::move(playlists), {}};
  }
  static LibrarySearchState error() { return {Kind::error, {}, {}, {}, errorMessage}; }
  bool operator==(const LibrarySearchState&) const = default;
};

// The library screen's search: entries filtered by title and the library's tracks looked up by
// title, 300 ms after the last keystroke.
class LibrarySearchCubit : public Cubit<LibrarySearchState> {
  Q_OBJECT
 public:
  using TrackSearch = std::function<QCoro::Task<QList<bridge::Track>>(QString)>;
  static constexpr std::chrono::milliseconds debounce{300};
  static inline const QString songSource = QStringLiteral("Library");

  explicit LibrarySearchCubit(TrackSearch searchTracks, QObject* parent = nullptr);

  // `query` is already trimmed; `library` is the library state at the time of the call.
  void search(const QString& query, const LibraryItemsState& library);
  void clearSearch();
  void close() override;

 private:
  QCoro::Task<> performSearch(QString query, LibraryItemsState library);

  TrackSearch searchTracks_;
  QString currentQuery_;
  // One pending search at a time; a new keystroke replaces it.
  QTimer debounce_;
  std::function<void()> pending_;
};

}  // namespace corvane::app
