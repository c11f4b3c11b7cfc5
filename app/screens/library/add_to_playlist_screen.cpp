/*
 * Shows a track, the playlists that already hold it and a searchable list in which a tap adds or
 * removes it. The page owns two sets of titles, containing_ and pending_; both coroutines change
 * them and then call refreshMarks() and refreshAvatars() to pass them on. Library changes flow
 * through filterPlaylists() into the model, whose rows reach the list through a filtering proxy,
 * so row numbers from the list must be mapped back before the model is asked. A new track rebuilds
 * the whole body, while a library change updates the list and the circles in place.
 */
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/track_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QAbstractListModel>
#include <QKeyEvent>
#include <QListView>
#include <QPainterPath>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/screens/widgets/clickable.h"
#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/theme/motion.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/library/create_playlist_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/library_track_row.h"
#include "app/screens/widgets/row_entrance.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/utils/settle.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/utils/image_assets.h"
#include "app/screens/widgets/field_clear_button.h"

namespace corvane::app {

namespace {

const char* const kAddToPlaylistScreenLog = "AddToPlaylistScreen";

constexpr int kMaxWidth = 640;

// A label that cuts its one line with an ellipsis at its width.
class ElidedLabel : public QWidget {
 public:
  ElidedLabel(QString text, QFont font, QColor color, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color) {
    // The ignored width keeps a long title from widening the card: the layout decides the width
    // and the text is cut to it when painted.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font_).height());
    // Screen readers get the whole text, even where the painted line is cut.
    setAccessibleName(text_);
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QFont font_;
  QColor color_;
};

// Without artists this gives an empty string, and the card's second line stays blank.
QString addToPlaylistScreenArtistNames(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  return names.join(QStringLiteral(", "));
}

}  // namespace

// The create row and the user playlists as a Qt item model: row 0 creates a playlist, the
// others are the playlists in the page's order with their membership marks. A new library
// list is merged in row by row, so the view keeps its scroll position and current row.
class PlaylistToggleModel : public QAbstractListModel {
 public:
  // MarkRole is the mark a row has now; MarkSwitchRole is the one it is leaving, with the progress
  // of the change. The delegate needs both to draw the crossover.
  enum Role { SubtitleRole = Qt::UserRole + 1, CoverRole, MarkRole, CreateRole, MarkSwitchRole };
  enum class Mark { plus, tick, spinner };
  // A mark scales out as the next one scales in.
  static constexpr int markSwitchMs = 200;
  // The default, progress 1, means nothing is on its way out. Rows whose mark has never switched
  // get this value.
  struct MarkSwitch {
    Mark from = Mark::plus;
    qreal progress = 1;  // of the one coming in
  };

  int rowCount(const QModelIndex& parent = {}) const override {
    // The extra row is the create row, so the model is never empty. rebuildList() reads a count
    // above 1 as playlists being there already.
    return parent.isValid() ? 0 : int(entries_.size()) + 1;
  }
  // Takes a row of this model, not of the proxy, and it must be at least 1: row 0 would read index
  // -1.
  const PlaylistItemProperties& entry(int row) const { return entries_[row - 1]; }
  bool hasPending() const { return !pending_.isEmpty(); }
  // Whether a mark is still switching.
  bool isSwitching() const { return motionClockMs() < switchingUntil_; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const bool create = index.row() == 0;
    if (role == CreateRole) return create;
    if (create) {
      return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? createText_ : QVariant();
    }
    const auto& e = entry(index.row());
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return e.title;
      case SubtitleRole:
        return e.subtitle.value_or(QStringLiteral("Playlist"));
      case CoverRole:
        return e.coverUrl.value_or(QString());
      case MarkRole:
        return int(markOf(e.title));
      case MarkSwitchRole:
        return QVariant::fromValue(switchOf(e.title));
      default:
        return {};
    }
  }

  void setCreateText(const QString& text) {
    if (text == createText_) return;
    createText_ = text;
    Q_EMIT dataChanged(index(0), index(0));
  }

  // `entries` in the page's order (by lower-cased title).
  void setEntries(const QList<PlaylistItemProperties>& entries) {
    // This must be the same key filterPlaylists() sorts by, since the merge below decides by it
    // which old rows can no longer turn up in the new list.
    auto key = [](const PlaylistItemProperties& e) { return e.title.toLower(); };
    // Both lists are walked side by side. With rows a, c and new entries b, c: a sorts before b
    // and is removed, b is inserted before c, and c matches and stays untouched.
    int i = 0;  // position in the rows as they are now (0-based among the entries)
    int j = 0;
    while (j < entries.size()) {
      if (i < entries_.size() && entries_[i].title == entries[j].title) {
        // A playlist that kept its title but got another cover or subtitle is replaced in its row,
        // so the view sees a changed row and not a removal. The + 1 skips the create row.
        if (!(entries_[i] == entries[j])) {
          entries_[i] = entries[j];
          Q_EMIT dataChanged(index(i + 1), index(i + 1));
        }
        ++i;
        ++j;
      } else if (i < entries_.size() && key(entries_[i]) < key(entries[j])) {
        // The begin call has to come before the list changes, so that the proxy and the view can
        // adjust their own indexes. j stays where it is: the same new entry is compared next with
        // the row that moved up.
        beginRemoveRows({}, i + 1, i + 1);
        entries_.removeAt(i);
        endRemoveRows();
      } else {
        beginInsertRows({}, i + 1, i + 1);
        entries_.insert(i, entries[j]);
        endInsertRows();
        ++i;
        ++j;
      }
    }
    // Rows left over have no counterpart in the new list and go in one step. An empty new list
    // comes straight here and leaves just the create row.
    if (i < entries_.size()) {
      beginRemoveRows({}, i + 1, int(entries_.size()));
      entries_.erase(entries_.begin() + i, entries_.end());
      endRemoveRows();
    }
  }

