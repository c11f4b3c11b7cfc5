/*
 * A scrolling page for one saved playlist, with its cover, title, play actions and track rows. The
 * first show with a usable name settles which playlist is wanted and starts loading it; from there
 * the cubit's state changes drive everything, refilling the header and list. Nearing the bottom
 * asks the cubit for the next tracks. Shuffle, play and a tapped row first wait for the complete
 * playlist and then go through the playback hooks. The cubit may still hold a different playlist
 * than the one requested, so the header compares names before showing its data.
 */
#include "app/screens/screen/library_views/playlist_view.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/app_router.h"
#include "app/screens/screen/library_views/playlist_edit_view.h"
#include "app/screens/screen/library_views/playlist_playback.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"

namespace corvane::app {

namespace {

const QColor kBackground = AppColors::background;
const QColor kAccent = AppColors::accent;
const QColor kText = AppColors::lightText;
using Status = CurrentPlaylistLoadStatus;

// The first track's picture stands for the playlist, in the high resolution when there is one. No
// tracks gives an empty string, which the header turns into no picture.
QString coverOf(const Playlist& playlist) {
  if (playlist.tracks().isEmpty()) return {};
  const auto& art = playlist.tracks().front().thumbnail();
  return art.urlHigh().value_or(art.url());
}

// The cubit must be alive on entry; the caller checks it.
QCoro::Task<> removeFromPlaylist(QPointer<QWidget> page, QPointer<CurrentPlaylistCubit> cubit,
                                 bridge::Track track) {
  // Read before the removal, so the message names the playlist the track was in even if another is
  // opened meanwhile.
  const QString name = cubit->state().playlist.name();
  auto removing = cubit->removeTrack(track);
  const auto removed = co_await removing;
  if (removed) {
    SnackbarService::showMessage(textsOf(page).playlistRemovedTrack(track.title(), name));
  }
}

// Every page of the playlist first, then its editor over the page on the page's navigator.
QCoro::Task<> openEditor(QPointer<PlaylistView> page, QPointer<CurrentPlaylistCubit> cubit) {
  if (!cubit) co_return;
  // The editor copies the first filled track list it sees and saves that list as a whole, so
  // opening it on a partly loaded playlist would leave the later tracks out of what it saves.
  auto loading = cubit->ensureAllTracksLoaded();
  co_await loading;
  // Either may have been destroyed during the wait.
  if (!page || !cubit) co_return;
  Navigator* navigator = nullptr;
  // Takes the nearest navigator among the ancestors. A page placed outside one cannot open the
  // editor.
  for (QWidget* w = page->parentWidget(); w && !navigator; w = w->parentWidget()) {
    navigator = qobject_cast<Navigator*>(w);
  }
  if (!navigator) co_return;
  // Made inside the navigator, so that its texts are the app's language from the start.
  auto* editor = new PlaylistEditView(*cubit, navigator);
  editor->setOnClose([nav = QPointer<Navigator>(navigator)] {
    if (nav) nav->pop();
  });
  RouteMatch route;
  route.name = QStringLiteral("PlaylistEditView");
  navigator->push(editor, route);
}

}  // namespace

// Stops after the track that brings the count above four, and only then drops duplicates, so fewer
// than five names can remain. Five tracks by A, A, B, C and D give "A, B, C, D +". The plus sign
// is added in every case, even for no tracks.
QString getArtists(const QList<bridge::Track>& tracks) {
  QStringList names;
  for (const auto& track : tracks) {
    for (const auto& artist : track.artists().get()) names << artist.name();
    if (names.size() > 4) break;
  }
  names.removeDuplicates();
  return names.join(QStringLiteral(", ")) + QStringLiteral(" +");
}

PlaylistView::PlaylistView(CurrentPlaylistCubit& cubit, std::optional<QString> name,
                           QWidget* parent)
    : QWidget(parent), cubit_(&cubit), name_(std::move(name)) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(16, 8, 16, 0);
  // The callback is looked up at the click, so it may be set after construction.
  bar->addWidget(new IconButton(Glyph::back, QStringLiteral("Back"), [this] {
    if (onBack_) onBack_();
  }, this));
  bar->addStretch(1);
  bar->addWidget(new IconButton(Glyph::more, textsOf(this).buttonMore(), [this] {
    if (!cubit_) return;
    // The menu gets the playlist as it is at the click. The editor callback holds guarded
    // pointers, since the sheet may outlive the page or the cubit.
    showPlaylistOptsInrSheet(this, cubit_->state().playlist, [page = QPointer<PlaylistView>(this),
                                                              cubit = cubit_] {
      plugins::startDetached(openEditor(page, cubit));
    });
  }, this));
  page->addLayout(bar);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  page->addWidget(scroll_, 1);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { checkPaging(); });
  // New rows lengthen the page without moving the scroll position, so a change of range has to
  // trigger the same check.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { checkPaging(); });

  connect(&cubit, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  // The colour affects only the painted background, so a repaint is enough and the widgets stay as
  // they are.
  connect(&cubit, &CurrentPlaylistCubit::paletteChanged, this, qOverload<>(&QWidget::update));
  rebuild();
}

