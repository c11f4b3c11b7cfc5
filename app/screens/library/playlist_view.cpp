#include "app/screens/library/playlist_view.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/progress_spinner.h"

#include <QHBoxLayout>
#include <cmath>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/library/playlist_edit_view.h"
#include "app/screens/library/playlist_playback.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"

namespace corvane::app {

namespace {

using PlaylistViewStatus = CurrentPlaylistLoadStatus;

QString coverOf(const Playlist& playlist) {
  if (playlist.tracks().isEmpty()) return {};
  const auto& art = playlist.tracks().front().thumbnail();
  return art.urlHigh().value_or(art.url());
}

QCoro::Task<> removeFromPlaylist(QPointer<QWidget> page, QPointer<CurrentPlaylistCubit> cubit,
                                 bridge::Track track) {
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
  auto loading = cubit->ensureAllTracksLoaded();
  co_await loading;
  if (!page || !cubit) co_return;
  Navigator* navigator = nullptr;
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

QString getArtists(const QList<bridge::Track>& tracks) {
  QStringList names;
  for (const auto& track : tracks) {
    for (const auto& artist : track.artists().get()) names << artist.name();
    if (names.size() > 4) break;
  }
  names.removeDuplicates();
  return names.join(QStringLiteral(", ")) + QStringLiteral(" +");
}

namespace {

// A round 44 px action with its tooltip; dimmed when it has no action.
class CircleIconButton : public IconButton {
 public:
  CircleIconButton(Glyph glyph, const QString& tooltip, std::function<void()> onTap,
                   QWidget* parent, QColor color = AppColors::lightText, bool tinted = false)
      : IconButton(glyph, tooltip, onTap, parent, 44,
                   onTap ? color : withAlpha(color, 0.35)),
        tinted_(tinted) {
    if (!onTap) setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tone = tinted_ ? AppColors::accent : AppColors::onBackground;
    p.setPen(QPen(withAlpha(tone, tinted_ ? 0.45 : 0.12), 1));
    p.setBrush(withAlpha(tone, tinted_ ? 0.18 : 0.08));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.end();
    IconButton::paintEvent(event);
  }

 private:
  bool tinted_;
};

// The right panel of the wide layout: a rounded pane with a faint border; flat when narrow.
class ListPanel : public QWidget {
 public:
  using QWidget::QWidget;
  void setFramed(bool framed) {
    framed_ = framed;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!framed_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(AppColors::onBackground, 0.08), 1));
    p.setBrush(withAlpha(AppColors::background, 0.35));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
  }

 private:
  bool framed_ = false;
};

qreal relativeLuminance(const QColor& c) {
  auto channel = [](qreal v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor shiftedLightness(const QColor& color, qreal by) {
  float h = 0, s = 0, l = 0, a = 0;
  color.getHslF(&h, &s, &l, &a);
  return QColor::fromHslF(h, s, std::clamp<float>(l + float(by), 0.f, 1.f), a);
}

// One figure of the information dialog.
class InfoTile : public QWidget {
 public:
  InfoTile(const QString& label, const QString& value, Glyph icon, QColor color, QWidget* parent)
      : QWidget(parent), icon_(icon), color_(color) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AppSpacing::xxl + AppSpacing::s, AppSpacing::xs + AppSpacing::xxs, 0,
                            AppSpacing::xs + AppSpacing::xxs);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(AppSpacing::xxs);
    auto* caption = new QLabel(label, this);
    caption->setFont(pixelFont(AppTextSizes::small));
    setTextColor(caption, withAlpha(color, 0.5));
    column->addWidget(caption);
    auto* text = new QLabel(value, this);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFont(pixelFont(AppTextSizes::body));
    setTextColor(text, color);
    column->addWidget(text);
    row->addLayout(column, 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlyph(p, icon_, QRectF(4, (height() - 20) / 2.0, 20, 20), color_);
  }

 private:
  Glyph icon_;
  QColor color_;
};

// The list's loader: a small spinner centred in a row of its own.
QWidget* playlistListLoader(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("playlistListLoader"));
  auto* box = new QVBoxLayout(row);
  box->setContentsMargins(0, AppSpacing::l, 0, AppSpacing::l);
  box->addWidget(new ProgressSpinner(AppColors::accent, 24, 2.5, row), 0, Qt::AlignCenter);
  return row;
}

}  // namespace

std::pair<QColor, QColor> playlistInfoColors(const std::optional<ColorPalette>& palette) {
  QColor text = AppColors::onBackground;
  QColor background = AppColors::background;
  if (palette) {
    if (palette->lightVibrantColor) text = palette->lightVibrantColor->color;
    if (palette->dominantColor) {
      background = palette->dominantColor->color;
    } else if (palette->darkMutedColor) {
      background = palette->darkMutedColor->color;
    }
  }
  const qreal textLuminance = relativeLuminance(text);
  if (textLuminance > 0 && relativeLuminance(background) / textLuminance > 0.05) {
    text = shiftedLightness(text, 0.1);
    background = shiftedLightness(background, -0.1);
  }
  // Pure black and pure white read harsh on the dialog: the page's own tones take their place.
  if (background.rgb() == AppColors::scrim.rgb()) background = AppColors::playlistInfoShade;
  if (text.rgb() == AppColors::onBackground.rgb()) text = AppColors::text;
  return {background, text};
}

PlaylistInfoDialog::PlaylistInfoDialog(const CurrentPlaylistState& state, QColor background,
                                       QColor text, QWidget* parent)
    : QWidget(parent), background_(background) {
  const auto& texts = textsOf(parent ? parent : this);
  const Playlist& playlist = state.playlist;
  rows_ << std::pair{texts.playlistTrackCountLabel(), QString::number(playlist.tracks().size())};
  QString artists;
  if (playlist.artists()) {
    QStringList names;
    for (const auto& artist : *playlist.artists()) names << artist.name();
    artists = names.join(QStringLiteral(", "));
  } else {
    artists = getArtists(playlist.tracks());
  }
  rows_ << std::pair{texts.searchArtists(), artists};
  if (playlist.description() && !playlist.description()->isEmpty()) {
    rows_ << std::pair{texts.playlistDescription(), *playlist.description()};
  }
  if (playlist.updatedAt()) {
    rows_ << std::pair{texts.pluginManagerDetailLastUpdated(),
                       playlist.updatedAt()->toString(Qt::ISODate)};
  }
  const Glyph icons[] = {Glyph::musicNote, Glyph::follow, Glyph::info, Glyph::calendar};

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 20);
  column->setSpacing(AppSpacing::m);
  title_ = new QLabel(playlist.name(), this);
  title_->setWordWrap(true);
  title_->setFont(pixelFont(AppTextSizes::sectionTitle, QFont::Bold));
  setTextColor(title_, text);
  column->addWidget(title_);
  auto* scroll = pageScrollArea(this);
  body_ = new QWidget(this);
  auto* list = new QVBoxLayout(body_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  int i = 0;
  for (const auto& [label, value] : rows_) {
    // The description and the date keep their own icons when a row before them is absent.
    Glyph icon = icons[std::min(i, 3)];
    if (label == texts.playlistDescription()) icon = Glyph::info;
    if (label == texts.pluginManagerDetailLastUpdated()) icon = Glyph::calendar;
    list->addWidget(new InfoTile(label, value, icon, text, body_));
    ++i;
  }
  setPageContent(scroll, body_);
  column->addWidget(scroll, 1);
}

QString PlaylistInfoDialog::titleText() const { return title_->text(); }

QSize PlaylistInfoDialog::sizeHint() const {
  const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
  const int room = window ? window->width() - 48 : 500;
  const int w = std::clamp(room, 280, 500);
  // A little room over the rows' own heights, so that a short list shows no scroll bar.
  const int natural =
      22 + title_->heightForWidth(w - 48) + 12 + body_->sizeHint().height() + 24 + 20;
  const int tallest = window ? int(window->height() * 0.85) : natural;
  return {w, std::min(natural, tallest)};
}

void PlaylistInfoDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_);
  p.drawRoundedRect(QRectF(rect()), 20, 20);
}

