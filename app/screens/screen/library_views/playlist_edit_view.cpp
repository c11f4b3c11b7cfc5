/*
 * A drag-to-reorder page for a playlist's tracks. The page copies the cubit's tracks into a
 * working list once, shows them in a list widget, and hands the working list back to the cubit
 * when the check button is pressed. In the list widget a press on a handle starts a drag, moves
 * shift the other rows aside, and the release turns the drop position into an index, reorders its
 * own list and reports the result through a callback. That callback is what keeps the page's
 * working list in step, so saving never has to ask the widget.
 */
#include "app/screens/screen/library_views/playlist_edit_view.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/library_track_row.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

const char* const kLog = "PlaylistEditView";
const QColor kAccent = AppColors::accent;
const QColor kBackground = AppColors::background;
// Room kept free at the right of each row. It has to hold the 32 px handle and its 10 px right
// margin, 42 px together, or the row would cover part of the handle.
constexpr int kHandleSpace = 44;
}  // namespace

// --- the reorderable list ---

SliverPlaylistItems::SliverPlaylistItems(QList<bridge::Track> tracks,
                                         std::function<void(QList<bridge::Track>)> onReordered,
                                         QWidget* parent)
    : QWidget(parent), tracks_(std::move(tracks)), onReordered_(std::move(onReordered)) {
  rebuildRows();
}

// The target index counts positions before the removal, so it drops by one when the track moves
// down. With A B C D, from 0 to 3 becomes 2 after the removal and gives B C A D. A source outside
// the list returns it unchanged; a target outside is clamped to the ends.
QList<bridge::Track> SliverPlaylistItems::reordered(QList<bridge::Track> tracks, int from,
                                                    int to) {
  if (from < 0 || from >= tracks.size()) return tracks;
  if (from < to) --to;
  const auto moved = tracks.takeAt(from);
  tracks.insert(std::clamp(to, 0, int(tracks.size())), moved);
  return tracks;
}

void SliverPlaylistItems::setTracks(const QList<bridge::Track>& tracks) {
  // The page calls this on state changes with its working list. Equal length counts as nothing
  // new, which spares the rows a rebuild, so a list of the same length in another order is not
  // taken over here.
  if (tracks.size() == tracks_.size()) return;
  tracks_ = tracks;
  rebuildRows();
}

// The rows are rebuilt before the callback runs, so the receiver sees a widget that already
// matches the list it is given.
void SliverPlaylistItems::moveTrack(int from, int to) {
  tracks_ = reordered(tracks_, from, to);
  rebuildRows();
  if (onReordered_) onReordered_(tracks_);
}

QSize SliverPlaylistItems::sizeHint() const {
  return {400, int(tracks_.size()) * rowHeight};
}

// Gives the resting place of the handle, which is enough for a press because no row is shifted
// before a drag starts. At a width of 400, row 1 has its handle at x 358 and y 89.
QRect SliverPlaylistItems::handleRect(int index) const {
  return QRect(width() - 10 - 32, index * rowHeight + (rowHeight - 32) / 2, 32, 32);
}

void SliverPlaylistItems::rebuildRows() {
  // Rows are deleted at once. They take no mouse events, so the release that leads here is being
  // handled by the list and not by one of the rows going away.
  qDeleteAll(rows_);
  rows_.clear();
  for (const auto& track : tracks_) {
    auto* row = new LibraryTrackRow(track, kHandleSpace, this);
    // Rows show; the list takes every press so that only handles start a drag.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    row->show();
    rows_ << row;
  }
  setMinimumHeight(int(tracks_.size()) * rowHeight);
  placeRows();
  update();
}