// A page can be shown many times but loads once. A blank name falls back to the cubit's current
// playlist; if that is blank too, nothing is marked as started and the next show tries again.
void PlaylistView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (loadStarted_ || !cubit_) return;
  QString name = name_.value_or(QString());
  if (name.trimmed().isEmpty()) name = cubit_->state().playlist.name();
  if (name.trimmed().isEmpty()) return;
  loadStarted_ = true;
  requested_ = name;
  // Puts the load off until control returns to the event loop. With the page as context, the call
  // is dropped if the page is destroyed first.
  QTimer::singleShot(0, this, [this, name] { plugins::startDetached(load(name)); });
}

// Opening has to finish before the first tracks are requested, as they belong to the playlist the
// cubit then holds.
QCoro::Task<> PlaylistView::load(QString name) {
  QPointer<PlaylistView> self(this);
  QPointer<CurrentPlaylistCubit> cubit = cubit_;
  if (!cubit) co_return;
  auto opening = cubit->openPlaylist(name, true);
  co_await opening;
  // Pages are pushed without an entrance animation here: the first page follows at once.
  if (!self || !cubit) co_return;
  auto first = cubit->loadMoreTracks();
  co_await first;
}

// False until a playlist has been requested, and while the cubit still holds another one.
bool PlaylistView::showsRequested() const {
  return cubit_ && requested_ && cubit_->state().playlist.name() == *requested_;
}