  void setMarks(const QSet<QString>& containing, const QSet<QString>& pending) {
    // The old marks are noted before the sets are replaced, because markOf() reads those sets.
    // Comparing afterwards limits the signals to rows that look different now.
    QList<Mark> before;
    for (const auto& e : entries_) before << markOf(e.title);
    containing_ = containing;
    pending_ = pending;
    const qint64 now = motionClockMs();
    for (int i = 0; i < entries_.size(); ++i) {
      if (before[i] == markOf(entries_[i].title)) continue;
      if (Motion::animationsEnabled()) {
        // A mark that changes again before the last change is half done (a change that
        // completes at once) keeps going from the mark that was shown.
        const QString& title = entries_[i].title;
        // Example: a plus turns into a spinner and 40 ms later into a tick. As 40 is below 100,
        // the running switch is kept and the plus goes on shrinking while the tick grows. After
        // 150 ms a new switch from the spinner would start.
        const auto running = switches_.constFind(title);
        if (running == switches_.cend() || now - running->startMs >= markSwitchMs / 2) {
          switches_.insert(title, {before[i], now});
          switchingUntil_ = now + markSwitchMs;
        }
      }
      // The list starts its frame timer on this signal if something is pending or switching, so
      // the sets and the switch times have to be stored before it is sent.
      Q_EMIT dataChanged(index(i + 1), index(i + 1), {MarkRole});
    }
  }

 private:
  Mark markOf(const QString& name) const {
    // Pending is tested first because a toggle changes the containing set before its request is
    // done. The other way round the tick would show at once and the spinner never would.
    if (pending_.contains(name)) return Mark::spinner;
    return containing_.contains(name) ? Mark::tick : Mark::plus;
  }
  MarkSwitch switchOf(const QString& name) const {
    // A switch started 50 ms ago gives 0.25. Finished switches stay in the table, and the clamp
    // holds them at 1, which draws the same as no switch.
    const auto found = switches_.constFind(name);
    if (found == switches_.cend()) return {};
    return {found->from,
            std::clamp(qreal(motionClockMs() - found->startMs) / markSwitchMs, 0.0, 1.0)};
  }

  struct Started {
    Mark from;
    qint64 startMs;
  };
  QHash<QString, Started> switches_;
  // The end of the latest switch, on the same clock as the start times. One value is enough for
  // all rows, since a switch that starts later also ends later.
  qint64 switchingUntil_ = 0;

  QList<PlaylistItemProperties> entries_;
  QSet<QString> containing_;
  QSet<QString> pending_;
  QString createText_;
};

// The page's search: the create row always, the playlists whose lower-cased title holds the
// lower-cased query. Rows keep the model's order.
class PlaylistFilterProxy : public QSortFilterProxyModel {
 public:
  // Rows the model inserts or changes later are filtered as they come.
  PlaylistFilterProxy() { setDynamicSortFilter(true); }
  // Returns whether the filter changed. Going from "Rock" to "rock" does not count, as the
  // comparison ignores case.
  bool setQuery(const QString& query) {
    const QString lower = query.toLower();
    if (lower == query_) return false;
    query_ = lower;
    invalidateFilter();
    return true;
  }
  // The playlist rows shown (the create row not counted).
  int shownPlaylists() const { return std::max(0, rowCount() - 1); }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // Row 0 passes whatever the query is, so proxy row 0 is the create row too and playlists start
    // at row 1 in both models.
    if (row == 0 || query_.isEmpty()) return true;
    const QModelIndex index = sourceModel()->index(row, 0, parent);
    return index.data(Qt::DisplayRole).toString().toLower().contains(query_);
  }

 private:
  QString query_;
};

// A 50 pixel cover with 6 above and 6 below. restoreAnchor() multiplies this by a row number, so
// the rows must all keep this one height.
constexpr int kRowHeight = 62;

// Paints the create row and the playlist rows with their marks.
class PlaylistToggleDelegate : public QStyledItemDelegate {
 public:
  // The 50 matches the side of the cover box in paintRow().
  PlaylistToggleDelegate() : covers_(50) {}
  TrackArtworkCache& covers() { return covers_; }
  RowEntrance& entrance() { return entrance_; }
  void setSpinAngle(int angle) { angle_ = angle; }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {400, kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    entrance_.paint(*p, index.data(Qt::DisplayRole).toString(), index.row(),
                    [&] { paintRow(p, option, index); });
  }

