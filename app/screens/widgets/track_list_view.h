#pragma once

#include <QListView>
#include <QPointer>
#include <QTimer>

#include <optional>

#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/widgets/library_track_row.h"
#include "app/screens/widgets/track_list_model.h"

class QScrollArea;

namespace corvane::app {

// What every list of painted rows shares: rows of one height drawn by a delegate, no selection
// or editing, smooth vertical scrolling, no frame and no background of its own.
void setUpRowList(QListView& list);

// A page's track list through Qt's model/view: the tracks in a TrackListModel, the in-page
// search in a TrackFilterProxy, each row painted by LibraryTrackDelegate. Filtering changes
// which rows are shown, never rebuilds them, and keeps the row at the top in place while it
// is still shown. A click or Enter/Space on a row plays it; the options button, a long press,
// a right click or the menu key opens its options. With the delegate's `artistLinks`, a click
// on an artist name (or the album, where the line shows it) of a loaded plug-in opens its
// page; the name shows the hand and an underline under the pointer. A change of the player's
// track moves the mark animated, and with the delegate's `entrance` the first rows fade in.

class TrackListView : public QListView {
  Q_OBJECT
 public:
  TrackListView(LibraryTrackDelegate::Options options, TrackListModel::Subtitle subtitle,
                QWidget* parent = nullptr);

  TrackListModel& tracks() { return model_; }
  const TrackListModel& tracks() const { return model_; }
  const TrackFilterProxy& filter() const { return proxy_; }
  LibraryTrackDelegate& delegate() { return delegate_; }

  // Filters the rows by the query (see TrackFilterProxy).
  void setQuery(const QString& query);
  // Searches the rows with `match` in place of the search text (see TrackFilterProxy).
  void setMatch(TrackFilterProxy::Match match) { proxy_.setMatch(std::move(match)); }
  // The tracks shown now, in their order.
  QList<bridge::Track> shownTracks() const;
  int shownCount() const { return proxy_.rowCount(); }
  const bridge::Track& shownTrack(int shownRow) const;
  // For a list inside a page that scrolls as a whole (a header above the rows): the list is as
  // tall as its shown rows, has no scroll bar of its own, and the keyboard's current row is
  // kept in sight by scrolling `page`. Only the rows in sight are painted.
  void scrollWithPage(QScrollArea* page);
  // Room kept free under the last row, for what floats over the page's bottom.
  void setTrailingSpace(int pixels) { setViewportMargins(0, 0, 0, pixels); }
  // The shown row of that source row, or -1.
  int shownRowOf(int sourceRow) const;
  // The viewport rectangle of a shown row.
  QRect shownRowRect(int shownRow) const;
  // The app's services that decide which artist names are links and open their pages; unset,
  // those of the app the list is shown in, looked up at the first pointer over a row.
  void setLinkServices(BrowseServices services) { linkServices_ = std::move(services); }

 Q_SIGNALS:
  // `shownRow` counts in the shown (filtered) list.
  void trackActivated(int shownRow);
  // `anchor` is in the viewport's coordinates.
  void optionsRequested(int shownRow, const QRect& anchor);
  // The row's delete button was clicked.
  void deleteRequested(int shownRow);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The track at the viewport's top and how far it is scrolled under the top edge.
  struct Anchor {
    QString trackId;
    int offset = 0;
  };
  Anchor topAnchor() const;
  void requestOptions(const QModelIndex& index);
  void restore(const Anchor& anchor);
  // The artist link under a point of the viewport.
  struct Link {
    QPersistentModelIndex row;
    MetadataSegment segment;
    int segmentIndex = -1;
    int from = 0;  // its characters in the row's subtitle
    bool valid() const { return row.isValid() && segment.isLink(); }
  };
  Link linkAt(const QPoint& pos) const;
  QList<MetadataSegment> linksOf(const QModelIndex& index) const;
  void hover(const Link& link);

  TrackListModel model_;
  TrackFilterProxy proxy_;
  LibraryTrackDelegate delegate_;
  // Set while the click being released went to one of a row's buttons, or became a long press.
  bool optionsTookClick_ = false;
  // A left press held still on a row opens its options once this runs out.
  QTimer longPress_;
  QPersistentModelIndex longPressed_;
  QPoint pressedAt_;
  bool longPressFired_ = false;
  // The page that scrolls this list, when it scrolls with a page.
  QPointer<QScrollArea> page_;
  mutable std::optional<BrowseServices> linkServices_;
  Link hovered_;
  Link pressed_;
};

}  // namespace corvane::app
