/*
 * Holds the tracks and, at the same positions in a second list, the texts derived from them, and
 * serves both to views by role. A new list enters through setTracks, which chooses between
 * repainting, appending and resetting, or through updateTracks, which works out removals and
 * insertions run by run. Both lists have to change together, inside the same begin and end calls
 * when rows come or go. The current track is kept as an id apart from the rows, so it outlives a
 * change of list. The proxy filters on the stored search texts or on a match function.
 */
#include "app/screens/widgets/track_list_model.h"

#include <QHash>
#include <algorithm>

namespace corvane::app {

TrackListModel::TrackListModel(Subtitle subtitle, QObject* parent)
    : QAbstractListModel(parent), subtitle_(subtitle) {}

// Title "Blue", album "Sky" and artist "Ann" give "blue sky ann", so a query may run across two
// parts, as "blue sky" does. The proxy lowers its query likewise, which makes a plain contains
// ignore case.
QString TrackListModel::searchTextOf(const bridge::Track& track) {
  QStringList parts{track.title()};
  if (track.album()) parts << track.album()->title();
  for (const auto& artist : *track.artists()) parts << artist.name();
  return parts.join(QLatin1Char(' ')).toLower();
}

QString TrackListModel::artistLineOf(const bridge::Track& track, bool withAlbum) {
  // The same text the links of the line spell: blank names left out, the album after a dot.
  QStringList names;
  for (const auto& artist : *track.artists()) {
    if (!artist.name().trimmed().isEmpty()) names << artist.name();
  }
  QString line = names.join(QStringLiteral(", "));
  if (withAlbum && track.album() && !track.album()->title().trimmed().isEmpty()) {
    line += (line.isEmpty() ? QString() : QStringLiteral(" \u2022 ")) + track.album()->title();
  }
  return line.isEmpty() ? QStringLiteral("Unknown") : line;
}

TrackListModel::Texts TrackListModel::textsOf(const bridge::Track& track) const {
  // A subtitle function, once set, wins over the artists-or-album choice; the artwork falls back
  // to the main address when there is no small one.
  const QString subtitle = subtitleOf_ ? subtitleOf_(track)
                                       : artistLineOf(track, subtitle_ == Subtitle::artistsAndAlbum);
  const auto& art = track.thumbnail();
  return {subtitle, searchTextOf(track), art.urlLow().value_or(art.url())};
}

void TrackListModel::setTracks(const QList<bridge::Track>& tracks) {
  if (tracks == tracks_) return;
  // The size is compared first, which keeps the index into the old list in range below.
  bool sameRows = tracks.size() == tracks_.size();
  for (qsizetype i = 0; sameRows && i < tracks.size(); ++i) {
    sameRows = tracks[i].id() == tracks_[i].id();
  }
  QList<Texts> texts;
  texts.reserve(tracks.size());
  for (const auto& track : tracks) texts.append(textsOf(track));
  if (sameRows) {
    // Details of the same rows changed (a refreshed title, new artwork): repaint, keep rows.
    tracks_ = tracks;
    texts_ = std::move(texts);
    if (!tracks_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(tracks_.size()) - 1));
    return;
  }
  const qsizetype had = tracks_.size();
  // An empty old list does not count as growing, so a first load goes through the reset at the
  // end.
  bool grows = had > 0 && tracks.size() > had;
  for (qsizetype i = 0; grows && i < had; ++i) grows = tracks[i].id() == tracks_[i].id();
  if (grows) {
    // A list paged in further: the new rows are inserted under the old ones, which stay.
    const bool detailsChanged = tracks.mid(0, had) != tracks_;
    // The last row is inclusive: with 50 rows held and 80 given, rows 50 to 79 are announced.
    // Changed details of the old rows were compared beforehand, while the old list was still
    // there, and are reported once the insertion has ended.
    beginInsertRows({}, int(had), int(tracks.size()) - 1);
    tracks_ = tracks;
    texts_ = std::move(texts);
    endInsertRows();
    if (detailsChanged) Q_EMIT dataChanged(index(0), index(int(had) - 1));
    return;
  }
  beginResetModel();
  tracks_ = tracks;
  texts_ = std::move(texts);
  endResetModel();
}