QCoro::Task<> showPlaylistInfo(QWidget* context, CurrentPlaylistState state, QColor background,
                               QColor text) {
  if (!context) co_return;
  auto* dialog = new PlaylistInfoDialog(state, background, text, context);
  QPointer<ModalRoute> route = ModalRoute::push(context, dialog);
  if (route) {
    auto closing = route->untilPopped();
    co_await closing;
  }
}

DownloadQueueDialog::DownloadQueueDialog(QList<bridge::Track> tracks,
                                         std::function<void(const bridge::Track&)> start,
                                         QWidget* parent)
    : QWidget(parent), tracks_(std::move(tracks)), start_(std::move(start)) {
  const auto& texts = textsOf(parent ? parent : this);
  setFixedWidth(320);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 20);
  column->setSpacing(AppSpacing::s + AppSpacing::xxs);
  auto* heading = new QLabel(texts.dialogAddingToDownloadQueue(), this);
  heading->setFont(pixelFont(AppTextSizes::large, QFont::Bold));
  setTextColor(heading, AppColors::lightText);
  column->addWidget(heading);
  count_ = new QLabel(this);
  count_->setFont(pixelFont(AppTextSizes::small));
  setTextColor(count_, AppColors::mutedText);
  column->addWidget(count_);
  bar_ = new QWidget(this);
  bar_->setFixedHeight(6);
  column->addWidget(bar_);
  current_ = new QLabel(this);
  current_->setWordWrap(true);
  current_->setFont(pixelFont(AppTextSizes::small));
  setTextColor(current_, AppColors::lightText);
  current_->setMaximumHeight(QFontMetrics(current_->font()).lineSpacing() * 2 + 2);
  column->addWidget(current_);
  count_->setText(countText());
}