 private:
  void paintRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRect row = option.rect;
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool focused = showsFocusRing(option);
    if (hovered || focused) p->fillRect(row, withAlpha(AppColors::onBackground, 0.04));
    if (focused) {
      p->setPen(QPen(withAlpha(AppColors::accent, 0.8), 1.5));
      p->setBrush(Qt::NoBrush);
      p->drawRoundedRect(QRectF(row).adjusted(2.5, 2.5, -2.5, -2.5), 10, 10);
    }
    // QRect::right() is the last pixel inside, so + 13 leaves a gap of 12. In a row 640 wide the
    // text starts at 78 and is 502 wide, ending at 580; the mark covers 592 to 624, with 16 free
    // after it. The max() keeps a very narrow row from giving a negative width.
    const QRect box(row.left() + 16, row.top() + 6, 50, 50);
    const QRect text(box.right() + 13, row.top(), std::max(0, row.width() - 16 - 62 - 32 - 28),
                     row.height());
    // The create row has no cover, subtitle or mark, so it ends here, and it has to undo the
    // save() above itself.
    if (index.data(PlaylistToggleModel::CreateRole).toBool()) {
      p->setPen(QPen(AppColors::accent, 1.2));
      p->setBrush(withAlpha(AppColors::accent, 0.12));
      p->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::medium, AppRadii::medium);
      paintGlyph(*p, Glyph::plus, QRectF(box).adjusted(13, 13, -13, -13), AppColors::accent);
      const QFont font = pixelFont(AppTextSizes::body, QFont::Bold);
      p->setFont(font);
      p->setPen(AppColors::accent);
      p->drawText(QRect(text.left(), row.top(), row.right() - 16 - text.left(), row.height()),
                  Qt::AlignVCenter | Qt::AlignLeft,
                  QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight,
                                                row.right() - 16 - text.left()));
      p->restore();
      return;
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(box), AppRadii::medium, AppRadii::medium);
    // The inner save and restore confine the clip to the cover; without them the title and the
    // mark would be clipped away. The fill is what shows where no cover is painted.
    p->save();
    p->setClipPath(clip);
    p->fillRect(box, AppColors::surfaceContainerHighest);
    covers_.paint(*p, index.data(PlaylistToggleModel::CoverRole).toString(), QRectF(box));
    p->restore();
    const QFont title = pixelFont(AppTextSizes::body, QFont::Bold);
    const QFont subtitle = pixelFont(AppTextSizes::small);
    p->setFont(title);
    p->setPen(AppColors::lightText);
    p->drawText(QRect(text.left(), row.top() + 10, text.width(), 22),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(title).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    p->setFont(subtitle);
    p->setPen(AppColors::mutedText);
    p->drawText(QRect(text.left(), row.top() + 32, text.width(), 20),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(subtitle).elidedText(
                    index.data(PlaylistToggleModel::SubtitleRole).toString(), Qt::ElideRight,
                    text.width()));
    // The + 1 makes up for QRect::right() lying one pixel inside the edge, so that exactly 16
    // pixels stay free on the right.
    const QRectF mark(row.right() - 16 - 32 + 1, row.top() + (row.height() - 32) / 2.0, 32, 32);
    const auto shown = PlaylistToggleModel::Mark(index.data(PlaylistToggleModel::MarkRole).toInt());
    const auto change =
        index.data(PlaylistToggleModel::MarkSwitchRole).value<PlaylistToggleModel::MarkSwitch>();
    // Both marks share one box: at progress 0.25 the old one is drawn at 0.75 of its size and the
    // new one at 0.25.
    if (change.progress < 1) paintMark(*p, change.from, mark, 1 - change.progress);
    paintMark(*p, shown, mark, change.progress);
    p->restore();
  }

  // One mark, scaled about its centre.
  void paintMark(QPainter& p, PlaylistToggleModel::Mark kind, const QRectF& mark,
                 qreal scale) const {
    // At scale 0 there is nothing to see, and the painter would be left with a transform that
    // cannot be inverted.
    if (scale <= 0) return;
    p.save();
    // The painter applies these to a point in reverse order: the centre goes to the origin, the
    // mark is scaled there and then moved back.
    p.translate(mark.center());
    p.scale(scale, scale);
    p.translate(-mark.center());
    switch (kind) {
      case PlaylistToggleModel::Mark::spinner:
        p.setPen(QPen(AppColors::secondAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, counter-clockwise. The minus sign makes the
        // three-quarter arc turn clockwise as angle_ grows.
        p.drawArc(mark.adjusted(8, 8, -8, -8), -angle_ * 16, 270 * 16);
        break;
      case PlaylistToggleModel::Mark::tick:
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(AppColors::secondAccent, 0.16));
        p.drawRoundedRect(mark.adjusted(2, 2, -2, -2), AppRadii::medium, AppRadii::medium);
        paintGlyph(p, Glyph::check, mark.adjusted(6, 6, -6, -6), AppColors::secondAccent);
        break;
      case PlaylistToggleModel::Mark::plus:
        paintGlyph(p, Glyph::plus, mark.adjusted(6, 6, -6, -6), AppColors::mutedText);
        break;
    }
    p.restore();
  }

  // Mutable because paint() is const in Qt's interface, while drawing goes through these two
  // objects and covers() and entrance() hand them out for change.
  mutable TrackArtworkCache covers_;
  mutable RowEntrance entrance_;
  int angle_ = 0;
};

