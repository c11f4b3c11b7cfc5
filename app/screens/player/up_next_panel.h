#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bridge/generated/types.h"
#include "app/core/streams/streams.h"
#include "app/core/models/media_item.h"
#include "app/screens/widgets/clickable.h"

class QLabel;
class QTimer;

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
}
class ElidedText;
class UpNextPanel;
class UpNextQueueList;

// One key per queue entry: its media id, "#" and how many earlier entries share that id. Keys
// stay unique when a track is queued several times, and the first copy keeps its key while
// later copies come and go.
QStringList queueKeys(const QList<platform::MediaItem>& queue);

// The queue as a list model, one row per entry under its queue key. A new queue or a new
// current entry edits the rows in place (removes, moves, inserts, changes), never resets them,
// so what shows the rows keeps them, its scroll position and its current row.
class UpNextQueueModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { ItemRole = Qt::UserRole + 1, KeyRole, CurrentRole };

  using QAbstractListModel::QAbstractListModel;

  void setQueue(const QList<platform::MediaItem>& queue);
  void setCurrentId(const std::optional<QString>& id);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const platform::MediaItem& item(int row) const { return items_[row]; }
  const QStringList& keys() const { return keys_; }
  bool isCurrent(int row) const { return currentId_ && items_[row].id == *currentId_; }
  // The first current row, or -1.
  int currentRow() const;

 private:
  void emitCurrentChanged(const std::optional<QString>& id);

  QList<platform::MediaItem> items_;
  QStringList keys_;
  std::optional<QString> currentId_;
};

// The sheet's collapsed and open sizes as fractions of the height it may grow to.
struct UpNextSheetSizes {
  qreal min = 0.1;
  qreal max = 0.9;
  bool operator==(const UpNextSheetSizes&) const = default;
};
// For a sheet that may grow to `maxHeight` under a top inset of `topInset`: it peeks
// `peekHeight` (nothing at all when `hideWhenCollapsed`), and when open stops 8 px below the
// inset, never covering more than 98 % unless the peek itself is large.
UpNextSheetSizes upNextSheetSizes(qreal maxHeight, qreal topInset, bool hideWhenCollapsed,
                                  qreal peekHeight = 60);

// Lets the page that owns an up-next sheet open, close and ask about it. Empty until a sheet
// attaches itself, and again once that sheet is gone; the controller and its sheet may go in
// either order.
class UpNextPanelController {
 public:
  // Opens a collapsed sheet, collapses an open one.
  void toggle() const {
    if (slots_->toggle) slots_->toggle();
  }
  bool isExpanded() const { return slots_->isExpanded ? slots_->isExpanded() : false; }
  // False when the sheet is not open; otherwise starts collapsing it and returns true.
  bool collapse() const {
    if (!isExpanded()) return false;
    if (slots_->collapse) slots_->collapse();
    return true;
  }

 private:
  friend class UpNextPanel;
  struct Slots {
    std::function<void()> collapse;
    std::function<bool()> isExpanded;
    std::function<void()> toggle;
  };
  // What the sheet holds on to: it empties the slots when it goes, if they are still there.
  std::weak_ptr<Slots> attach(std::function<void()> collapse, std::function<bool()> isExpanded,
                              std::function<void()> toggle) {
    *slots_ = Slots{std::move(collapse), std::move(isExpanded), std::move(toggle)};
    return slots_;
  }

  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

// One queue entry: artwork, title and artists, and its actions (remove, options, drag handle).
// A tap (or Space/Enter) plays it; in the sheet it is swiped to the right to remove it, in the
// panel it shows its actions while hovered.
class UpNextQueueItem : public Clickable {
  Q_OBJECT
 public:
  static constexpr int extent = 70;

  UpNextQueueItem(const platform::MediaItem& item, int index, bool desktop, bool current,
                  UpNextQueueList* list, QWidget* parent);