QString DownloadQueueDialog::countText() const {
  return QString::number(index_) + u'/' + QString::number(tracks_.size()) +
         QStringLiteral(" items");
}

QString DownloadQueueDialog::currentTitle() const { return title_; }

QSize DownloadQueueDialog::sizeHint() const { return {320, layout()->sizeHint().height()}; }

void DownloadQueueDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(started_, true)) return;
  // The work starts once the dialog has been shown.
  QTimer::singleShot(0, this, &DownloadQueueDialog::step);
}

void DownloadQueueDialog::step() {
  if (index_ >= tracks_.size()) {
    title_.clear();
    index_ = int(tracks_.size());
    count_->setText(countText());
    current_->clear();
    update();
    Q_EMIT finished();
    if (auto* route = ModalRoute::of(this)) route->pop();
    return;
  }
  const bridge::Track track = tracks_[index_];
  title_ = track.title();
  count_->setText(countText());
  current_->setText(title_);
  update();
  Q_EMIT stepped(index_, title_);
  // Each download runs on its own; a failure of one is the downloader's to report.
  if (start_) start_(track);
  ++index_;
  QTimer::singleShot(stepMs, this, &DownloadQueueDialog::step);
}

void DownloadQueueDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::background);
  p.drawRoundedRect(QRectF(rect()), 20, 20);
  const QRectF track = QRectF(bar_->geometry());
  p.setBrush(withAlpha(AppColors::onBackground, 0.1));
  p.drawRoundedRect(track, 3, 3);
  // The bar shows the track being queued now, as its counter does.
  const int shown = std::max(0, std::min(index_, int(tracks_.size())) -
                                    (index_ < tracks_.size() || title_.isEmpty() ? 0 : 1));
  const qreal fraction =
      tracks_.isEmpty() ? 0 : std::clamp(qreal(shown) / qreal(tracks_.size()), 0.0, 1.0);
  if (fraction > 0) {
    p.setBrush(AppColors::accent);
    p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, track.height())), 3,
                      3);
  }
}