// The list of the page: a click, Enter or Space acts on a row; a pending row's spinner turns.
class PlaylistToggleList : public QListView {
 public:
  // The view shows the proxy, so onActivate gets proxy rows. The model itself is needed as well,
  // to ask whether anything is pending or switching; it must outlive the list.
  PlaylistToggleList(PlaylistToggleModel& model, PlaylistFilterProxy& proxy,
                     std::function<void(int)> onActivate, QWidget* parent)
      : QListView(parent), model_(model), onActivate_(std::move(onActivate)) {
    setModel(&proxy);
    // A view does not take ownership of its delegate, so a member can be passed by address.
    setItemDelegate(&delegate_);
    setUpRowList(*this);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    // Free room under the last row.
    setViewportMargins(0, 0, 0, 100);
    verticalScrollBar()->setSingleStep(kRowHeight / 2);
    // Repaints the rows once a cover has arrived. update() has several overloads, so the one
    // without arguments is named.
    connect(&delegate_.covers(), &TrackArtworkCache::loaded, viewport(),
            qOverload<>(&QWidget::update));
    connect(&delegate_.entrance(), &RowEntrance::frameDue, viewport(),
            qOverload<>(&QWidget::update));
    // Answers whether the list is scrolled more than one pixel away from its top.
    delegate_.entrance().setScrolledCheck([this] {
      return verticalScrollBar()->value() > verticalScrollBar()->minimum() + 1;
    });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
      if (index.isValid() && onActivate_) onActivate_(index.row());
    });
    // The spinner of a pending row is a busy sign and turns with motion off too; a switching
    // mark needs frames as well.
    frames_.setInterval(16);
    // One turn is 45 steps of 8 degrees, about 720 ms at this interval. The repaint is asked for
    // before the timer may stop, so the last frame shows the marks at full size.
    connect(&frames_, &QTimer::timeout, this, [this] {
      if (model_.hasPending()) {
        angle_ = (angle_ + 8) % 360;
        delegate_.setSpinAngle(angle_);
      }
      viewport()->update();
      if (!model_.hasPending() && !model_.isSwitching()) frames_.stop();
    });
    // The timer runs only while it has work: it stops itself above and is woken here, since marks
    // that change are announced through dataChanged.
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this] {
      if ((model_.hasPending() || model_.isSwitching()) && !frames_.isActive()) frames_.start();
    });
  }

  // Runs a change of the rows; rows coming or going above the ones in view do not push those
  // away. The row at the top is taken before the view hears of the change.
  void keepTopRow(const std::function<void()>& change) {
    // The order matters: once change() has run, the row at the top may be a different one.
    anchor_ = topAnchor();
    change();
    restoreAnchor();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QModelIndex current = currentIndex();
    // A held key acts once, as its repeats would toggle the playlist back and forth. Repeats are
    // still accepted, so they do not reach QListView's own key handling.
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                              event->key() == Qt::Key_Space)) {
      if (!event->isAutoRepeat() && onActivate_) onActivate_(current.row());
      event->accept();
      return;
    }
    QListView::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QListView::focusInEvent(event);
    // Enter and Space act on the current row, so a list that gets the focus without one starts at
    // the create row.
    if (!currentIndex().isValid() && model()->rowCount() > 0) setCurrentIndex(model()->index(0, 0));
  }

 private:
  // The row at the viewport's top, by its title (the create row by an empty one), and how far
  // it is scrolled under the top edge.
  struct Anchor {
    // No value means that no row was found at the top, and then the scroll position is left alone.
    // This differs from an empty title.
    std::optional<QString> title;
    int offset = 0;
  };
  Anchor topAnchor() const {
    // One pixel inside the corner, so that the point falls on a row and not on its edge.
    const QModelIndex top = indexAt(QPoint(1, 1));
    if (!top.isValid()) return {};
    const QString title =
        top.data(PlaylistToggleModel::CreateRole).toBool() ? QString() : top.data().toString();
    return {title, -visualRect(top).top()};
  }
  void restoreAnchor() {
    // The anchor is emptied as it is read, so it serves one change. The lambda keeps its own copy
    // for the second run.
    const Anchor anchor = std::exchange(anchor_, {});
    if (!anchor.title) return;
    auto place = [this, anchor] {
      // The row is looked up again by title, as its number may have changed. If it was removed or
      // filtered out, the loop ends and the view stays where it is.
      for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        const bool create = index.data(PlaylistToggleModel::CreateRole).toBool();
        if (create ? !anchor.title->isEmpty() : index.data().toString() != *anchor.title) continue;
        // The layout has to run first: the scroll bar cuts a value to its range, and the range
        // must already count the new rows. Row 3 with an offset of 20 gives 3 * 62 + 20 = 206.
        doItemsLayout();
        verticalScrollBar()->setValue(row * kRowHeight + anchor.offset);
        return;
      }
    };
    place();
    // The view finishes a removal in a layout of its own after this: the place is set again
    // once that has run.
    QTimer::singleShot(0, this, place);
  }

  // Held by reference and not owned; the page's destructor removes the lists before the models for
  // this reason.
  PlaylistToggleModel& model_;
  Anchor anchor_;
  std::function<void(int)> onActivate_;
  PlaylistToggleDelegate delegate_;
  QTimer frames_;
  int angle_ = 0;
};

// Circles are 40 wide, each 20 to the right of the one before, with 32 kept free at the sides. For
// a width of 300 and 20 playlists, (300 - 72) / 20 + 1 = 12.4 gives 12 slots: 11 covers and one
// circle for the other 9. The row is 11 * 20 + 40 = 260 wide and starts at 20.
AvatarStackLayout AvatarStackLayout::compute(qreal width, int count) {
  AvatarStackLayout layout;
  // Has to come before the clamp, whose lower bound of 1 must not exceed count.
  if (count <= 0) return layout;
  const int fit = std::clamp(int(std::floor((width - 32 - 40) / 20 + 1)), 1, count);
  layout.fit = fit;
  // The last slot goes to the overflow circle, so one cover fewer is shown. In a width of 40 with
  // 5 playlists there is one slot: no cover, and the circle stands for all 5.
  if (fit < count) {
    layout.shownEntries = fit - 1;
    layout.hidden = count - (fit - 1);
  } else {
    layout.shownEntries = count;
  }
  const int slots = layout.hidden > 0 ? fit : count;
  const qreal rowWidth = (slots - 1) * 20 + 40;
  layout.start = (width - rowWidth) / 2;
  return layout;
}

