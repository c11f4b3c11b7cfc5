#include "app/screens/library/playlist_edit_view.h"

#include "app/screens/library/playlist_playback.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/track_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/motion.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

const char* const kPlaylistEditViewLog = "PlaylistEditView";
constexpr int kHandleSpace = 44;
}  // namespace

// --- the reorderable list ---

namespace {

constexpr int kHandleSize = 32;
constexpr int kHandleInset = 10;
// The band at the list's top and bottom edges where a held row scrolls the list, and the
// fastest scroll there, in pixels per tick.
constexpr int kScrollBand = 48;
constexpr int kScrollStep = 50 * 16 / 100;

QRect handleIn(const QRect& row) {
  return QRect(row.right() + 1 - kHandleInset - kHandleSize,
               row.top() + (row.height() - kHandleSize) / 2, kHandleSize, kHandleSize);
}

// The library's track row with the lifted look of the dragged row and the drag handle.
class EditRowDelegate : public LibraryTrackDelegate {
 public:
  EditRowDelegate(const SliverPlaylistItems& view, QObject* parent)
      : LibraryTrackDelegate({.numbered = false, .moreButton = false, .trailingSpace = kHandleSpace},
                             parent),
        view_(view) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const qreal lift = index.row() == view_.draggedRow() ? view_.liftProgress() : 0.0;
    if (lift > 0) {
      // Lifted: an accent-tinted shadow, as deep as the row is raised (up to an elevation of
      // 6), under a surface with a thin accent border, both coming in as the row rises.
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      const QRectF box = QRectF(option.rect).adjusted(2, 2, -2, -2);
      const qreal elevation = SliverPlaylistItems::liftedElevation * lift;
      p->setPen(Qt::NoPen);
      for (int k = SliverPlaylistItems::liftedElevation; k > 0; --k) {
        const qreal spread = k * lift;
        p->setBrush(withAlpha(AppColors::accent, 0.025 * lift));
        p->drawRoundedRect(box.adjusted(-spread, -spread + elevation / 2, spread,
                                        spread + elevation / 2),
                           10 + spread, 10 + spread);
      }
      p->setBrush(withAlpha(AppColors::surfaceContainerHighest, lift));
      p->setPen(QPen(withAlpha(AppColors::accent, 0.43 * lift), 1));
      p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
      p->restore();
    }
    QStyleOptionViewItem plain = option;
    // The rows do not react to the pointer; only the handle does.
    plain.state &= ~QStyle::State_MouseOver;
    LibraryTrackDelegate::paint(p, plain, index);
    paintGlyph(*p, Glyph::dragHandle, QRectF(handleIn(option.rect)).adjusted(5, 5, -5, -5),
               AppColors::accent);
  }

 private:
  const SliverPlaylistItems& view_;
};

}  // namespace