PlaylistView::PlaylistView(CurrentPlaylistCubit& cubit, std::optional<QString> name,
                           QWidget* parent, PlaylistPlayback playback)
    : QWidget(parent), cubit_(&cubit), name_(std::move(name)), playback_(std::move(playback)) {
  backdrop_ = new PageBackdrop(0.0, 0.7, 0.55, this);
  backdrop_->lower();
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(AppSpacing::l, AppSpacing::s, AppSpacing::l, 0);
  bar->addWidget(new CircleIconButton(Glyph::back, textsOf(this).settingsBack(), [this] {
    if (onBack_) onBack_();
  }, this));
  bar->addStretch(1);
  page->addLayout(bar);

  auto* content = new QHBoxLayout;
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  leftPanel_ = new QWidget(this);
  auto* left = new QVBoxLayout(leftPanel_);
  left->setContentsMargins(AppSpacing::xl, 0, AppSpacing::xl, AppSpacing::xl);
  leftPanel_->hide();
  content->addWidget(leftPanel_);
  rightPanel_ = new ListPanel(this);
  auto* right = new QVBoxLayout(rightPanel_);
  right->setContentsMargins(0, 0, 0, 0);
  content->addWidget(rightPanel_, 1);
  page->addLayout(content, 1);

  scroll_ = pageScrollArea(rightPanel_);
  right->addWidget(scroll_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { checkPaging(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { checkPaging(); });

  startDownload_ = [this](const bridge::Track& track) {
    if (downloader_) plugins::startDetached(downloader_->downloadSong(track, false));
  };
  connect(&cubit, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  rebuild();
  if (playback_.listenQueue) {
    queueSubscription_ = playback_.listenQueue([this](const QString& title, bool playing) {
      queueTitle_ = title;
      queuePlaying_ = playing;
      showPlaying();
    });
  }
  if (playback_.listenCurrentId) {
    currentSubscription_ = playback_.listenCurrentId([this](const QString& id) {
      if (list_) list_->tracks().setCurrentTrackId(id);
    });
  }
}

void PlaylistView::setDownloader(DownloaderCubit* downloader) {
  disconnect(downloaderConnection_);
  downloader_ = downloader;
  if (downloader) {
    downloaderConnection_ = connect(downloader, &StateHolderBase::stateChanged, this,
                                    [this] { rebuildDownload(); });
  }
  rebuildDownload();
}

void PlaylistView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (loadStarted_ || !cubit_) return;
  QString name = name_.value_or(QString());
  if (name.trimmed().isEmpty()) name = cubit_->state().playlist.name();
  if (name.trimmed().isEmpty()) return;
  loadStarted_ = true;
  requested_ = name;
  showPlaying();
  QTimer::singleShot(0, this, [this, name] { plugins::startDetached(load(name)); });
}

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

bool PlaylistView::showsRequested() const {
  return cubit_ && requested_ && cubit_->state().playlist.name() == *requested_;
}

void PlaylistView::rebuild() {
  if (!cubit_) return;
  if (!header_) {
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("playlistBody"));
    bodyColumn_ = new QVBoxLayout(body_);
    // The body is never squeezed below its rows: the scroll area scrolls it instead.
    bodyColumn_->setSizeConstraint(QLayout::SetMinimumSize);
    bodyColumn_->setContentsMargins(8, 0, 8, 120);
    bodyColumn_->setSpacing(0);
    header_ = new QWidget(body_);
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    cover_ = new RoundedImage(std::nullopt, QSize(240, 240), 18, header_);
    headerColumn->addWidget(cover_, 0, Qt::AlignHCenter);
    headerColumn->addSpacing(AppSpacing::xl + AppSpacing::xs);
    title_ = new QLabel(header_);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(pixelFont(AppTextSizes::rankLarge, QFont::Bold));
    setTextColor(title_, AppColors::lightText);
    headerColumn->addWidget(title_);
    headerColumn->addSpacing(AppSpacing::s);
    subtitle_ = new QLabel(header_);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setFont(pixelFont(AppTextSizes::subtitle));
    subtitle_->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(AppColors::lightText, 0.63)));
    headerColumn->addWidget(subtitle_);
    headerColumn->addSpacing(AppSpacing::xl);
    auto* actionsHost = new QWidget(header_);
    actionsHost->setObjectName(QStringLiteral("playlistActions"));
    auto* actions = new QHBoxLayout(actionsHost);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    headerColumn->addWidget(actionsHost, 0, Qt::AlignHCenter);
    bodyColumn_->addWidget(header_);
    bodyColumn_->addSpacing(AppSpacing::l);

    listHost_ = new QWidget(body_);
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    bodyColumn_->addWidget(listHost_);
    // The page scrolls as a whole, header included: the list is as tall as its rows and only
    // the rows in sight are painted.
    list_ = new TrackListView({.numbered = true, .moreButton = true, .entrance = true},
                              TrackListModel::Subtitle::artists, body_);
    list_->setObjectName(QStringLiteral("playlistTracks"));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->hide();
    bodyColumn_->addWidget(list_);
    connect(list_, &TrackListView::trackActivated, this, [this](int index) {
      plugins::startDetached([](QPointer<PlaylistView> self, int index) -> QCoro::Task<> {
        auto full = co_await self->fullPlaylist();
        if (self && full && self->playback_.loadPlaylist) {
          self->playback_.loadPlaylist(*full, true, index, false);
        }
      }(this, index));
    });
    connect(list_, &TrackListView::optionsRequested, this, [this](int index, const QRect&) {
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
              scroll_->ensureVisible(centre.x(), centre.y(), 0, row.height());
            });
    loaderHost_ = new QWidget(body_);
    loaderLayout_ = new QVBoxLayout(loaderHost_);
    loaderLayout_->setContentsMargins(0, 0, 0, 0);
    bodyColumn_->addWidget(loaderHost_);
    bodyColumn_->addStretch(1);
    setPageContent(scroll_, body_);
    applyLayout();
  }
  rebuildHeader();
  rebuildList();
  rebuildActions();
  showPlaying();
}