namespace {

// The circle at the end of a crowded row: how many playlists it stands for.
class OverflowCircle : public QWidget {
 public:
  explicit OverflowCircle(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
  void setCount(int hidden) {
    text_ = QStringLiteral(" %1+").arg(hidden);
    update();
  }
  void setOpacity(qreal opacity) {
    // showFrame() sets the opacity of every circle on each frame, so this spares a repaint for one
    // that has finished its entrance.
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (opacity_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::secondAccent, 0.15));
    p.drawEllipse(QRectF(rect()));
    p.setFont(pixelFont(AppTextSizes::caption, QFont::Bold));
    p.setPen(AppColors::secondAccent);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  qreal opacity_ = 1.0;
};

constexpr int kAvatarSide = 40;
// A resting circle covers 26 to 66 of the open section's 92 pixels, with 26 free on both sides. At
// the start of its entrance it sits 20 lower, ending at 86, so it is not cut off.
constexpr int kAvatarTop = 16 + 10;
constexpr int kAvatarEntranceMs = 400;
// The circle built for slot 3 starts after 180 ms and is in place after 580 ms.
constexpr int kAvatarStaggerMs = 60;

}  // namespace

// The overlapping circles of the playlists that already hold the track. The section fades and
// grows in as its first playlist comes and out as its last goes; each circle, once built, waits
// its slot's turn, then fades in and rises from half its height below. Circles that stay keep
// their place in the entrance when the row is laid out anew.
class AvatarStack : public QWidget {
 public:
  explicit AvatarStack(QWidget* parent) : QWidget(parent) {
    // The section takes no room until its first playlist arrives.
    setFixedHeight(0);
    height_.setDuration(350);
    height_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&height_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedHeight(v.toInt()); });
    opacity_.setDuration(300);
    opacity_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&opacity_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      section_ = v.toReal();
      showFrame();
    });
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] { showFrame(); });
  }

  const QList<PlaylistItemProperties>& entries() const { return entries_; }

  void setEntries(QList<PlaylistItemProperties> entries) {
    // Library changes that do not touch these playlists end here, without a new layout.
    if (entries == entries_) return;
    const bool wasShown = !entries_.isEmpty();
    entries_ = std::move(entries);
    const bool shown = !entries_.isEmpty();
    // Height and opacity run only when the list goes from empty to filled or back. Both start from
    // their present values, so a change of direction half-way does not jump.
    if (shown != wasShown) {
      auto run = [](QVariantAnimation& animation, QVariant from, QVariant to) {
        animation.stop();
        animation.setStartValue(from);
        animation.setEndValue(to);
        startAnimation(animation);
      };
      run(height_, height(), shown ? 60 + 32 : 0);
      run(opacity_, section_, shown ? 1.0 : 0.0);
    }
    rebuild();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The height animation resizes the widget on every step. Only another width changes the
    // layout, so those steps must not rebuild the row.
    if (width() != builtFor_) rebuild();
  }

 private:
  struct Circle {
    QWidget* widget = nullptr;
    // The two kinds of circle share no base class with setOpacity(), so the call is bound while
    // the real type is known.
    std::function<void(qreal)> setOpacity;
    // When its entrance starts: its slot's turn after it was built, kept when the row is
    // laid out anew and the circle moves to another slot.
    qint64 startMs = 0;
  };

  // Lays the row out for the present width and entries. Circles whose title is still shown are
  // taken out of the old table and reused with their start time; new ones are built; what remains
  // in the old table is deleted.
  void rebuild() {
    builtFor_ = width();
    const auto layout = AvatarStackLayout::compute(width(), int(entries_.size()));
    // Keyed by the playlist's title; the overflow circle by the empty one, which no playlist
    // is named.
    QHash<QString, Circle> kept = std::exchange(circles_, {});
    const qint64 now = motionClockMs();
    // Finds or builds the circle for a key and moves it to its slot. The cast at the end relies on
    // each key keeping to one type: the empty key is always an OverflowCircle, a title always a
    // RoundedImage.
    auto take = [&](const QString& key, int slot, qreal left, auto make) {
      Circle circle = kept.take(key);
      if (!circle.widget) {
        auto* made = make();
        circle.widget = made;
        circle.setOpacity = [made](qreal opacity) { made->setOpacity(opacity); };
        // With motion off a circle is in its place at once.
        circle.startMs = Motion::animationsEnabled() ? now + slot * kAvatarStaggerMs
                                                     : now - kAvatarEntranceMs;
      }
      // This settles x. The height is the resting one for now, and showFrame() at the end of
      // rebuild() corrects it for circles still rising.
      circle.widget->move(int(left), kAvatarTop);
      circles_.insert(key, circle);
      return static_cast<decltype(make())>(circle.widget);
    };
    QList<QWidget*> paintOrder;
    if (layout.hidden > 0) {
      auto* overflow = take(QString(), layout.fit - 1, layout.overflowLeft(),
                            [this] { return new OverflowCircle(this); });
      overflow->setCount(layout.hidden);
      QStringList hiddenTitles;
      // The titles without a circle of their own can still be read in the tooltip.
      for (int i = layout.shownEntries; i < entries_.size(); ++i) hiddenTitles << entries_[i].title;
      overflow->setToolTip(hiddenTitles.join(QStringLiteral(", ")));
      overflow->setObjectName(QStringLiteral("overflow"));
      paintOrder << overflow;
    }
    // Counting down puts the first entry last in paintOrder, and the loop below raises the widgets
    // in that order.
    for (int k = layout.shownEntries - 1; k >= 0; --k) {
      const auto& entry = entries_[k];
      auto* circle = take(entry.title, k, layout.entryLeft(k), [&] {
        auto* made = new RoundedImage(entry.coverUrl.value_or(QString()),
                                      QSize(kAvatarSide, kAvatarSide), kAvatarSide / 2, this);
        made->setBorder(AppColors::background, 2);
        return made;
      });
      // Needed for a reused circle, whose playlist may have a new cover since it was built.
      circle->setUrl(entry.coverUrl.value_or(QString()));
      circle->setToolTip(entry.title);
      circle->setObjectName(entry.title);
      paintOrder << circle;
    }
    // Must run after all the take() calls: by now the table holds just the circles that nothing in
    // the new row asked for.
    for (const Circle& gone : std::as_const(kept)) delete gone.widget;
    // Later widgets lie on top: the first entry ends up uppermost.
    for (auto* w : paintOrder) {
      w->raise();
      w->show();
    }
    showFrame();
  }

  // Places every circle at this moment of its entrance, at the section's opacity.
  void showFrame() {
    const qint64 now = motionClockMs();
    static const QEasingCurve fade(QEasingCurve::OutQuad);
    static const QEasingCurve rise(QEasingCurve::OutCubic);
    bool entering = false;
    for (const Circle& circle : std::as_const(circles_)) {
      // Before its turn a circle has a negative time, clamped to 0: invisible and 20 pixels low.
      // After 100 ms t is 0.25, which gives an opacity of 0.4375 times section_ and a position 8
      // pixels below rest.
      const qreal t = std::clamp(qreal(now - circle.startMs) / kAvatarEntranceMs, 0.0, 1.0);
      entering = entering || t < 1;
      const qreal opacity = fade.valueForProgress(t) * section_;
      const int below = int(std::lround((1 - rise.valueForProgress(t)) * kAvatarSide / 2));
      circle.widget->move(circle.widget->x(), kAvatarTop + below);
      circle.setOpacity(opacity);
    }
    // The timer runs while a circle is still entering. The section's own fade calls showFrame()
    // from its animation, so it does not need this timer.
    if (entering && !frames_.isActive()) frames_.start();
    if (!entering) frames_.stop();
  }

  QList<PlaylistItemProperties> entries_;
  QHash<QString, Circle> circles_;
  QVariantAnimation height_;
  QVariantAnimation opacity_;
  qreal section_ = 0;
  QTimer frames_;
  // Matches no real width, so the first resize lays the row out if setEntries() has not done so
  // before.
  int builtFor_ = -1;
};