  int index() const { return index_; }
  bool isCurrent() const { return current_; }
  bool hovered() const { return hovered_; }
  const platform::MediaItem& item() const { return item_; }
  QString title() const;
  // The remove button (panel form, not on the current row) or null.
  QWidget* removeButton() const { return current_ ? nullptr : remove_; }
  QWidget* moreButton() const { return more_; }
  // Whether the action group takes input (always in the sheet; in the panel while hovered).
  bool actionsShown() const;
  // How far the row is swiped to the right, in px.
  int swipeOffset() const { return swipe_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class UpNextQueueList;
  void setIndex(int index) { index_ = index; }
  void setCurrent(bool current);
  void setHovered(bool hovered);
  void setSwipe(int offset);
  void setLift(qreal t);

  enum class Gesture { none, drag, swipe, scroll };

  platform::MediaItem item_;
  int index_;
  bool desktop_;
  bool current_;
  UpNextQueueList* list_;
  QWidget* face_;
  QWidget* actions_;
  QWidget* remove_ = nullptr;
  QWidget* more_ = nullptr;
  QWidget* shade_ = nullptr;
  ElidedText* title_;
  bool hovered_ = false;
  int swipe_ = 0;
  qreal lift_ = 0;
  qreal actionsOpacity_ = 1;
  QVariantAnimation hoverFade_;
  bool pressed_ = false;
  Gesture gesture_ = Gesture::none;
  QPointF pressGlobal_;
  int scrollStart_ = 0;
  QTimer* longPress_ = nullptr;
};

// The reorderable list of the queue, one 70 px row per entry of its UpNextQueueModel; a row is
// made when its entry joins the queue and kept, moved and updated in place until it leaves. Dragging a row moves the entry (at once in the panel, after a long press in
// the sheet); the list follows the current entry, jumping there the first time and scrolling
// smoothly later.
class UpNextQueueList : public QScrollArea {
  Q_OBJECT
 public:
  // `leading` (optional, taken over) scrolls above the rows; `scrollBias` is added to the
  // offset that brings the current row into view.
  UpNextQueueList(blocs::CorvanePlayerCubit& player, bool desktop, QWidget* leading,
                  QMargins insets, int scrollBias, QWidget* parent);

  const std::vector<UpNextQueueItem*>& rows() const { return rows_; }
  const QStringList& keys() const { return model_.keys(); }
  const UpNextQueueModel& model() const { return model_; }
  bool dragging() const { return dragRow_ != nullptr; }
  // The scroll offset that shows entry `index` (before clamping to the list's range).
  int offsetFor(int index) const;
  // How many times the list scrolled to a new current entry.
  int scrollsToCurrent() const { return scrolls_; }
  blocs::CorvanePlayerCubit& player() const { return player_; }
  // How the page the list is shown in makes room for a page that a row's link or its options
  // sheet opens on the shell (the player slides down), run just before that page opens.
  void setStepAside(std::function<void()> stepAside) { stepAside_ = std::move(stepAside); }
  // The queued track behind an entry, with the ids of its artists and album that its links
  // open; the entry's own details when the queue holds no such track.
  bridge::Track trackOf(const platform::MediaItem& item) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class UpNextQueueItem;
  void onQueue(const QList<platform::MediaItem>& queue);
  void onCurrent(const std::optional<QString>& id);
  // Mirror the model's row changes.
  UpNextQueueItem* makeRow(int index);
  void insertRows(int first, int last);
  void removeRows(int first, int last);
  void moveRow(int from, int to);
  void changeRows(int first, int last, const QList<int>& roles);
  void rowsChanged();
  void layoutRows();
  void scrollToCurrent();
  int rowTop(int slot) const;

  // From the rows.
  void play(int index);
  void remove(int index);
  void openOptions(const platform::MediaItem& item);
  void beginDrag(UpNextQueueItem* row, QPoint globalPos);
  void moveDrag(QPoint globalPos);
  void endDrag();
  void autoScroll();