bool PlaylistView::playsThis() const {
  // The holder may still hold the playlist opened before this one: the queue is compared with
  // the name this page shows, not with what the holder holds.
  return queuePlaying_ && queueTitle_ == shownName();
}

void PlaylistView::showPlaying() {
  if (!play_) return;
  const bool playing = playsThis();
  play_->setPlaying(playing);
  play_->setToolTip(playing ? textsOf(this).buttonPause() : textsOf(this).buttonPlay());
}

QString PlaylistView::shownName() const {
  if (!cubit_) return requested_.value_or(QString());
  return showsRequested() || !requested_ ? cubit_->state().playlist.name() : *requested_;
}

void PlaylistView::rebuildActions() {
  const bool empty = cubit_->state().playlist.tracks().isEmpty();
  auto* host = header_->findChild<QWidget*>(QStringLiteral("playlistActions"));
  auto* row = static_cast<QHBoxLayout*>(host->layout());
  // Rebuilt only when the emptiness of the loaded list changes; the first time always.
  if (!actions_.isEmpty() && shuffle_ && (shuffle_->property("empty").toBool() == empty)) {
    return;
  }
  for (auto* w : actions_) w->deleteLater();
  actions_.clear();
  while (auto* item = row->takeAt(0)) delete item;
  play_ = nullptr;
  const auto& texts = textsOf(this);
  std::function<void()> shuffle;
  if (!empty) {
    shuffle = [this] {
      plugins::startDetached([](QPointer<PlaylistView> self) -> QCoro::Task<> {
        auto full = co_await self->fullPlaylist();
        if (self && full && self->playback_.loadPlaylist) {
          self->playback_.loadPlaylist(*full, true, 0, true);
        }
      }(this));
    };
  }
  shuffle_ = new CircleIconButton(Glyph::shuffle, texts.playlistShuffle(), shuffle, host);
  shuffle_->setProperty("empty", empty);
  actions_ << shuffle_;
  download_ = nullptr;
  downloadSlot_ = new QWidget(host);
  downloadSlot_->setFixedSize(44, 44);
  actions_ << downloadSlot_;
  auto play = [this] {
    if (cubit_ && cubit_->state().playlist.tracks().isEmpty()) return;
    plugins::startDetached([](QPointer<PlaylistView> self) -> QCoro::Task<> {
      auto full = co_await self->fullPlaylist();
      if (!self || !full) co_return;
      if (const auto& resume = self->playback_.playOrResumePlaylist) resume(*full);
    }(this));
  };
  auto pause = [this] {
    if (const auto& pause = playback_.pause) pause();
  };
  play_ = new PlayPauseButton(60, play, pause, playsThis(), host);
  play_->setToolTip(playsThis() ? texts.buttonPause() : texts.buttonPlay());
  play_->setAccessibleName(texts.buttonPlay());
  // The player's own button, with its glow.
  actions_ << play_;
  actions_ << new CircleIconButton(Glyph::info, texts.buttonInfo(), [this] { showInfo(); }, host);
  actions_ << new CircleIconButton(Glyph::more, texts.buttonMore(), [this] {
    if (!cubit_) return;
    showPlaylistOptsInrSheet(this, cubit_->state().playlist,
                             [page = QPointer<PlaylistView>(this), cubit = cubit_] {
                               plugins::startDetached(openEditor(page, cubit));
                             });
  }, host);
  const int gaps[] = {12, 16 - 12, 16 - 12, 12};
  for (int i = 0; i < actions_.size(); ++i) {
    if (i > 0) row->addSpacing(gaps[i - 1]);
    row->addWidget(actions_[i], 0, Qt::AlignVCenter);
    actions_[i]->show();
  }
  rebuildDownload();
}

