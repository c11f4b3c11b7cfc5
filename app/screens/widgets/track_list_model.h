#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <functional>

#include "app/bridge/generated/types.h"

namespace corvane::app {

// The tracks of a page as a Qt item model, fed from the page's state holder. The texts a row
// shows and searches are worked out once when the tracks arrive, not on every paint or key.
class TrackListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    SubtitleRole = Qt::UserRole + 1,  // QString
    ArtworkRole,                      // QString: the address of the small artwork
    CurrentRole,                      // bool: the player is on this track
    TrackIdRole,                      // QString
    SearchTextRole,                   // QString: title, album and artists, lower case
    NumberRole,                       // int: 1-based place in the whole list
  };
  // What the second line shows.
  enum class Subtitle { artists, artistsAndAlbum };

  explicit TrackListModel(Subtitle subtitle = Subtitle::artists, QObject* parent = nullptr);

  // Takes a new list. The same tracks in the same order change nothing (a state published for
  // another reason leaves the view alone); a list that continues the old one with more tracks
  // (a page loaded further) inserts them at the end; other lists replace the rows.
  void setTracks(const QList<bridge::Track>& tracks);
  // Takes a new list row by row: the tracks that stay keep their rows (repainted where their
  // details changed), the others are removed or inserted, so views keep their scroll position
  // and current row where the list only narrows, widens or grows.
  void updateTracks(const QList<bridge::Track>& tracks);
  // What the second line shows in place of the artists, for lists that say something else
  // there; applies to the tracks taken after it is set.
  void setSubtitleOf(std::function<QString(const bridge::Track&)> subtitleOf) {
    subtitleOf_ = std::move(subtitleOf);
  }
  const QList<bridge::Track>& tracks() const { return tracks_; }
  const bridge::Track& track(int row) const { return tracks_[row]; }
  // Moves the track at `from` so that it lands before the row `to` had (both counted before the
  // move), as one row move: views keep their scroll position and current row. Returns whether
  // anything moved.
  bool moveTrack(int from, int to);
  // Marks the track with that id as the player's (empty: none).
  void setCurrentTrackId(const QString& id);
  const QString& currentTrackId() const { return currentId_; }
  const QString& searchTextAt(int row) const { return texts_[row].search; }

  // The artist names of a track as a row's second line shows them, with its album after them
  // where asked ("Unknown" for none).
  static QString artistLineOf(const bridge::Track& track, bool withAlbum = false);
  Subtitle subtitle() const { return subtitle_; }
  // The search text of a track: title, album title and artist names, lower case.
  static QString searchTextOf(const bridge::Track& track);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  // The player's track went from `from` to `to` (either empty: none).
  void currentTrackChanged(const QString& from, const QString& to);

 private:
  struct Texts {
    QString subtitle;
    QString search;
    QString artwork;
  };
  Texts textsOf(const bridge::Track& track) const;
  void markRowsOf(const QString& id);

  Subtitle subtitle_;
  std::function<QString(const bridge::Track&)> subtitleOf_;
  QList<bridge::Track> tracks_;
  QList<Texts> texts_;
  QString currentId_;
};

// The in-page search over a track list: keeps the rows whose search text contains the query
// (trimmed, any case). Rows keep their model order.
class TrackFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  // Whether a track is kept for the query as typed; a list searched its own way sets one.
  using Match = std::function<bool(const bridge::Track& track, const QString& query)>;

  explicit TrackFilterProxy(QObject* parent = nullptr);
  // Returns whether the kept rows may have changed.
  bool setQuery(const QString& query);
  void setMatch(Match match);
  const QString& query() const { return query_; }
  void setSourceModel(QAbstractItemModel* model) override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QString query_;
  Match match_;
  // The source when it is a track list: its search texts are read without QVariant.
  const TrackListModel* tracks_ = nullptr;
};

}  // namespace corvane::app