  blocs::CorvanePlayerCubit& player_;
  bool desktop_;
  std::function<void()> stepAside_;
  QWidget* content_;
  QWidget* leading_;
  QMargins insets_;
  int scrollBias_;
  UpNextQueueModel model_;
  std::vector<UpNextQueueItem*> rows_;
  std::optional<QString> lastScrolledId_;
  bool scrolledOnce_ = false;
  int scrolls_ = 0;
  QVariantAnimation scrollAnimation_;
  // The row being dragged, where it was grabbed and the slot it would land in.
  UpNextQueueItem* dragRow_ = nullptr;
  int dragGrabY_ = 0;
  int dragY_ = 0;
  int dragSlot_ = 0;
  QPoint dragGlobal_;
  QTimer* edgeScroll_;
  QVariantAnimation liftAnimation_;
  std::vector<Subscription> subscriptions_;
};

// The play queue and its edits. As a sheet (narrow layouts) it lies at the bottom of the area
// its page gives it, peeks 60 px (its header) and is dragged or tapped open to nearly the full
// height; in desktop mode it is a fixed glass panel lit by the colour of the current artwork,
// with its own close button. The page may put it into any layout: it keeps no copy of the
// queue, and every edit goes to the player.
class UpNextPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int defaultPeekHeight = 60;

  struct Options {
    int peekHeight = defaultPeekHeight;
    // Panel form instead of the sheet.
    bool desktopMode = false;
    // The collapsed sheet shows nothing at all.
    bool hideWhenCollapsed = false;
    // Sheets only: the page's handle on it.
    UpNextPanelController* controller = nullptr;
    // Panels only: the header's close button.
    std::function<void()> onClose;
    // How the owning page makes room for a page a row opens on the shell (see
    // UpNextQueueList::setStepAside).
    std::function<void()> stepAside;
  };

  UpNextPanel(blocs::CorvanePlayerCubit& player, Options options, QWidget* parent);
  ~UpNextPanel() override;

  // Sheets: the rectangle of the parent the sheet may cover, its bottom edge the sheet's, and
  // the top inset it stays below when open. The sheet places itself there; an empty area puts
  // it away, collapsed at once, until it is given one again.
  void setSheetArea(const QRect& area, int topInset = 0);
  const UpNextSheetSizes& sheetSizes() const { return sizes_; }
  // The fraction of the area's height the sheet covers now.
  qreal sheetExtent() const { return extent_; }
  bool isExpanded() const { return expanded_; }
  bool desktopMode() const { return options_.desktopMode; }

  UpNextQueueList* list() const { return list_; }
  QLabel* countLabel() const { return count_; }
  QWidget* clearButton() const { return clear_; }
  QWidget* closeButton() const { return close_; }
  QWidget* header() const { return header_; }
  // The glass panel's light colour now and the one it moves to.
  QColor lightColor() const { return light_; }
  QColor lightTarget() const { return lightTarget_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildSheet();
  void buildPanel();
  QWidget* clearPill(QWidget* parent);
  void onQueueLength(int length);
  void setExtent(qreal extent);
  void placeSheet();
  void animateTo(qreal extent, int ms);
  void toggleSheet();
  void collapseSheet();
  void onArtwork(const QString& url);
  void setLight(const QColor& color);

  blocs::CorvanePlayerCubit& player_;
  Options options_;
  UpNextQueueList* list_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* chevron_ = nullptr;
  QLabel* count_ = nullptr;
  QWidget* clear_ = nullptr;
  QWidget* close_ = nullptr;
  QWidget* body_ = nullptr;
  int length_ = -1;
  // Sheet.
  QRect area_;
  int topInset_ = 0;
  UpNextSheetSizes sizes_;
  qreal extent_ = 0.1;
  bool expanded_ = false;
  QVariantAnimation sizeAnimation_;
  QVariantAnimation chevronTurn_;
  bool headerPressed_ = false;
  bool headerDragged_ = false;
  QPoint pressAt_;
  qreal pressExtent_ = 0;
  qreal lastDy_ = 0;
  std::weak_ptr<UpNextPanelController::Slots> controllerSlots_;
  // Panel.
  QColor light_;
  QColor lightFrom_;
  QColor lightTarget_;
  QString artworkUrl_;
  QVariantAnimation lightAnimation_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace corvane::app