void PlaylistView::rebuildDownload() {
  QWidget* slot = downloadSlot_;
  if (!slot || !cubit_) return;
  const auto& tracks = cubit_->state().playlist.tracks();
  bool all = !tracks.isEmpty() && downloader_;
  if (all) {
    QSet<QString> have;
    for (const auto& t : downloader_->state().downloaded) have.insert(t.id());
    for (const auto& t : tracks) {
      if (!have.contains(t.id())) {
        all = false;
        break;
      }
    }
  }
  if (download_ && all == allDownloaded_ &&
      download_->property("empty").toBool() == tracks.isEmpty()) {
    return;
  }
  allDownloaded_ = all;
  delete download_;
  const auto& texts = textsOf(this);
  if (all) {
    download_ = new CircleIconButton(Glyph::check, texts.playlistAllDownloadedTooltip(), {}, slot,
                                     AppColors::accent, true);
    // Nothing to do: the mark only says so, but it is not dimmed.
    download_->setGlyph(Glyph::check, AppColors::accent);
  } else {
    std::function<void()> action;
    if (!tracks.isEmpty()) action = [this] { plugins::startDetached(downloadAll()); };
    download_ = new CircleIconButton(Glyph::download, texts.playlistDownloadTooltip(), action, slot);
  }
  download_->setProperty("empty", tracks.isEmpty());
  download_->move(0, 0);
  download_->show();
}

QWidget* PlaylistView::actionButton(const QString& tooltip) const {
  if (download_ && download_->toolTip() == tooltip) return download_;
  for (auto* w : actions_) {
    if (w->toolTip() == tooltip) return w;
  }
  if (play_ && play_->toolTip() == tooltip) return play_;
  return nullptr;
}