void PlaylistView::rebuild() {
  if (!cubit_) return;
  // The widgets are built once. Later calls only refresh their contents, so the scroll area keeps
  // its page and its position.
  if (!body_) {
    body_ = new QWidget;
    body_->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(8, 0, 8, 120);
    column->setSpacing(0);
    auto* header = new QWidget(body_);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    cover_ = new RoundedImage(std::nullopt, QSize(240, 240), 18, header);
    headerColumn->addWidget(cover_, 0, Qt::AlignHCenter);
    headerColumn->addSpacing(28);
    title_ = new QLabel(header);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(pixelFont(AppTextSizes::rankLarge, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppColors::lightText)));
    headerColumn->addWidget(title_);
    headerColumn->addSpacing(8);
    subtitle_ = new QLabel(header);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setFont(pixelFont(AppTextSizes::subtitle));
    subtitle_->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(AppColors::lightText, 0.63)));
    headerColumn->addWidget(subtitle_);
    headerColumn->addSpacing(24);

    const auto& texts = textsOf(this);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(new IconButton(Glyph::shuffle, texts.playlistShuffle(), [this] {
      // The page is passed as a parameter, not captured: a coroutine keeps its parameters, while
      // captures live in the temporary lambda, which is gone before the coroutine resumes.
      plugins::startDetached([](QPointer<PlaylistView> self) -> QCoro::Task<> {
        auto full = co_await self->fullPlaylist();
        if (self && full && PlaylistPlayback::hooks().loadPlaylist) {
          PlaylistPlayback::hooks().loadPlaylist(*full, true, 0, true);
        }
      }(this));
    }, header, 44));
    actions->addSpacing(16);
    actions->addWidget(new IconButton(Glyph::play, texts.playlistAddToQueue(), [this] {
      plugins::startDetached([](QPointer<PlaylistView> self) -> QCoro::Task<> {
        auto full = co_await self->fullPlaylist();
        if (!self || !full) co_return;
        auto& playback = PlaylistPlayback::hooks();
        // The button works as a toggle: it pauses when a queue with this playlist's title is
        // playing, and otherwise plays or resumes the playlist. Each hook is tested first because
        // it may be unset.
        if (playback.isPlayingQueue && playback.isPlayingQueue(full->name()) && playback.pause) {
          playback.pause();
        } else if (playback.playOrResumePlaylist) {
          playback.playOrResumePlaylist(*full);
        }
      }(this));
    }, header, 60, kAccent));
    actions->addSpacing(16);
    actions->addWidget(new IconButton(Glyph::info, texts.buttonInfo(), {}, header, 44));
    actions->addStretch(1);
    headerColumn->addLayout(actions);
    column->addWidget(header);
    column->addSpacing(16);

    // Holds what stands in place of the rows: the waiting mark, the empty notice or the error.
    listHost_ = new QWidget(body_);
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    column->addWidget(listHost_);
    // The page scrolls as a whole, header included: the list is as tall as its rows and only
    // the rows in sight are painted.
    list_ = new TrackListView({.numbered = true, .moreButton = true},
                              TrackListModel::Subtitle::artists, body_);
    list_->setObjectName(QStringLiteral("playlistTracks"));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->hide();
    column->addWidget(list_);
    connect(list_, &TrackListView::trackActivated, this, [this](int index) {
      plugins::startDetached([](QPointer<PlaylistView> self, int index) -> QCoro::Task<> {
        auto full = co_await self->fullPlaylist();
        if (self && full && PlaylistPlayback::hooks().loadPlaylist) {
          // The index comes from the rows shown but is used in the full playlist, which relies on
          // later tracks being added behind those already there.
          PlaylistPlayback::hooks().loadPlaylist(*full, true, index, false);
        }
      }(this, index));
    });
    connect(list_, &TrackListView::optionsRequested, this, [this](int index, const QRect&) {
      // The track itself is copied, since by the time the sheet's action runs the same index may
      // belong to another track.
      const bridge::Track track = list_->shownTrack(index);
      TrackSheetOptions options;
      options.showSinglePlay = true;
      options.showDelete = true;
      options.onDelete = [page = QPointer<QWidget>(this), cubit = cubit_, track] {
        if (cubit) plugins::startDetached(removeFromPlaylist(page, cubit, track));
      };
      showMoreBottomSheet(this, track, std::move(options));
    });
    // The page, not the list, scrolls: keep the keyboard's row in sight.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
              const QRect row = list_->visualRect(current);
              const QPoint centre = list_->mapTo(body_, row.center());
              // The margin of one row height around the row's centre leaves about half a row
              // visible beyond it, above and below.
              scroll_->ensureVisible(centre.x(), centre.y(), 0, row.height());
            });
    loaderHost_ = new QWidget(body_);
    loaderLayout_ = new QVBoxLayout(loaderHost_);
    loaderLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(loaderHost_);
    column->addStretch(1);
    // Done after the layout is in place, as the scroll area needs it to size the page. The scroll
    // area also becomes the owner.
    scroll_->setWidget(body_);
  }
  rebuildHeader();
  rebuildList();
}

void PlaylistView::rebuildHeader() {
  const auto& state = cubit_->state();
  const auto& texts = textsOf(this);
  // Before any request the cubit's playlist is shown as it is. After one, a different playlist in
  // the cubit is ignored: the requested name appears with no cover and a count of zero until the
  // right one arrives.
  const bool own = showsRequested() || !requested_;
  const QString name = own ? state.playlist.name() : *requested_;
  const QString cover = own ? coverOf(state.playlist) : QString();
  const qint64 total = own ? state.totalTracks : 0;
  std::optional<QString> creator;
  if (own && state.playlist.artists()) {
    QStringList names;
    for (const auto& artist : *state.playlist.artists()) names << artist.name();
    creator = names.join(QStringLiteral(", "));
  }
  title_->setText(name);
  subtitle_->setText(texts.playlistSongCount(total) + QStringLiteral("  ·  ") +
                     texts.playlistByCreator(creator.value_or(texts.playlistYou())));
  // State changes are frequent while tracks load, so the picture is set only when its address
  // differs.
  if (cover != coverUrl_) {
    coverUrl_ = cover;
    cover_->setUrl(cover.isEmpty() ? std::nullopt : std::optional<QString>(cover));
  }
}