// Positions every row for the present drag state, and at rest simply stacks them. If row 1 of four
// is held over the last slot, the target is 4 and the landing slot 3, so rows 2 and 3 move up to
// slots 1 and 2. Held over its own slot, no other row moves.
void SliverPlaylistItems::placeRows() {
  const int target = dragging_ >= 0 ? dropIndexAt(dragY_) : -1;
  for (int i = 0; i < rows_.size(); ++i) {
    int slot = i;
    if (dragging_ >= 0 && i != dragging_) {
      // The others make room where the dragged row would land.
      const int landing = target > dragging_ ? target - 1 : target;
      if (i > dragging_ && i <= landing) slot = i - 1;
      if (i < dragging_ && i >= landing) slot = i + 1;
    }
    const int y = i == dragging_ ? dragY_ - dragOffset_ : slot * rowHeight;
    rows_[i]->setGeometry(0, y, width() - kHandleSpace, rowHeight);
  }
  // The lifted row has to be above its siblings, since it overlaps them while it moves.
  if (dragging_ >= 0) rows_[dragging_]->raise();
}

int SliverPlaylistItems::dropIndexAt(int y) const {
  // The slot under the dragged row's middle is where it lands; answered as an index before the
  // removal of the dragged row.
  const int middle = y - dragOffset_ + rowHeight / 2;
  // Holding row 1 by its 30th pixel at y 200 puts its middle at 205, which is slot 2. That is not
  // above the dragged row, so the answer is 3, and the removal later brings it back to 2.
  const int slot = std::clamp(middle / rowHeight, 0, std::max(0, int(tracks_.size()) - 1));
  return slot < dragging_ ? slot : slot + 1;
}

void SliverPlaylistItems::resizeEvent(QResizeEvent*) { placeRows(); }

void SliverPlaylistItems::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < rows_.size(); ++i) {
    // The row's current geometry is used instead of its index, so that handles and the lifted
    // frame follow rows that are shifted or dragged.
    const QRect row = rows_[i]->geometry();
    if (i == dragging_) {
      // The lifted row: an accent shadow and a thin accent border.
      QRectF lifted(0, row.y(), width(), rowHeight);
      p.setPen(Qt::NoPen);
      // Six faint rectangles, each a pixel smaller than the last and set 3 px down, overlap into a
      // shadow that is densest near the row.
      for (int k = 6; k > 0; --k) {
        p.setBrush(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 6));
        p.drawRoundedRect(lifted.adjusted(-k, -k + 3, k, k + 3), 10 + k, 10 + k);
      }
      p.setBrush(AppColors::surfaceContainerHighest);
      p.setPen(QPen(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 110), 1));
      p.drawRoundedRect(lifted.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    const QRect handle(width() - 10 - 32, row.y() + (rowHeight - 32) / 2, 32, 32);
    paintGlyph(p, Glyph::dragHandle, QRectF(handle).adjusted(5, 5, -5, -5), kAccent);
  }
}

void SliverPlaylistItems::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  for (int i = 0; i < rows_.size(); ++i) {
    if (handleRect(i).contains(at)) {
      dragging_ = i;
      // Where within the row it was grabbed. Subtracting this from the pointer's position keeps
      // the row from jumping under the pointer.
      dragOffset_ = at.y() - i * rowHeight;
      dragY_ = at.y();
      placeRows();
      update();
      return;
    }
  }
}

void SliverPlaylistItems::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ < 0) return;
  // Keeps the row's top between 0 and the last slot, so it cannot be dragged out of the list.
  dragY_ = std::clamp(int(event->position().y()), dragOffset_,
                      int(tracks_.size() - 1) * rowHeight + dragOffset_);
  placeRows();
  update();
}

void SliverPlaylistItems::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ < 0) return;
  dragY_ = std::clamp(int(event->position().y()), dragOffset_,
                      int(tracks_.size() - 1) * rowHeight + dragOffset_);
  const int from = dragging_;
  // The drop index depends on the dragged row, so it is taken before the drag is cleared. The drag
  // in turn must be cleared before the rows are rebuilt, or they would be laid out as if one were
  // still held.
  const int to = dropIndexAt(dragY_);
  dragging_ = -1;
  // A drop on the row's own slot comes back as the index after it. Nothing has changed then, so
  // the rows only settle back and the callback is not called.
  if (to == from || to == from + 1) {
    placeRows();
    update();
    return;
  }
  moveTrack(from, to);
}

// --- the page ---

