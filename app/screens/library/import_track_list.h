#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <optional>

#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/screens/widgets/library_track_row.h"

namespace corvane::app {

// The entries of the running import as a Qt item model, fed from the import state. A new state
// with the same items changes the rows in place (the matching progress, a picked candidate),
// so the lists keep their scroll position and current row while the import runs.
class ImportEntryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    ArtistsRole = Qt::UserRole + 1,  // QString: the item's artists joined by ", "
    ArtworkRole,                     // QString: the item's thumbnail address (may be empty)
    ExpandedRole,                    // bool: the row's match options are open
  };

  explicit ImportEntryModel(QObject* parent = nullptr);

  void setEntries(const QList<ImportTrackEntry>& entries);
  const QList<ImportTrackEntry>& entries() const { return entries_; }
  const ImportTrackEntry& entry(int row) const { return entries_[row]; }

  bool isExpanded(int row) const { return expanded_.contains(row); }
  // Only rows with candidates open; returns whether the row's flag changed.
  bool setExpanded(int row, bool expanded);
  void collapseAll();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QList<ImportTrackEntry> entries_;
  QSet<int> expanded_;
};

// The parts of a review row, laid out in the row's rectangle: the entry's own line, then, while
// its match options are open, the heading, one line per candidate and the skip line.
struct ReviewRowLayout {
  static constexpr int lineHeight = 76;
  static constexpr int headingHeight = 32;
  static constexpr int candidateHeight = 52;
  static constexpr int skipHeight = 48;
  static constexpr int gap = 6;  // between rows

  enum class Part { none, entry, candidate, skip };
  struct Hit {
    Part part = Part::none;
    int candidate = -1;
  };

  static int heightOf(const ImportTrackEntry& entry, bool expanded);
  static QRect lineRect(const QRect& row);
  static QRect candidateRect(const QRect& row, int candidate);
  static QRect skipRect(const QRect& row, int candidates);
  static Hit hitAt(const QRect& row, const ImportTrackEntry& entry, bool expanded,
                   const QPoint& point);
};

// Paints a row of the matching progress: the library's track row (artwork, title over the
// artists) with the entry's status mark at its end.
class ResolvingRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ResolvingRowDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  TrackArtworkCache& artwork() { return artwork_; }

 private:
  mutable TrackArtworkCache artwork_;
};

// Paints a review row: status mark, artwork, the item and the track it will be saved as, and
// the match options while the row is open.
class ReviewRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ReviewRowDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Both artwork sizes, so that the owner can repaint when either loads.
  TrackArtworkCache& itemArtwork() { return itemArt_; }
  TrackArtworkCache& candidateArtwork() { return candidateArt_; }

 private:
  mutable TrackArtworkCache itemArt_;
  mutable TrackArtworkCache candidateArt_;
};

// A list of import entries, one row per entry and no widget per row. The review list acts on
// clicks: an entry's line opens or closes its match options (Enter or Space on the current
// row does the same), a candidate or the skip line is picked.
class ImportEntryListView : public QListView {
  Q_OBJECT
 public:
  enum class Kind { resolving, review };
  ImportEntryListView(Kind kind, ImportEntryModel& model, QWidget* parent = nullptr);

  // The viewport rectangle of a row's part, for the keyboard's and tests' sake.
  QRect entryLineRect(int row) const;
  QRect candidateRect(int row, int candidate) const;
  QRect skipRect(int row) const;
  // Lays the rows out again after a row's height changed (opened or closed).
  void relayout();

 Q_SIGNALS:
  void toggleRequested(int row);
  // `candidate` -1 is the skip line.
  void candidatePicked(int row, int candidate);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ReviewRowLayout::Hit hitAt(const QPoint& point, int* row) const;

  Kind kind_;
  ImportEntryModel& model_;
  std::unique_ptr<QStyledItemDelegate> delegate_;
  // What the press went to; a click acts only when released on the same part.
  int pressedRow_ = -1;
  ReviewRowLayout::Hit pressed_;
};

}  // namespace corvane::app
