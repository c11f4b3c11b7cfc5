/*
 * Shows a track list model through a filter proxy, with a delegate painting the rows, and turns
 * mouse and keyboard input into signals that carry shown rows, not model rows. A press is sorted
 * out in mousePressEvent into an artist name, a possible long press or an ordinary row press, and
 * the move and release handlers carry on from the state it leaves. Around a model reset or a new
 * query, the row at the top is noted and then scrolled back into place. The list scrolls by itself
 * or, after scrollWithPage, takes its full height inside a page that scrolls.
 */
#include "app/screens/widgets/track_list_view.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

void setUpRowList(QListView& list) {
  list.setUniformItemSizes(true);
  list.setSelectionMode(QAbstractItemView::NoSelection);
  list.setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Scrolling by pixel makes the bar's value a pixel distance, which restoring a position in
  // TrackListView counts on, as it does on the uniform row size.
  list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setFrameShape(QFrame::NoFrame);
  list.viewport()->setAutoFillBackground(false);
  list.setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

TrackListView::TrackListView(LibraryTrackDelegate::Options options,
                             TrackListModel::Subtitle subtitle, QWidget* parent)
    : QListView(parent), model_(subtitle), delegate_(options) {
  proxy_.setSourceModel(&model_);
  // The view sits on the proxy, so the indexes it reports are proxy indexes and need mapping
  // before they are used on the model.
  setModel(&proxy_);
  setItemDelegate(&delegate_);
  setUpRowList(*this);
  // Without tracking, moves would arrive only while a button is down, and artist names could not
  // react to hovering.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  verticalScrollBar()->setSingleStep(TrackRowPainter::height / 2);

  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // The view reports the click of a row also when its options button took it.
    if (std::exchange(optionsTookClick_, false)) return;
    if (index.isValid()) Q_EMIT trackActivated(index.row());
  });
  connect(&delegate_, &LibraryTrackDelegate::optionsClicked, this,
          [this](const QModelIndex& index, const QRect& anchor) {
            // Makes the click handler above drop the click that belongs to the same release. The
            // next press clears the flag, so a leftover one cannot swallow a later click.
            optionsTookClick_ = true;
            Q_EMIT optionsRequested(index.row(), anchor);
          });
  connect(&delegate_, &LibraryTrackDelegate::deleteClicked, this, [this](const QModelIndex& index) {
    optionsTookClick_ = true;
    Q_EMIT deleteRequested(index.row());
  });
  connect(&delegate_.artwork(), &TrackArtworkCache::loaded, viewport(),
          qOverload<>(&QWidget::update));
  connect(&delegate_, &LibraryTrackDelegate::frameDue, viewport(), qOverload<>(&QWidget::update));
  delegate_.entrance().setScrolledCheck([this] {
    // The bar is picked when the check runs, so a page set later is respected; inside a page the
    // list's own bar stands still. A value one pixel past the start does not yet count as
    // scrolled.
    const QScrollBar* bar = page_ ? page_->verticalScrollBar() : verticalScrollBar();
    return bar && bar->value() > bar->minimum() + 1;
  });
  connect(&model_, &TrackListModel::currentTrackChanged, this,
          [this](const QString& from, const QString& to) {
            // A list not on screen shows the new mark as it is when it comes back.
            if (isVisible()) delegate_.markChanged(from, to);
          });
  longPress_.setSingleShot(true);
  longPress_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  connect(&longPress_, &QTimer::timeout, this, [this] {
    // The index is persistent and turns invalid when its row is removed during the hold.
    if (!longPressed_.isValid()) return;
    // Set before the request goes out, so a release that arrives while the receivers are still at
    // work is already known to end a long press.
    longPressFired_ = true;
    requestOptions(longPressed_);
  });
  // A new list from the state keeps the reader where they were when their row is still there.
  auto anchor = std::make_shared<Anchor>();
  // The two handlers share the anchor: this one fills it while the old rows are still there, the
  // next one uses it.
  connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this,
          [this, anchor] { *anchor = topAnchor(); });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this, anchor] {
    // The layout has to be renewed first, as the scroll bar would otherwise clamp the restored
    // value to the old list's range. The proxy was connected to the model earlier in this
    // constructor, so it has already handled the reset.
    doItemsLayout();
    restore(*anchor);
  });
}

void TrackListView::scrollWithPage(QScrollArea* page) {
  page_ = page;
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const auto fit = [this] {
    // The height covers the shown rows in full, so the list itself has nothing to scroll and the
    // page moves instead.
    setFixedHeight(shownCount() * TrackRowPainter::height + viewportMargins().bottom());
  };
  // Listening to the proxy catches filtering too, which shows up there as rows inserted or removed
  // while the model stays as it is.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(&proxy_, signal, this, fit);
  }
  connect(&proxy_, &QAbstractItemModel::modelReset, this, fit);
  connect(&proxy_, &QAbstractItemModel::layoutChanged, this, fit);
  fit();
  connect(selectionModel(), &QItemSelectionModel::currentChanged, page,
          [this, page](const QModelIndex& current) {
            if (!current.isValid() || !page->widget()) return;
            const QRect row = visualRect(current);
            // Keyboard moves change the current row without the page noticing. ensureVisible takes
            // coordinates of the page's content widget, hence the mapping; the margin of one row
            // height around the centre brings the whole row into view.
            const QPoint centre = viewport()->mapTo(page->widget(), row.center());
            page->ensureVisible(centre.x(), centre.y(), 0, row.height());
          });
}