// The top bar and the centred column are built once; rebuildBody() refills the column. A new track
// replaces the body, whereas a new library state goes to the existing widgets, so the search field
// and the scroll position survive it.
AddToPlaylistScreen::AddToPlaylistScreen(AddToPlaylistCubit& track, LibraryItemsCubit& library,
                                         QWidget* parent)
    : QWidget(parent),
      trackCubit_(&track),
      library_(&library),
      model_(std::make_unique<PlaylistToggleModel>()),
      proxy_(std::make_unique<PlaylistFilterProxy>()) {
  proxy_->setSourceModel(model_.get());
  setAutoFillBackground(false);
  const auto& texts = textsOf(this);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* topBar = new QWidget(this);
  topBar->setFixedHeight(56);
  auto* bar = new QHBoxLayout(topBar);
  bar->setContentsMargins(AppSpacing::s, 0, AppSpacing::s, 0);
  // onBack_ is read at the click, so it may be set after the page is built.
  bar->addWidget(new IconButton(Glyph::back, QString(), [this] {
    if (onBack_) onBack_();
  }, topBar));
  auto* title = new QLabel(texts.menuAddToPlaylist(), topBar);
  title->setAlignment(Qt::AlignCenter);
  title->setFont(pixelFont(AppTextSizes::heading, QFont::Bold));
  setTextColor(title, AppColors::lightText);
  bar->addWidget(title, 1);
  bar->addWidget(new IconButton(Glyph::plus, texts.playlistCreateNew(),
                                [this] { openCreateDialog(); }, topBar));
  page->addWidget(topBar);

  auto* centre = new QWidget(this);
  page->addWidget(centre, 1);
  QVBoxLayout* columnLayout = centredColumn(centre, kMaxWidth);
  column_ = columnLayout->parentWidget();

  connect(&track, &StateHolderBase::stateChanged, this, [this] { rebuildBody(); });
  connect(&library, &StateHolderBase::stateChanged, this, [this] {
    rebuildList();
    refreshAvatars();
  });
  rebuildBody();
}

AddToPlaylistScreen::~AddToPlaylistScreen() {
  // The lists read the models while they go, and the models go before the children would.
  qDeleteAll(findChildren<QListView*>());
}

void AddToPlaylistScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // When the page is shown again, the marks of its last visit are dropped and read anew. A
  // spontaneous event comes from the window system, for example after minimising, and leaves them
  // as they are.
  if (shownBefore_ && !event->spontaneous()) {
    containing_.clear();
    pending_.clear();
  }
  shownBefore_ = true;
  // After the first frame, as the page's own first work.
  QTimer::singleShot(0, this, [this] { plugins::startDetached(loadSongPlaylists()); });
}

// Keeps user playlists without a reserved name whose title holds the query, sorted by lower-cased
// title. PlaylistToggleModel::setEntries() depends on that order. The sort is stable, so titles
// that differ only in case keep the library's order.
QList<PlaylistItemProperties> AddToPlaylistScreen::filterPlaylists(
    const QList<PlaylistItemProperties>& all, const QString& query) {
  QList<PlaylistItemProperties> out;
  const QString needle = query.toLower();
  for (const auto& entry : all) {
    if (entry.type != PlaylistType::userPlaylist || db::PlaylistDAO::isReservedName(entry.title)) continue;
    if (!needle.isEmpty() && !entry.title.toLower().contains(needle)) continue;
    out.append(entry);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.title.toLower() < b.title.toLower();
  });
  return out;
}