SliverPlaylistItems::SliverPlaylistItems(QList<bridge::Track> tracks,
                                         std::function<void(QList<bridge::Track>)> onReordered,
                                         QWidget* parent)
    : QListView(parent), model_(TrackListModel::Subtitle::artists), onReordered_(std::move(onReordered)) {
  delegate_ = std::make_unique<EditRowDelegate>(*this, nullptr);
  model_.setTracks(tracks);
  setModel(&model_);
  setItemDelegate(delegate_.get());
  setUpRowList(*this);
  setFocusPolicy(Qt::NoFocus);
  verticalScrollBar()->setSingleStep(rowHeight / 2);
  // Free room under the last row.
  setViewportMargins(0, 0, 0, 24);
  connect(&delegate_->artwork(), &TrackArtworkCache::loaded, viewport(),
          qOverload<>(&QWidget::update));
  lift_.setDuration(liftMs);
  lift_.setEasingCurve(QEasingCurve::InOutCubic);
  lift_.setStartValue(0.0);
  lift_.setEndValue(1.0);
  connect(&lift_, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
  scroller_ = new QTimer(this);
  scroller_->setInterval(16);
  connect(scroller_, &QTimer::timeout, this, &SliverPlaylistItems::autoScroll);
}

QList<bridge::Track> SliverPlaylistItems::reordered(QList<bridge::Track> tracks, int from,
                                                    int to) {
  if (from < 0 || from >= tracks.size()) return tracks;
  if (from < to) --to;
  const auto moved = tracks.takeAt(from);
  tracks.insert(std::clamp(to, 0, int(tracks.size())), moved);
  return tracks;
}

void SliverPlaylistItems::setTracks(const QList<bridge::Track>& tracks) {
  if (tracks.size() == model_.tracks().size()) return;
  endDrag();
  model_.setTracks(tracks);
}

void SliverPlaylistItems::moveTrack(int from, int to) {
  if (!model_.moveTrack(from, to)) return;
  if (onReordered_) onReordered_(model_.tracks());
}

QRect SliverPlaylistItems::handleRect(int index) const {
  return handleIn(visualRect(model_.index(index)));
}

void SliverPlaylistItems::mousePressEvent(QMouseEvent* event) {
  // Only a handle starts a drag; the rest of a row takes no action and no selection.
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const QModelIndex row = indexAt(at);
  if (!row.isValid() || !handleRect(row.row()).contains(at)) return;
  dragged_ = row;
  grabOffset_ = at.y() - visualRect(row).top();
  pointerY_ = at.y();
  orderAtPress_.clear();
  for (const auto& track : model_.tracks()) orderAtPress_ << track.id();
  lift_.stop();
  startAnimation(lift_);
  viewport()->update();
}

qreal SliverPlaylistItems::liftProgress() const {
  if (!dragged_.isValid()) return 0.0;
  // Once risen (at once with motion off) the row stays up until it is dropped.
  return lift_.state() == QAbstractAnimation::Running ? lift_.currentValue().toReal() : 1.0;
}

void SliverPlaylistItems::mouseMoveEvent(QMouseEvent* event) {
  if (!dragged_.isValid()) return;
  pointerY_ = int(event->position().y());
  followPointer(pointerY_);
  const bool nearEdge = pointerY_ < kScrollBand || pointerY_ > viewport()->height() - kScrollBand;
  if (nearEdge && !scroller_->isActive()) scroller_->start();
  if (!nearEdge) scroller_->stop();
}

void SliverPlaylistItems::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragged_.isValid()) return;
  followPointer(int(event->position().y()));
  endDrag();
}

void SliverPlaylistItems::mouseDoubleClickEvent(QMouseEvent*) {}

void SliverPlaylistItems::followPointer(int y) {
  if (!dragged_.isValid()) return;
  // The slot under the dragged row's middle is where it goes.
  const int count = int(model_.tracks().size());
  const int middle = y + verticalScrollBar()->value() - grabOffset_ + rowHeight / 2;
  const int slot = std::clamp(middle / rowHeight, 0, std::max(0, count - 1));
  const int from = dragged_.row();
  if (slot == from) return;
  model_.moveTrack(from, slot > from ? slot + 1 : slot);
  viewport()->update();
}

void SliverPlaylistItems::autoScroll() {
  if (!dragged_.isValid()) {
    scroller_->stop();
    return;
  }
  // Faster the deeper the pointer is in the band.
  const int height = viewport()->height();
  const int depth = pointerY_ < kScrollBand ? kScrollBand - pointerY_
                                            : pointerY_ - (height - kScrollBand);
  const int step = std::clamp(depth * kScrollStep / kScrollBand, 1, kScrollStep);
  auto* bar = verticalScrollBar();
  bar->setValue(bar->value() + (pointerY_ < kScrollBand ? -step : step));
  followPointer(pointerY_);
}

void SliverPlaylistItems::endDrag() {
  scroller_->stop();
  if (!dragged_.isValid()) return;
  dragged_ = QPersistentModelIndex();
  lift_.stop();
  viewport()->update();
  QStringList order;
  for (const auto& track : model_.tracks()) order << track.id();
  if (order != orderAtPress_ && onReordered_) onReordered_(model_.tracks());
}

// --- the page ---

