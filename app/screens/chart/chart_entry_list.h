#pragma once

// The ranked rows of a chart page through Qt's model/view: the entries in a ChartEntryModel,
// each row painted by ChartEntryDelegate with its rank, movement, artwork, texts, statistics when
// wide and the play and add buttons. A new list of entries updates the rows in place.

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include "app/bridge/generated/types.h"
#include "app/screens/widgets/library_track_row.h"

class QVariantAnimation;

namespace corvane::app {

enum class ChartResolveActionStatus { idle, resolving, success };

// Title, subtitle and artwork address of an entry, by the kind of its item.
struct ChartItemInfo {
  QString title;
  QString subtitle;
  QString artwork;
};
ChartItemInfo extractItemInfo(const bridge::ChartItem& entry);

// Kind and id of the entry's item, ":" and its rank ("track:t1:1").
QString chartItemActionIdentity(const bridge::ChartItem& entry);

// Whether two entries show the same: an answer decoded again holds equal values in new lists,
// which the entries' own comparison tells apart.
bool showsAlike(const bridge::ChartItem& a, const bridge::ChartItem& b);

// Paints a round action button of the chart in `box`: its glyph while idle, a spinner arc at
// `spinnerAngle` while resolving and a check mark once done. With a label it is a pill with the
// label beside the glyph.
void paintChartAction(QPainter& p, const QRectF& box, bool play, ChartResolveActionStatus status,
                      bool hovered, bool focused, const QString& label, int spinnerAngle);

class ChartEntryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdentityRole = Qt::UserRole + 1, PlayStatusRole, AddStatusRole };

  using QAbstractListModel::QAbstractListModel;

  // Takes the entries: rows whose entry changed are updated, rows past the old end are
  // inserted and rows past the new end removed; the model is never reset.
  void setEntries(const QList<bridge::ChartItem>& entries);
  const bridge::ChartItem& entry(int row) const { return rows_[row].entry; }
  const ChartItemInfo& info(int row) const { return rows_[row].info; }
  QString identity(int row) const { return rows_[row].identity; }
  int rowOf(const QString& identity) const;
  void setStatuses(int row, ChartResolveActionStatus play, ChartResolveActionStatus add);
  bool anyResolving() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  struct Row {
    bridge::ChartItem entry;
    ChartItemInfo info;
    QString identity;
    ChartResolveActionStatus play = ChartResolveActionStatus::idle;
    ChartResolveActionStatus add = ChartResolveActionStatus::idle;
  };
  static Row rowOf(const bridge::ChartItem& entry);
  QList<Row> rows_;
};

class ChartEntryDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Below this width a row is compact: smaller artwork and texts, no statistics.
  static constexpr int kCompactWidth = 600;
  static constexpr int kButtonSize = 36;

  explicit ChartEntryDelegate(QObject* parent = nullptr);
  // The tier colour of a rank.
  static QColor rankColor(quint32 rank);
  static int rowHeight(bool compact);
  QRect playRect(const QRect& row) const;
  QRect addRect(const QRect& row) const;

  void setCompact(bool compact) { compact_ = compact; }
  bool compact() const { return compact_; }
  void setSpinnerAngle(int angle) { spinnerAngle_ = angle; }
  // The pointer's place in the viewport, for the buttons' hover (outside: none).
  void setPointer(QPoint pointer) { pointer_ = pointer; }
  TrackArtworkCache& artwork() { return artwork_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 Q_SIGNALS:
  void playClicked(const QModelIndex& index);
  void addClicked(const QModelIndex& index);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  bool compact_ = false;
  int spinnerAngle_ = 0;
  QPoint pointer_{-1, -1};
  mutable TrackArtworkCache artwork_;
  QPersistentModelIndex pressedPlay_;
  QPersistentModelIndex pressedAdd_;
};

// The rows as a list as tall as its rows: the page around it scrolls. A click, Enter or Space on
// a row plays it; its buttons play and add; "+" adds the current row.
class ChartEntryList : public QListView {
  Q_OBJECT
 public:
  explicit ChartEntryList(QWidget* parent = nullptr);

  ChartEntryModel& entries() { return model_; }
  const ChartEntryModel& entries() const { return model_; }
  ChartEntryDelegate& delegate() { return delegate_; }

 Q_SIGNALS:
  void playRequested(int row);
  void addRequested(int row);
  // The keyboard's current row moved; `rect` is its place in this widget.
  void currentRowMoved(const QRect& rect);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void fitHeight();
  void followResolving();

  ChartEntryModel model_;
  ChartEntryDelegate delegate_;
  QVariantAnimation* turn_;
  // Set while the click being released went to one of a row's buttons.
  bool buttonTookClick_ = false;
};

}  // namespace corvane::app