PlaylistEditView::PlaylistEditView(CurrentPlaylistCubit& cubit, QWidget* parent)
    : QWidget(parent), cubit_(&cubit) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  connect(&cubit, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  rebuild();
}

// Runs on every state change. The content is built anew while waiting and once more when the wait
// ends; after that only the list is offered the working tracks.
void PlaylistEditView::rebuild() {
  if (!cubit_) return;
  const auto& state = cubit_->state();
  // Taken once, from the first state that has tracks. Later states must not overwrite the order
  // the user is making.
  if (!initialised_ && !state.playlist.tracks().isEmpty()) {
    working_ = state.playlist.tracks();
    initialised_ = true;
  }
  const bool waiting = !initialised_ && state == currentPlaylistInitial();
  if (content_ && !waiting && content_->property("ready").toBool()) {
    // Matters when the page was built with no tracks: the first filled list differs in length from
    // the empty one and is accepted.
    if (items_) items_->setTracks(working_);
    return;
  }
  // The list widget is a descendant of the content and goes with it, hence its pointer is cleared
  // next.
  delete content_;
  items_ = nullptr;
  content_ = new QWidget(this);
  content_->setProperty("ready", !waiting);
  layout()->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  const auto& texts = textsOf(this);
  if (waiting) {
    auto* spinner = new QLabel(QStringLiteral("…"), content_);
    spinner->setAlignment(Qt::AlignCenter);
    column->addWidget(spinner, 1);
    return;
  }
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 8, 12, 8);
  header->addSpacing(40);
  auto* title = new QLabel(texts.playlistEdit(), content_);
  title->setAlignment(Qt::AlignCenter);
  QFont titleFont;
  titleFont.setPixelSize(AppTextSizes::heading);
  titleFont.setBold(true);
  title->setFont(titleFont);
  title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppColors::lightText)));
  header->addWidget(title, 1);
  header->addWidget(new IconButton(Glyph::check, texts.buttonOk(),
                                   [this] { plugins::startDetached(save()); }, content_, 40,
                                   kAccent));
  column->addLayout(header);

  auto* hint = new QLabel(content_);
  hint->setText(texts.playlistReorderTracksHint());
  hint->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: %2; "
                     "border-radius: 10px; padding: 10px 14px; margin: 0 16px; }")
          .arg(cssColor(AppColors::lightText, 0.67), cssColor(AppColors::accent, 0.08)));
  column->addWidget(hint);

  auto* scroll = new QScrollArea(content_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The list sits on the page's own background, as the playlist page's does.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* holder = new QWidget;
  holder->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* holderLayout = new QHBoxLayout(holder);
  holderLayout->setContentsMargins(0, 8, 0, 24);
  items_ = new SliverPlaylistItems(working_, [this](QList<bridge::Track> tracks) {
    working_ = std::move(tracks);
  });
  items_->setMaximumWidth(800);
  holderLayout->addWidget(items_, 1, Qt::AlignTop);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
}

QCoro::Task<> PlaylistEditView::save() {
  // With nothing to reorder, the page closes without a save or a message.
  if (working_.isEmpty()) {
    if (onClose_) onClose_();
    co_return;
  }
  QPointer<PlaylistEditView> self(this);
  QPointer<CurrentPlaylistCubit> cubit = cubit_;
  if (!cubit) co_return;
  // Both messages are fetched before the wait, because the page that supplies the language may be
  // gone afterwards.
  const QString updated = textsOf(this).snackbarPlaylistUpdated();
  const QString failed = textsOf(this).playlistSaveOrderFailed();
  try {
    auto saving = cubit->updatePlaylist(working_);
    co_await saving;
  } catch (...) {
    // A failed save leaves the page open with its working order intact, so the user can press the
    // button again.
    log::error(kLog, QStringLiteral("Saving the playlist order failed: "),
               std::current_exception());
    if (!self) co_return;
    SnackbarService::showMessage(failed);
    co_return;
  }
  if (!self) co_return;
  SnackbarService::showMessage(updated);
  // Closing comes last, as the callback may remove this page.
  if (self->onClose_) self->onClose_();
}

void PlaylistEditView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
}

}  // namespace corvane::app