PlaylistEditView::PlaylistEditView(CurrentPlaylistCubit& cubit, QWidget* parent)
    : QWidget(parent), cubit_(&cubit) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  const auto& texts = textsOf(this);
  // The bar of every pushed page; the way back is there while the playlist still loads.
  bar_ = new SettingsTopBar(texts.playlistEdit(), texts.settingsBack(), [this] {
    if (onClose_) onClose_();
  }, this);
  page->addWidget(bar_);
  connect(&cubit, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  rebuild();
  // The rows take no pointer input here, but still show which one is playing.
  if (const auto& listen = PlaylistPlayback::of(nullptr).listenCurrentId) {
    currentSubscription_ = listen([this](const QString& id) {
      currentId_ = id;
      if (items_) items_->setCurrentTrackId(id);
    });
  }
}

void PlaylistEditView::rebuild() {
  if (!cubit_) return;
  const auto& state = cubit_->state();
  if (!initialised_ && !state.playlist.tracks().isEmpty()) {
    working_ = state.playlist.tracks();
    initialised_ = true;
  }
  const bool waiting = !initialised_ && state == currentPlaylistInitial();
  if (content_ && !waiting && content_->property("ready").toBool()) {
    if (items_) items_->setTracks(working_);
    return;
  }
  delete content_;
  items_ = nullptr;
  content_ = new QWidget(this);
  content_->setProperty("ready", !waiting);
  layout()->addWidget(content_);
  const auto& texts = textsOf(this);
  if (waiting) {
    bar_->setActions({});
    auto* centre = new QVBoxLayout(content_);
    centre->addWidget(new ProgressSpinner(AppColors::accent, 28, 2.5, content_), 0,
                      Qt::AlignCenter);
    return;
  }
  bar_->setActions({new IconButton(
      Glyph::check, texts.buttonOk(), [this] { plugins::startDetached(save()); }, bar_, 40,
      AppColors::accent)});

  // The list scrolls itself: the hint stays in place above it. Both keep to one inset column,
  // so a row's tint ends where the hint box does.
  QVBoxLayout* column = centredColumn(content_, 800,
                                      QMargins(AppSpacing::l, AppSpacing::xs, AppSpacing::l, 0));
  auto* hint = new QWidget(content_);
  hint->setObjectName(QStringLiteral("reorderHint"));
  hint->setAttribute(Qt::WA_StyledBackground);
  hint->setStyleSheet(QStringLiteral("#reorderHint { background: %1; border-radius: 10px; }")
                          .arg(cssColor(AppColors::accent, 0.08)));
  auto* hintRow = new QHBoxLayout(hint);
  hintRow->setContentsMargins(AppSpacing::m, AppSpacing::s, AppSpacing::m, AppSpacing::s);
  hintRow->setSpacing(AppSpacing::s);
  hintRow->addWidget(new GlyphView(Glyph::dragHandle, AppColors::accent, 18, hint), 0,
                     Qt::AlignVCenter);
  auto* hintText = new QLabel(texts.playlistReorderTracksHint(), hint);
  hintText->setWordWrap(true);
  hintText->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(cssColor(AppColors::lightText, 0.67)));
  hintRow->addWidget(hintText, 1);
  column->addWidget(hint);
  column->addSpacing(AppSpacing::s);
  items_ = new SliverPlaylistItems(working_, [this](QList<bridge::Track> tracks) {
    working_ = std::move(tracks);
  }, column->parentWidget());
  items_->setCurrentTrackId(currentId_);
  column->addWidget(items_, 1);
}

QCoro::Task<> PlaylistEditView::save() {
  if (working_.isEmpty()) {
    if (onClose_) onClose_();
    co_return;
  }
  QPointer<PlaylistEditView> self(this);
  QPointer<CurrentPlaylistCubit> cubit = cubit_;
  if (!cubit) co_return;
  const QString updated = textsOf(this).snackbarPlaylistUpdated();
  const QString failed = textsOf(this).playlistSaveOrderFailed();
  auto saving = logged(kPlaylistEditViewLog, QStringLiteral("Saving the playlist order failed: "),
                       [&] { return cubit->updatePlaylist(working_); });
  if (!co_await saving) {
    if (self) SnackbarService::showMessage(failed);
    co_return;
  }
  if (!self) co_return;
  SnackbarService::showMessage(updated);
  if (self->onClose_) self->onClose_();
}

void PlaylistEditView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

}  // namespace corvane::app