void PlaylistView::showInfo() {
  if (!cubit_) return;
  const auto [background, text] = playlistInfoColors(cubit_->palette());
  plugins::startDetached(showPlaylistInfo(this, cubit_->state(), background, text));
}

QCoro::Task<> PlaylistView::downloadAll() {
  QPointer<PlaylistView> self(this);
  QPointer<CurrentPlaylistCubit> cubit = cubit_;
  if (!cubit) co_return;
  auto loading = cubit->ensureAllTracksLoaded();
  const Playlist all = co_await loading;
  if (!self || all.tracks().isEmpty()) co_return;
  const auto& texts = textsOf(this);
  auto confirmed = std::make_shared<bool>(false);
  QPointer<ModalRoute> asking = pushCorvaneDialog(
      this, texts.dialogDownloadPlaylist(),
      texts.dialogDownloadPlaylistMessage(all.tracks().size(), all.name()),
      glyphIcon(Glyph::download, AppColors::accent),
      QList<CorvaneDialogAction>{{texts.buttonCancel(), {}},
                                 {texts.dialogDownloadAll(), [confirmed] { *confirmed = true; },
                                  false, true}});
  if (asking) {
    auto answered = asking->untilPopped();
    co_await answered;
  }
  if (!self || !*confirmed) co_return;
  auto* progress = new DownloadQueueDialog(all.tracks(), startDownload_, this);
  ModalRoute::Options options;
  options.barrierDismissible = false;
  QPointer<ModalRoute> running = ModalRoute::push(this, progress, options);
  if (running) {
    auto closing = running->untilPopped();
    co_await closing;
  }
  if (!self) co_return;
  // The count covers every track, whatever became of single downloads.
  SnackbarService::showMessage(textsOf(this).snackbarSongsAddedToQueue(all.tracks().size()));
}

void PlaylistView::applyLayout() {
  if (!header_) return;
  const bool wide = width() >= wideLayoutWidth;
  const bool changed = wide != wide_ || !header_->parentWidget();
  wide_ = wide;
  auto* left = static_cast<QVBoxLayout*>(leftPanel_->layout());
  if (changed) {
    if (wide) {
      bodyColumn_->removeWidget(header_);
      // The gap under the header goes with it.
      if (auto* gap = bodyColumn_->itemAt(0); gap && gap->spacerItem()) {
        bodyColumn_->removeItem(gap);
        delete gap;
      }
      header_->setParent(leftPanel_);
      left->addStretch(1);
      left->addWidget(header_);
      left->addStretch(1);
      header_->show();
      leftPanel_->show();
      bodyColumn_->setContentsMargins(AppSpacing::m, AppSpacing::l, AppSpacing::m, AppSpacing::l);
      rightPanel_->layout()->setContentsMargins(1, 1, 1, 1);
      static_cast<QBoxLayout*>(rightPanel_->parentWidget()->layout())
          ->itemAt(1)
          ->layout()
          ->setContentsMargins(0, 0, AppSpacing::xl, AppSpacing::xl);
    } else {
      left->removeWidget(header_);
      while (auto* item = left->takeAt(0)) delete item;
      header_->setParent(body_);
      bodyColumn_->insertWidget(0, header_);
      bodyColumn_->insertSpacing(1, 16);
      header_->show();
      leftPanel_->hide();
      bodyColumn_->setContentsMargins(8, 0, 8, 120);
      rightPanel_->layout()->setContentsMargins(0, 0, 0, 0);
      static_cast<QBoxLayout*>(rightPanel_->parentWidget()->layout())
          ->itemAt(1)
          ->layout()
          ->setContentsMargins(0, 0, 0, 0);
    }
    static_cast<ListPanel*>(rightPanel_)->setFramed(wide);
  }
  if (wide) {
    leftPanel_->setFixedWidth(std::max(int(width() * 0.35), 340));
    const int side = std::max(120, std::min(leftPanel_->width() - 48, height() - 330));
    cover_->setFixedSize(side, side);
  } else {
    const int side = std::min(int(width() * 0.62), 300);
    cover_->setFixedSize(side, side);
  }
}