TrackListView::Anchor TrackListView::topAnchor() const {
  const QModelIndex top = indexAt(QPoint(1, 1));
  if (!top.isValid()) return {};
  // The offset is how far the top row is scrolled out: a row whose top is at -20 gives 20. An
  // empty list gives an empty anchor, which restore ignores.
  return {top.data(TrackListModel::TrackIdRole).toString(), -visualRect(top).top()};
}

void TrackListView::restore(const Anchor& anchor) {
  if (anchor.trackId.isEmpty()) return;
  QModelIndex shown;
  // A row hidden by the filter maps to an invalid index, so the search goes on to a later row with
  // the same id.
  for (int row = 0; row < model_.rowCount() && !shown.isValid(); ++row) {
    if (model_.track(row).id() == anchor.trackId) shown = proxy_.mapFromSource(model_.index(row));
  }
  if (!shown.isValid()) return;
  // Uniform rows: the top row's place is its row times the row height.
  const int rowHeight = std::max(1, sizeHintForRow(0));
  // With rows 60 high, shown row 12 and an offset of 20 give 740.
  verticalScrollBar()->setValue(shown.row() * rowHeight + anchor.offset);
}

void TrackListView::setQuery(const QString& query) {
  // Taken before the filter changes, because afterwards the top of the view may belong to another
  // track. An unchanged query leaves layout and scroll position alone.
  const Anchor anchor = topAnchor();
  if (!proxy_.setQuery(query)) return;
  doItemsLayout();
  restore(anchor);
}

QList<bridge::Track> TrackListView::shownTracks() const {
  QList<bridge::Track> shown;
  shown.reserve(proxy_.rowCount());
  for (int row = 0; row < proxy_.rowCount(); ++row) {
    // Rows are read in shown order and mapped back to the model, so the result leaves out what the
    // filter hides.
    shown.append(model_.track(proxy_.mapToSource(proxy_.index(row, 0)).row()));
  }
  return shown;
}

const bridge::Track& TrackListView::shownTrack(int shownRow) const {
  // The shown row must exist: an invalid index maps to row -1, which the model's track() does not
  // check. The reference points into the model's list, so it is good only until that list changes.
  return model_.track(proxy_.mapToSource(proxy_.index(shownRow, 0)).row());
}

int TrackListView::shownRowOf(int sourceRow) const {
  // Gives -1 when the filter hides the row.
  return proxy_.mapFromSource(model_.index(sourceRow)).row();
}

QRect TrackListView::shownRowRect(int shownRow) const {
  return visualRect(proxy_.index(shownRow, 0));
}

void TrackListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  // Enter on the number pad comes with the keypad modifier, so that one counts as plain too.
  const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  if (current.isValid() && plain &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
       event->key() == Qt::Key_Space)) {
    // Repeats of a held key are accepted but do nothing, so holding Enter activates the row once.
    if (!event->isAutoRepeat()) Q_EMIT trackActivated(current.row());
    event->accept();
    return;
  }
  if (current.isValid() && (event->key() == Qt::Key_Menu ||
                            (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
    requestOptions(current);
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void TrackListView::requestOptions(const QModelIndex& index) {
  const QRect row = visualRect(index);
  const QRect more = delegate_.moreButtonRect(row);
  // The options open at the more button, or at the whole row when the delegate gives no button
  // area.
  Q_EMIT optionsRequested(index.row(), more.isEmpty() ? row : more);
}

void TrackListView::mousePressEvent(QMouseEvent* event) {
  // What an earlier press left behind is cleared for any button, before this press is sorted out.
  optionsTookClick_ = false;
  pressed_ = {};
  longPress_.stop();
  longPressed_ = QPersistentModelIndex();
  longPressFired_ = false;
  if (event->button() == Qt::LeftButton) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
      longPressed_ = index;
      pressedAt_ = event->position().toPoint();
      // Started for presses on an artist name as well, since holding a name also opens the row's
      // options.
      longPress_.start();
    }
    // A press on an artist name is the name's, not the row's (but for holding it).
    Link link = linkAt(event->position().toPoint());
    if (link.valid()) {
      hover(link);
      // The base class is not told of this press, so it does not treat it as one on the row;
      // mouseReleaseEvent finishes it from `pressed_`.
      pressed_ = std::move(link);
      event->accept();
      return;
    }
  }
  QListView::mousePressEvent(event);
}

QList<MetadataSegment> TrackListView::linksOf(const QModelIndex& index) const {
  if (!delegate_.options().artistLinks || !index.isValid()) return {};
  // The services hold the app's holders, which check plug-ins as they are now: one look-up
  // serves every later pointer move.
  if (!linkServices_) linkServices_ = BrowseServices::fromApp(const_cast<TrackListView*>(this));
  QList<MetadataSegment> segments = metadata_links::trackSegments(
      *linkServices_, shownTrack(index.row()),
      model_.subtitle() == TrackListModel::Subtitle::artistsAndAlbum);
  // Links only where the line shows the artists as the segments spell them.
  QString joined;
  for (const auto& segment : segments) joined += segment.text;
  // A subtitle from setSubtitleOf or the "Unknown" line differs from the joined segments.
  // Character positions in it would then point at the wrong names, so such a line has no links.
  if (joined != index.data(TrackListModel::SubtitleRole).toString()) return {};
  return segments;
}

TrackListView::Link TrackListView::linkAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  const QList<MetadataSegment> segments = linksOf(index);
  if (segments.isEmpty()) return {};
  const int at = delegate_.subtitleCharAt(
      visualRect(index), index.data(TrackListModel::SubtitleRole).toString(), pos,
      index.data(TrackListModel::CurrentRole).toBool());
  if (at < 0) return {};
  int from = 0;
  for (int i = 0; i < segments.size(); ++i) {
    // Segments "Ann", ", " and "Bo" cover characters 0 to 2, 3 to 4 and 5 to 6. Character 5 finds
    // "Bo" starting at 5, and character 3 falls on the separator, which is no link.
    const int to = from + int(segments[i].text.size());
    if (at < to) {
      if (!segments[i].isLink()) return {};
      return {QPersistentModelIndex(index), segments[i], i, from};
    }
    from = to;
  }
  return {};
}