void AddToPlaylistScreen::rebuildBody() {
  auto* columnLayout = static_cast<QVBoxLayout*>(column_->layout());
  // A layout item taken out belongs to the caller and is deleted here; its widget lives on until
  // control is back in the event loop.
  while (auto* item = columnLayout->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Other methods test these pointers to learn what the body holds: rebuildList() returns without
  // list_, refreshAvatars() skips without avatars_. A stale pointer would send them to a widget
  // about to go.
  songCard_ = nullptr;
  searchBar_ = signBoard_ = spinner_ = noTrack_ = nullptr;
  search_ = nullptr;
  list_ = nullptr;
  avatars_ = nullptr;

  const auto& texts = textsOf(this);
  const auto& track = trackCubit_->state().track;
  // Without a track the body is just this board. list_ stays null, so later library changes have
  // no effect until a track arrives and the body is rebuilt.
  if (isTrackNull(track)) {
    noTrack_ = new SignBoardWidget(texts.addToPlaylistNoSongSelected(), Glyph::musicNote, column_);
    columnLayout->addWidget(noTrack_, 1);
    return;
  }

  songCard_ = new QWidget(column_);
  auto* card = new QHBoxLayout(songCard_);
  card->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, AppSpacing::m);
  card->setSpacing(AppSpacing::m);
  // The small thumbnail is enough for a 48 pixel image; the full one is used where there is none.
  const QString art = track.thumbnail().urlLow().value_or(track.thumbnail().url());
  card->addWidget(new RoundedImage(art, QSize(48, 48), 8, songCard_));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(AppSpacing::xxs);
  lines->addWidget(new ElidedLabel(track.title(), pixelFont(AppTextSizes::body, QFont::Bold),
                                   AppColors::lightText, songCard_));
  lines->addWidget(new ElidedLabel(addToPlaylistScreenArtistNames(track),
                                   pixelFont(AppTextSizes::small), AppColors::mutedText,
                                   songCard_));
  card->addLayout(lines, 1);
  columnLayout->addWidget(songCard_);

  avatars_ = new AvatarStack(column_);
  columnLayout->addWidget(avatars_);

  searchBar_ = new QWidget(column_);
  auto* searchRow = new QHBoxLayout(searchBar_);
  searchRow->setContentsMargins(AppSpacing::l, AppSpacing::s, AppSpacing::l, AppSpacing::s);
  auto* field = new QWidget(searchBar_);
  field->setObjectName(QStringLiteral("searchField"));
  field->setStyleSheet(QStringLiteral("#searchField { background: %1; border-radius: 12px; }")
                           .arg(cssColor(AppColors::onBackground, 0.05)));
  auto* fieldRow = new QHBoxLayout(field);
  fieldRow->setContentsMargins(AppSpacing::s, AppSpacing::xxs, AppSpacing::xs, AppSpacing::xxs);
  fieldRow->addWidget(
      new IconButton(Glyph::search, QString(), {}, field, 32, AppColors::mutedText));
  search_ = new QLineEdit(field);
  search_->setFrame(false);
  search_->setPlaceholderText(texts.searchHintPlaylists());
  search_->setFont(pixelFont(AppTextSizes::body));
  search_->setStyleSheet(
      QStringLiteral("background: transparent; color: %1;").arg(cssColor(AppColors::lightText)));
  // query_ outlives the body, so a new track keeps the search. The text goes in before textChanged
  // is connected and therefore does not start a search.
  search_->setText(query_);
  fieldRow->addWidget(search_, 1);
  new FieldClearButton(search_, FieldClearButton::Shows::whileNotBlank);
  searchRow->addWidget(field);
  columnLayout->addWidget(searchBar_);
  connect(search_, &QLineEdit::textChanged, this, &AddToPlaylistScreen::onSearchChanged);

  list_ = new PlaylistToggleList(*model_, *proxy_, [this](int row) { activateRow(row); }, column_);
  columnLayout->addWidget(list_, 1);
  // The list and the spinner share the same place in the column; rebuildList() decides which of
  // them is visible.
  spinner_ = new ProgressSpinner(AppColors::secondAccent, 28, 2.5, column_);
  columnLayout->addWidget(spinner_, 1, Qt::AlignCenter);
  rebuildList();
  refreshAvatars();
}

void AddToPlaylistScreen::onSearchChanged() {
  // Blanks at the ends do not count: typing a space after a word leaves the list as it is.
  const QString next = search_->text().trimmed();
  if (next == query_) return;
  query_ = next;
  rebuildList();
}

// Brings the list, the spinner and the sign board in line with the library's state and the query.
// It runs after a library change, a new query and a rebuild of the body, and it may run at any
// time, since without a list it does nothing.
void AddToPlaylistScreen::rebuildList() {
  if (!list_) return;
  const auto& texts = textsOf(this);
  const auto& library = library_->state();
  // A reload after a change of the library keeps the rows shown until its list arrives; only
  // the first load shows the spinner.
  if (library.isLoading() && model_->rowCount() > 1) return;
  // True here only as long as the model has no playlist rows, because of the return above.
  const bool loading = library.isLoading();
  spinner_->setVisible(loading);
  model_->setCreateText(texts.playlistCreateNew());
  // The merge and the filter both move rows, so they run as one change: the top row is noted once
  // before and found again once after.
  list_->keepTopRow([&] {
    // The model takes all the playlists, hence the empty query. Searching is left to the proxy, so
    // typing does not touch the model's rows.
    if (!loading) model_->setEntries(filterPlaylists(library.playlists, QString()));
    proxy_->setQuery(query_);
  });
  // The create row is not counted, so without a playlist to show the whole list is hidden, create
  // row included. The plus button in the top bar still opens the dialog.
  const bool empty = !loading && proxy_->shownPlaylists() == 0;
  list_->setVisible(!loading && !empty);
  // The sign board says why the list is empty; it is made anew when its reason changes.
  const bool searching = !query_.isEmpty();
  const QString message = searching ? texts.playlistNoMatchSearch() : texts.playlistCreateFirstOne();
  // A board whose message still fits stays, so typing on in a search without matches does not
  // build it again.
  if (signBoard_ && (!empty || static_cast<SignBoardWidget*>(signBoard_)->message() != message)) {
    // Hidden at once because deleteLater() waits for the event loop, and until then two boards
    // could share the column.
    signBoard_->hide();
    signBoard_->deleteLater();
    signBoard_ = nullptr;
  }
  if (empty && !signBoard_) {
    signBoard_ = new SignBoardWidget(message, searching ? Glyph::search : Glyph::playlist, column_);
    static_cast<QVBoxLayout*>(column_->layout())->addWidget(signBoard_, 1);
  }
  // Costs no repaint when the sets are unchanged, as setMarks() signals only the rows whose mark
  // differs.
  refreshMarks();
}

void AddToPlaylistScreen::activateRow(int shownRow) {
  // The list counts the rows it shows: under a search its row 1 may be row 9 of the model, and
  // entry() takes the latter.
  const QModelIndex source = proxy_->mapToSource(proxy_->index(shownRow, 0));
  if (!source.isValid()) return;
  if (source.row() == 0) {
    openCreateDialog();
    return;
  }
  // A copy, because the change runs on after this call and the model's entries may be merged anew
  // meanwhile.
  const auto entry = model_->entry(source.row());
  // A row whose change is in flight takes no second tap.
  if (pending_.contains(entry.title)) return;
  plugins::startDetached(toggleSongInPlaylist(entry));
}