// Clears the notices and marks, then picks one of three outcomes: an error, a notice or waiting
// mark for an empty list, or the rows.
void PlaylistView::rebuildList() {
  const auto& state = cubit_->state();
  const auto& texts = textsOf(this);
  for (auto* layout : {listLayout_, loaderLayout_}) {
    while (auto* item = layout->takeAt(0)) {
      // A layout item does not own its widget, so both are deleted. Spacers have no widget, and
      // deleting null does nothing.
      delete item->widget();
      delete item;
    }
  }
  // These pointed at widgets just deleted, and the accessors below read them.
  signBoard_ = nullptr;
  loader_ = nullptr;
  rows_ = 0;
  // An error counts only when it concerns the requested playlist, and it then replaces any tracks
  // already loaded.
  if (requested_ && showsRequested() && state.status == Status::error) {
    signBoard_ = SignBoardWidget::error(state.errorMessage.value_or(texts.playlistFailedToLoad()),
                                        nullptr, listHost_);
    listLayout_->addWidget(signBoard_);
    list_->hide();
    return;
  }
  const auto& tracks = state.playlist.tracks();
  if (tracks.isEmpty()) {
    // In these states an empty list means the tracks have not arrived yet. In the others the
    // playlist really has none.
    if (state.status == Status::initial || state.status == Status::loading ||
        state.status == Status::partial) {
      loader_ = new QLabel(QStringLiteral("…"), listHost_);
      static_cast<QLabel*>(loader_)->setAlignment(Qt::AlignCenter);
      listLayout_->addWidget(loader_);
    } else {
      signBoard_ = new SignBoardWidget(texts.playlistEmptyState(), Glyph::musicNote, listHost_);
      listLayout_->addSpacing(48);
      listLayout_->addWidget(signBoard_);
      listLayout_->addSpacing(48);
    }
    list_->hide();
    return;
  }
  list_->tracks().setTracks(tracks);
  // Tall enough for every row, so the list never scrolls by itself and the page's scroll bar
  // covers it all.
  list_->setFixedHeight(int(tracks.size()) * TrackRowPainter::height);
  list_->show();
  rows_ = int(tracks.size());
  // The mark under the rows tells that more tracks are still to come.
  if (state.hasMore) {
    loader_ = new QLabel(QStringLiteral("…"), loaderHost_);
    static_cast<QLabel*>(loader_)->setAlignment(Qt::AlignCenter);
    loaderLayout_->addWidget(loader_);
  }
}

// Runs on each scroll step and range change and keeps no record of a request under way, so it can
// ask for more tracks several times in a row.
void PlaylistView::checkPaging() {
  if (!cubit_ || !cubit_->state().hasMore || !requested_) return;
  auto* bar = scroll_->verticalScrollBar();
  // The difference is the number of pixels still below the visible part: a maximum of 2000 at
  // position 1700 leaves 300.
  if (bar->maximum() - bar->value() < pagingDistance) {
    plugins::startDetached(cubit_->loadMoreTracks());
  }
}

// Gives the playlist with all its tracks, waiting for those not yet loaded. The answer is empty
// when the cubit or the page is gone or there are no tracks, and callers then do nothing.
QCoro::Task<std::optional<Playlist>> PlaylistView::fullPlaylist() {
  QPointer<PlaylistView> self(this);
  QPointer<CurrentPlaylistCubit> cubit = cubit_;
  if (!cubit) co_return std::nullopt;
  auto loading = cubit->ensureAllTracksLoaded();
  const Playlist all = co_await loading;
  if (!self || all.tracks().isEmpty()) co_return std::nullopt;
  co_return Playlist(all.tracks(), all.name(), PlaylistType::userPlaylist);
}

// The labels exist only once the page has been built, hence the null checks here and below.
QString PlaylistView::titleText() const { return title_ ? title_->text() : QString(); }
QString PlaylistView::subtitleText() const { return subtitle_ ? subtitle_->text() : QString(); }
QString PlaylistView::signBoardMessage() const {
  return signBoard_ ? signBoard_->message() : QString();
}
int PlaylistView::shownTrackRows() const { return rows_; }
// True both while waiting for the first tracks and while more are to follow the rows shown.
bool PlaylistView::showsListLoader() const { return loader_ != nullptr; }

void PlaylistView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (cover_) {
    // The cover takes 62% of the width up to 300 px: a 400 px page gives 248, a 600 px page the
    // full 300.
    const int side = std::min(int(width() * 0.62), 300);
    cover_->setFixedSize(side, side);
  }
}

void PlaylistView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  // A wash of the cover's colour behind the header.
  if (cubit_ && cubit_->palette() && cubit_->palette()->dominantColor) {
    QColor top = cubit_->palette()->dominantColor->color;
    top.setAlphaF(0.35);
    // The colour fades out at 55% of the height, at 440 on a page 800 high. Below that the
    // gradient continues with its last colour, the plain background.
    QLinearGradient wash(0, 0, 0, height() * 0.55);
    wash.setColorAt(0, top);
    wash.setColorAt(1, kBackground);
    p.fillRect(rect(), wash);
  }
}

}  // namespace corvane::app