void TrackListView::hover(const Link& link) {
  // Moving within one name changes nothing, which spares a repaint for each pointer move.
  const bool same = link.row == hovered_.row && link.segmentIndex == hovered_.segmentIndex;
  if (same) return;
  // The old row is repainted too, or its underline would stay on screen.
  if (hovered_.row.isValid()) viewport()->update(visualRect(hovered_.row));
  hovered_ = link;
  if (link.valid()) {
    delegate_.setUnderline(link.row, link.from, int(link.segment.text.size()));
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->update(visualRect(link.row));
  } else {
    delegate_.setUnderline({}, 0, 0);
    viewport()->unsetCursor();
  }
}

void TrackListView::mouseMoveEvent(QMouseEvent* event) {
  // A press that turns into a drag is no long press.
  if (longPress_.isActive() && (event->position().toPoint() - pressedAt_).manhattanLength() >
                                   QGuiApplication::styleHints()->startDragDistance()) {
    longPress_.stop();
  }
  // While a button is down the hovered name is kept, so dragging across other names does not light
  // them up.
  hover(event->buttons() == Qt::NoButton ? linkAt(event->position().toPoint()) : hovered_);
  QListView::mouseMoveEvent(event);
}

void TrackListView::leaveEvent(QEvent* event) {
  hover({});
  QListView::leaveEvent(event);
}

void TrackListView::mouseReleaseEvent(QMouseEvent* event) {
  longPress_.stop();
  longPressed_ = QPersistentModelIndex();
  if (std::exchange(longPressFired_, false)) {
    // The press was a long press: its release is no click on the row, a name or a button.
    pressed_ = {};
    event->accept();
    return;
  }
  if (!pressed_.valid()) {
    QListView::mouseReleaseEvent(event);
    return;
  }
  // A click on a name is a release on the name it went down on.
  const Link pressed = std::exchange(pressed_, {});
  // Looked up afresh at the release point. The row is compared by persistent index, so a row that
  // shifted in between still counts as the same one.
  const Link released = linkAt(event->position().toPoint());
  event->accept();
  if (event->button() != Qt::LeftButton || released.row != pressed.row ||
      released.segmentIndex != pressed.segmentIndex) {
    return;
  }
  // The tap may close the page this list is on.
  const MetadataSegment segment = pressed.segment;
  // The segment is a local copy and the event is already accepted, so nothing of the list is
  // touched once the tap returns.
  segment.onTap(this, segment.pluginId);
}

void TrackListView::contextMenuEvent(QContextMenuEvent* event) {
  // A right click opens the row under the pointer; the menu key the keyboard's current row.
  const QModelIndex index = event->reason() == QContextMenuEvent::Mouse
                                ? indexAt(event->pos())
                                : currentIndex();
  if (!index.isValid()) return;
  requestOptions(index);
  event->accept();
}

void TrackListView::hideEvent(QHideEvent* event) {
  // Otherwise the timer could still fire and ask for the options of a row no longer on screen.
  longPress_.stop();
  longPressed_ = QPersistentModelIndex();
  QListView::hideEvent(event);
}

void TrackListView::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // Reached by Tab, the list shows which row Enter would play.
  if (!currentIndex().isValid() && proxy_.rowCount() > 0) {
    // The topmost visible row is preferred to the first, so that taking focus does not scroll the
    // list back to its start. Row 0 serves when no row is found at that point.
    const QModelIndex top = indexAt(QPoint(1, 1));
    setCurrentIndex(top.isValid() ? top : proxy_.index(0, 0));
  }
}

}  // namespace corvane::app