// The playlists as the user sees them, filtered and in order, without the create row. Nothing is
// returned while the spinner or a sign board takes the list's place.
QList<PlaylistItemProperties> AddToPlaylistScreen::rowEntries() const {
  QList<PlaylistItemProperties> out;
  if (!list_ || list_->isHidden()) return out;
  for (int row = 1; row < proxy_->rowCount(); ++row) {
    out << model_->entry(proxy_->mapToSource(proxy_->index(row, 0)).row());
  }
  return out;
}

QListView* AddToPlaylistScreen::playlistList() const { return list_; }

// isHidden() looks at the list's own flag, so the answer does not depend on whether the page
// itself is on screen.
bool AddToPlaylistScreen::hasCreateRow() const { return list_ && !list_->isHidden(); }

QRect AddToPlaylistScreen::createRowRect() const {
  return hasCreateRow() ? list_->visualRect(proxy_->index(0, 0)) : QRect();
}

// The rectangle is in the coordinates of the list's viewport, so a row scrolled out lies outside
// it. A title that is filtered out or unknown gives an empty one.
QRect AddToPlaylistScreen::rowRect(const QString& title) const {
  if (!hasCreateRow()) return {};
  for (int row = 1; row < proxy_->rowCount(); ++row) {
    if (proxy_->index(row, 0).data().toString() == title) {
      return list_->visualRect(proxy_->index(row, 0));
    }
  }
  return {};
}

// The model keeps its own copies of both sets, so a change to either shows only after this call.
void AddToPlaylistScreen::refreshMarks() { model_->setMarks(containing_, pending_); }

// The playlists that hold the track, whatever the search says. The type is not checked here,
// unlike in filterPlaylists(), so other kinds of list get a circle too, except those with a
// reserved name.
QList<PlaylistItemProperties> AddToPlaylistScreen::avatarEntries() const {
  QList<PlaylistItemProperties> out;
  for (const auto& entry : library_->state().playlists) {
    if (containing_.contains(entry.title) && !db::PlaylistDAO::isReservedName(entry.title)) out << entry;
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.title.toLower() < b.title.toLower();
  });
  return out;
}

void AddToPlaylistScreen::refreshAvatars() {
  if (avatars_) avatars_->setEntries(avatarEntries());
}

QString AddToPlaylistScreen::signBoardMessage() const {
  if (noTrack_) return static_cast<SignBoardWidget*>(noTrack_)->message();
  if (signBoard_) return static_cast<SignBoardWidget*>(signBoard_)->message();
  return {};
}

void AddToPlaylistScreen::openCreateDialog() {
  if (library_) createPlaylistDialog(this, *library_);
}

// Shows the result first and asks the library afterwards. Tapping "Rock" puts it in both sets, so
// its row spins and its circle appears. On success it leaves pending_ and the row turns to a tick;
// on failure it leaves containing_ too, so the plus returns and the circle goes. The entry is
// taken by value because the coroutine outlives its caller's variables.
QCoro::Task<> AddToPlaylistScreen::toggleSongInPlaylist(PlaylistItemProperties entry) {
  const QString name = entry.title;
  if (pending_.contains(name) || !library_ || !trackCubit_) co_return;
  // The page may be destroyed during the wait. After it, members are reached through this pointer
  // once it has been tested.
  QPointer<AddToPlaylistScreen> self(this);
  // A copy, so the request stays with the tapped track if the page moves on to another one.
  const bridge::Track track = trackCubit_->state().track;
  // Read before the set is flipped: it picks the request and, after a failure, the way back.
  const bool wasIn = containing_.contains(name);
  pending_.insert(name);
  if (wasIn) {
    containing_.remove(name);
  } else {
    containing_.insert(name);
  }
  refreshMarks();
  refreshAvatars();
  QPointer<LibraryItemsCubit> library = library_;
  auto changing = logged(kAddToPlaylistScreenLog,
                         QStringLiteral("Changing the playlist failed, the mark goes back: "), [&] {
                           return wasIn ? library->removeFromPlaylist(track, name)
                                        : library->addToPlaylist(track, name);
                         });
  // Only this one name is put back. Restoring an earlier copy of the set would wipe out other
  // toggles made during the wait.
  if (!co_await changing && self) {
    if (wasIn) self->containing_.insert(name);
    if (!wasIn) self->containing_.remove(name);
  }
  if (!self) co_return;
  // Done after success and failure alike, otherwise the spinner would go on and the row would
  // refuse further taps.
  self->pending_.remove(name);
  self->refreshMarks();
  self->refreshAvatars();
}

// Reads which playlists hold the track and replaces containing_ as a whole. It starts each time
// the page is shown and does nothing without a track.
QCoro::Task<> AddToPlaylistScreen::loadSongPlaylists() {
  if (!trackCubit_ || !library_) co_return;
  const bridge::Track track = trackCubit_->state().track;
  if (isTrackNull(track)) co_return;
  QPointer<AddToPlaylistScreen> self(this);
  QPointer<LibraryItemsCubit> library = library_;
  auto reading =
      logged(kAddToPlaylistScreenLog, QStringLiteral("Reading the playlists of the track failed: "),
             [&] { return library->getPlaylistsContainingTrack(track.id()); });
  // A failed reading counts as no playlists: the rows show a plus and no circles appear.
  const QSet<QString> names = (co_await reading).value_or(QSet<QString>{});
  if (!self) co_return;
  self->containing_ = names;
  self->refreshMarks();
  self->refreshAvatars();
}

// Automatic background filling is switched off in the constructor, so the page paints its own.
void AddToPlaylistScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

}  // namespace corvane::app