void PlaylistView::rebuildHeader() {
  const auto& state = cubit_->state();
  const auto& texts = textsOf(this);
  const bool own = showsRequested() || !requested_;
  const QString name = shownName();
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
  if (cover != coverUrl_) {
    coverUrl_ = cover;
    cover_->setUrl(cover.isEmpty() ? std::nullopt : std::optional<QString>(cover));
    backdrop_->setImage(cover, std::nullopt);
    backdrop_->setVisible(!cover.isEmpty());
  }
}

void PlaylistView::rebuildList() {
  const auto& state = cubit_->state();
  const auto& texts = textsOf(this);
  for (auto* layout : {listLayout_, loaderLayout_}) {
    while (auto* item = layout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
  }
  signBoard_ = nullptr;
  loader_ = nullptr;
  rows_ = 0;
  if (requested_ && showsRequested() && state.status == PlaylistViewStatus::error) {
    signBoard_ = SignBoardWidget::error(state.errorMessage.value_or(texts.playlistFailedToLoad()),
                                        nullptr, listHost_);
    listLayout_->addWidget(signBoard_);
    list_->hide();
    return;
  }
  const auto& tracks = state.playlist.tracks();
  if (tracks.isEmpty()) {
    if (state.status == PlaylistViewStatus::initial ||
        state.status == PlaylistViewStatus::loading ||
        state.status == PlaylistViewStatus::partial) {
      loader_ = playlistListLoader(listHost_);
      listLayout_->addWidget(loader_);
    } else {
      signBoard_ = new SignBoardWidget(texts.playlistEmptyState(), Glyph::musicNote, listHost_);
      listLayout_->addSpacing(AppSpacing::xxxl);
      listLayout_->addWidget(signBoard_);
      listLayout_->addSpacing(AppSpacing::xxxl);
    }
    list_->hide();
    return;
  }
  list_->tracks().setTracks(tracks);
  list_->setFixedHeight(int(tracks.size()) * TrackRowPainter::height);
  list_->show();
  rows_ = int(tracks.size());
  if (state.hasMore) {
    loader_ = playlistListLoader(loaderHost_);
    loaderLayout_->addWidget(loader_);
  }
}

void PlaylistView::checkPaging() {
  if (!cubit_ || !cubit_->state().hasMore || !requested_) return;
  auto* bar = scroll_->verticalScrollBar();
  if (bar->maximum() - bar->value() < pagingDistance) {
    plugins::startDetached(cubit_->loadMoreTracks());
  }
}

QCoro::Task<std::optional<Playlist>> PlaylistView::fullPlaylist() {
  QPointer<PlaylistView> self(this);
  QPointer<CurrentPlaylistCubit> cubit = cubit_;
  if (!cubit) co_return std::nullopt;
  auto loading = cubit->ensureAllTracksLoaded();
  const Playlist all = co_await loading;
  if (!self || all.tracks().isEmpty()) co_return std::nullopt;
  co_return Playlist(all.tracks(), all.name(), PlaylistType::userPlaylist);
}

QString PlaylistView::titleText() const { return title_ ? title_->text() : QString(); }
QString PlaylistView::subtitleText() const { return subtitle_ ? subtitle_->text() : QString(); }
QString PlaylistView::signBoardMessage() const {
  return signBoard_ ? signBoard_->message() : QString();
}
int PlaylistView::shownTrackRows() const { return rows_; }
bool PlaylistView::showsListLoader() const { return loader_ != nullptr; }

void PlaylistView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_->setGeometry(rect());
  applyLayout();
}

void PlaylistView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

}  // namespace corvane::app