void TrackListModel::updateTracks(const QList<bridge::Track>& tracks) {
  if (tracks == tracks_) return;
  // Each old row whose track comes again, in order, keeps its row: it lands on the first place
  // of its id after the last kept row's.
  QHash<QString, QList<int>> places;
  // Places are appended in rising order, which the binary search below relies on.
  for (int i = 0; i < tracks.size(); ++i) places[tracks[i].id()].append(i);
  // The new place of each old row, or -1 for a row that goes. Old A B C D against new A C X D
  // gives 0, -1, 1, 3: B is removed, then X is inserted at row 2.
  QList<int> landing(tracks_.size(), -1);
  int next = 0;
  for (int row = 0; row < tracks_.size(); ++row) {
    const QList<int> at = places.value(tracks_[row].id());
    // Searching from `next` makes the landings strictly rising, so kept rows need no moves and two
    // rows with the same id take different places. A track that moved up past a kept one is
    // removed and inserted again.
    const auto place = std::lower_bound(at.cbegin(), at.cend(), next);
    if (place == at.cend()) continue;
    landing[row] = *place;
    next = *place + 1;
  }
  // The rest go, one run of rows at a time, from the end.
  for (int last = int(tracks_.size()) - 1; last >= 0; --last) {
    if (landing[last] >= 0) continue;
    int first = last;
    while (first > 0 && landing[first - 1] < 0) --first;
    // Working from the end leaves the numbers of the rows still to be looked at unchanged.
    beginRemoveRows({}, first, last);
    tracks_.remove(first, last - first + 1);
    texts_.remove(first, last - first + 1);
    // Shortened along with the rows, so that entry k goes on describing the k-th row left.
    landing.remove(first, last - first + 1);
    endRemoveRows();
    last = first;
  }
  // Row `i` now holds new place landing[k] for the k-th kept row; the places between come in.
  int kept = 0;
  for (int i = 0; i < tracks.size();) {
    if (kept < landing.size() && landing[kept] == i) {
      if (!(tracks_[i] == tracks[i])) {
        tracks_[i] = tracks[i];
        texts_[i] = textsOf(tracks[i]);
        Q_EMIT dataChanged(index(i), index(i));
      }
      ++kept;
      ++i;
      continue;
    }
    // The gap reaches to the next kept row's place, or to the end of the new list when no kept row
    // is left.
    const int end = kept < landing.size() ? landing[kept] : int(tracks.size());
    beginInsertRows({}, i, end - 1);
    for (int j = i; j < end; ++j) {
      tracks_.insert(j, tracks[j]);
      texts_.insert(j, textsOf(tracks[j]));
    }
    endInsertRows();
    i = end;
  }
}

bool TrackListModel::moveTrack(int from, int to) {
  const int count = int(tracks_.size());
  if (from < 0 || from >= count) return false;
  to = std::clamp(to, 0, count);
  // Before itself and before its successor both mean staying put, a move that beginMoveRows does
  // not accept.
  if (to == from || to == from + 1) return false;
  beginMoveRows({}, from, from, {}, to);
  // Qt counts the target before the row is taken out, QList::move after it. Moving row 1 to 4
  // lands at 3, while moving row 3 to 1 lands at 1.
  const int landing = to > from ? to - 1 : to;
  tracks_.move(from, landing);
  texts_.move(from, landing);
  endMoveRows();
  return true;
}

void TrackListModel::markRowsOf(const QString& id) {
  if (id.isEmpty()) return;
  for (int row = 0; row < tracks_.size(); ++row) {
    // A track may be in the list more than once, so the search goes on after a hit.
    if (tracks_[row].id() == id) Q_EMIT dataChanged(index(row), index(row), {CurrentRole});
  }
}

void TrackListModel::setCurrentTrackId(const QString& id) {
  if (id == currentId_) return;
  // The new id is in place before the rows are marked, since views read CurrentRole in answer to
  // the signal.
  const QString old = std::exchange(currentId_, id);
  markRowsOf(old);
  markRowsOf(currentId_);
  Q_EMIT currentTrackChanged(old, currentId_);
}

int TrackListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(tracks_.size());
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= tracks_.size()) return {};
  const auto& track = tracks_[index.row()];
  const auto& texts = texts_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return track.title();
    case Qt::ToolTipRole:
      return texts.subtitle.isEmpty() ? track.title()
                                      : track.title() + QLatin1Char('\n') + texts.subtitle;
    case SubtitleRole:
      return texts.subtitle;
    case ArtworkRole:
      return texts.artwork;
    case CurrentRole:
      // An empty id means no current track, so a track whose own id is empty is not marked.
      return !currentId_.isEmpty() && track.id() == currentId_;
    case TrackIdRole:
      return track.id();
    case SearchTextRole:
      return texts.search;
    case NumberRole:
      // Counted in this model, so a row keeps its number when the proxy hides rows above it.
      return index.row() + 1;
    default:
      return {};
  }
}

QHash<int, QByteArray> TrackListModel::roleNames() const {
  auto names = QAbstractListModel::roleNames();
  names.insert({{SubtitleRole, "subtitle"},
                {ArtworkRole, "artwork"},
                {CurrentRole, "current"},
                {TrackIdRole, "trackId"},
                {SearchTextRole, "searchText"},
                {NumberRole, "number"}});
  return names;
}

TrackFilterProxy::TrackFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  setDynamicSortFilter(true);
}

void TrackFilterProxy::setMatch(Match match) {
  match_ = std::move(match);
  invalidateFilter();
}

bool TrackFilterProxy::setQuery(const QString& query) {
  // A match function gets the query as typed. Otherwise " Blue " and "blue" are the same query,
  // and going from one to the other filters nothing.
  const QString normalized = match_ ? query : query.trimmed().toLower();
  if (normalized == query_) return false;
  query_ = normalized;
  invalidateFilter();
  return true;
}

void TrackFilterProxy::setSourceModel(QAbstractItemModel* model) {
  // Null for any other kind of model, whose search text is then read through its role.
  tracks_ = qobject_cast<const TrackListModel*>(model);
  QSortFilterProxyModel::setSourceModel(model);
}

bool TrackFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (query_.isEmpty()) return true;
  // The match needs the track itself, so it applies only over a track list; the direct reads take
  // the source row as it is.
  if (match_ && tracks_) return match_(tracks_->track(sourceRow), query_);
  if (tracks_) return tracks_->searchTextAt(sourceRow).contains(query_);
  const auto index = sourceModel()->index(sourceRow, 0, sourceParent);
  return index.data(TrackListModel::SearchTextRole).toString().contains(query_);
}

}  // namespace corvane::app
