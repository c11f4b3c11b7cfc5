#include "app/screens/browse/artist_view.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include "app/blocs/library/library_items_cubit.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/models/playlist.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/navigation/hero_transition.h"
#include "app/screens/browse/browse_header.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/search/search_result_card.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/corvane_music_player.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app {

using namespace browse_kit;

namespace {

// Room kept free under the tabs' last row, for the player that floats over the page's bottom.
constexpr int kArtistListEnd = 100;

QWidget* signBox(const QString& text, Glyph glyph, QWidget* parent) {
  return centredSign(new SignBoardWidget(text, glyph), parent, 200);
}

}  // namespace

ArtistTabStrip::ArtistTabStrip(QWidget* parent) : Clickable(parent) {
  setFixedHeight(60);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
}

void ArtistTabStrip::setLabels(const QString& first, const QString& second) {
  labels_[0] = first;
  labels_[1] = second;
  update();
}

void ArtistTabStrip::setCurrent(int index) {
  if (current_ == index) return;
  current_ = index;
  update();
}

QRectF ArtistTabStrip::box() const {
  const qreal w = std::min<qreal>(400, width() - 48);
  return {(width() - w) / 2.0, 8, w, 44};
}

void ArtistTabStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), withAlpha(AppColors::background, 0.94));
  const QRectF b = box();
  p.setPen(QPen(withAlpha(AppColors::text, 0.10), 1));
  p.setBrush(withAlpha(AppColors::text, 0.05));
  p.drawRoundedRect(b, 22, 22);
  p.setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
  for (int i = 0; i < 2; ++i) {
    const QRectF half(b.x() + i * b.width() / 2, b.y(), b.width() / 2, b.height());
    if (i == current_) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(AppColors::accent, 0.16));
      p.drawRoundedRect(half.adjusted(4, 4, -4, -4), AppRadii::pill, AppRadii::pill);
    }
    p.setPen(i == current_ ? AppColors::accent : withAlpha(AppColors::text, 0.7));
    p.drawText(half, Qt::AlignCenter,
               QFontMetrics(p.font()).elidedText(labels_[i], Qt::ElideRight, int(half.width()) - 12));
  }
  paintFocusRing(p, 22, b);
}

bool ArtistTabStrip::hitButton(const QPoint& pos) const { return box().contains(pos); }

void ArtistTabStrip::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = event->position();
  Clickable::mousePressEvent(event);
}

void ArtistTabStrip::keyPressEvent(QKeyEvent* event) {
  pressedAt_.reset();
  Clickable::keyPressEvent(event);
}

void ArtistTabStrip::choose() {
  const int index =
      pressedAt_ ? (pressedAt_->x() < box().center().x() ? 0 : 1) : 1 - current_;
  pressedAt_.reset();
  setCurrent(index);
  Q_EMIT chosen(index);
}

ArtistView::ArtistView(BrowseServices services, bridge::ArtistSummary artist, QString pluginId,
                       QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      artist_(std::move(artist)),
      pluginId_(std::move(pluginId)) {
  setObjectName(QStringLiteral("artistView"));
  contentBloc_ = std::make_unique<ContentBloc>(*services_.pluginService);
  backdrop_ = new PageBackdrop(0.40, 0.90, 0.45, this);

  scroll_ = pageScrollArea(this);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("artistContent"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, kHeaderTop, 0, 0);
  // The scroll area never squeezes the page below what its parts need.
  column->setSizeConstraint(QLayout::SetMinimumSize);
  column->setSpacing(0);

  // A radius of the larger side keeps both sizes round.
  header_ = new BrowseHeader(QSize(150, 150), 100, BrowseHeader::Lines::atBottom, content_);
  header_->box()->setContentsMargins(AppSpacing::xl, 0, AppSpacing::xl, AppSpacing::l);
  header_->column()->setSpacing(AppSpacing::s);
  portrait_ = header_->artwork();
  portrait_->setObjectName(QStringLiteral("artistPortrait"));
  HeroTransition::setTag(portrait_, portraitTag());
  subtitle_ = header_->addLine(pixelFont(AppTextSizes::small, QFont::Bold), AppColors::accent);
  name_ = header_->addLine(pixelFont(AppTextSizes::title, QFont::Bold), AppColors::lightText);
  name_->setObjectName(QStringLiteral("artistName"));
  counts_ = header_->addLine(pixelFont(AppTextSizes::small, QFont::DemiBold),
                             withAlpha(AppColors::text, 0.6));
  description_ = header_->addLine(pixelFont(AppTextSizes::small), withAlpha(AppColors::text, 0.6));
  description_->setMaximumHeight(QFontMetrics(description_->font()).lineSpacing() * 4);
  header_->column()->addSpacing(AppSpacing::m);
  play_ = new PremiumPlayButton(QString(), header_);
  play_->setObjectName(QStringLiteral("playButton"));
  connect(play_, &QAbstractButton::clicked, this, [this] { playFrom(0); });
  header_->addAction(play_);
  if (services_.library) {
    heart_ = new PremiumCircularButton(Glyph::heart, QString(), header_);
    heart_->setObjectName(QStringLiteral("heartButton"));
    connect(heart_, &QAbstractButton::clicked, this, [this] { toggleSaved(); });
    header_->addAction(heart_);
  }
  link_ = new PremiumCircularButton(Glyph::link, QString(), header_);
  link_->setObjectName(QStringLiteral("linkButton"));
  connect(link_, &QAbstractButton::clicked, this, [this] {
    const auto url = shown().url();
    if (!url || url->isEmpty()) return;
    SnackbarService::showMessage(textsOf(this).snackbarOpeningArtistPage());
    services_.openLink(*url);
  });
  header_->addAction(link_);
  column->addWidget(header_);

  strip_ = new ArtistTabStrip(content_);
  column->addWidget(strip_);

  // Spinner, error text or the two tab pages.
  states_ = new QStackedWidget(content_);
  stateBox_ = new QWidget(states_);
  new QVBoxLayout(stateBox_);
  states_->addWidget(stateBox_);
  tabs_ = new QStackedWidget(states_);
  auto* songs = new QWidget(tabs_);
  songsColumn_ = new QVBoxLayout(songs);
  songsColumn_->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, kArtistListEnd);
  songsColumn_->setSpacing(0);
  list_ = new TrackListView({.numbered = false,
                             .moreButton = static_cast<bool>(services_.openTrackOptions),
                             .entrance = true},
                            TrackListModel::Subtitle::artists, songs);
  list_->setObjectName(QStringLiteral("artistTopSongs"));
  list_->setLinkServices(services_);
  songsColumn_->addWidget(list_);
  songsColumn_->addStretch(1);
  connect(list_, &TrackListView::trackActivated, this, [this](int row) { playFrom(row); });
  connect(list_, &TrackListView::optionsRequested, this, [this](int row, const QRect&) {
    if (services_.openTrackOptions) services_.openTrackOptions(this, list_->shownTrack(row));
  });
  tabs_->addWidget(songs);
  auto* albums = new QWidget(tabs_);
  auto* albumColumn = new QVBoxLayout(albums);
  albumColumn->setContentsMargins(0, 0, 0, kArtistListEnd);
  albumColumn->setSpacing(0);
  grid_ = new ResponsiveGrid(AlbumCard::kTextHeight, albums);
  grid_->setObjectName(QStringLiteral("artistAlbums"));
  albumColumn->addWidget(grid_);
  albumsSpinner_ = centredSpinner(albums, 72);
  albumsSpinner_->hide();
  albumColumn->addWidget(albumsSpinner_);
  albumColumn->addStretch(1);
  tabs_->addWidget(albums);
  states_->addWidget(tabs_);
  column->addWidget(states_, 1);
  setPageContent(scroll_, content_);
  list_->scrollWithPage(scroll_);

  // The strip stays in view: a copy pinned to the top once the real one scrolls away.
  pinned_ = new ArtistTabStrip(this);
  pinned_->hide();
  for (ArtistTabStrip* s : {strip_, pinned_}) {
    connect(s, &ArtistTabStrip::chosen, this, [this](int index) { showTab(index); });
  }

  back_ = new PremiumCircularButton(Glyph::back, QString(), this);
  back_->setObjectName(QStringLiteral("backButton"));
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->back();
  });

  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placePinned(); });
  // Only the albums tab pages, near the end of its grid.
  pager_ = std::make_unique<EndPager>(
      scroll_, kPagingDistance,
      [this]() -> std::optional<QString> {
        const ContentState& state = contentBloc_->state();
        if (tabs_->currentIndex() != 1 || bodyKind_ != QStringLiteral("tabs") ||
            !state.artistDetails || state.artistDetailStatus != DetailStatus::loaded) {
          return std::nullopt;
        }
        return state.artistDetails->albums().nextPageToken();
      },
      [this](const QString& token) {
        contentBloc_->add(LoadMoreArtistAlbums{pluginId_, artist_.id(), token});
      });
  connect(contentBloc_.get(), &StateHolderBase::stateChanged, this, [this] { onState(); });
  if (services_.player) {
    mediaSubscription_ = services_.player->mediaItem.listen([this](const auto&) { markCurrent(); });
  }
  relabel();
  onState();
  relayout();
  QTimer::singleShot(0, this, [this] { open(); });
}

ArtistView::~ArtistView() {
  mediaSubscription_ = Subscription();
  contentBloc_->close();
}

QWidget* ArtistView::page(const RouteMatch& route) {
  const QString pluginId = route.query(QStringLiteral("pluginId"));
  const bridge::ArtistSummary artist =
      extraAs<bridge::ArtistSummary>(route.extra)
          .value_or(bridge::ArtistSummary(route.query(QStringLiteral("id")),
                                          route.query(QStringLiteral("title")), std::nullopt,
                                          std::nullopt, std::nullopt));
  return browsePage(route, [artist, pluginId](BrowseServices services, QWidget* parent) {
    return new ArtistView(std::move(services), artist, pluginId, parent);
  });
}

bridge::ArtistSummary ArtistView::shown() const {
  const auto& details = contentBloc_->state().artistDetails;
  return details ? details->summary() : artist_;
}

QString ArtistView::portraitTag() const {
  return pluginId_ + QStringLiteral("_artist_") + shown().id();
}

void ArtistView::open() {
  if (!services_.isPluginLoaded(pluginId_)) {
    GlobalEventBus::instance().emitError(PluginNotLoadedError(pluginId_));
    return;
  }
  contentBloc_->add(LoadArtistDetails{pluginId_, artist_.id()});
  lookUpSaved();
}

void ArtistView::lookUpSaved() {
  if (!services_.library) return;
  plugins::startDetached([](QPointer<ArtistView> self, QPointer<LibraryItemsCubit> library,
                            QString id) -> QCoro::Task<> {
    if (!library) co_return;
    const bool saved = co_await library->isRemoteSaved(id, PlaylistType::artist);
    if (!self) co_return;
    self->saved_ = saved;
    self->relabel();
  }(this, services_.library, artist_.id()));
}

void ArtistView::toggleSaved() {
  if (!services_.library) return;
  plugins::startDetached([](QPointer<ArtistView> self, QPointer<LibraryItemsCubit> library,
                            bool saved, bridge::ArtistSummary artist,
                            QString source) -> QCoro::Task<> {
    if (!library) co_return;
    try {
      if (saved) {
        co_await library->removeRemoteSaved(artist.id(), PlaylistType::artist);
      } else {
        co_await library->saveRemoteArtist(artist, source);
      }
    } catch (const std::exception&) {
      co_return;
    }
    if (self) self->lookUpSaved();
  }(this, services_.library, saved_, artist_, services_.sourceName(pluginId_)));
}

int ArtistView::currentTab() const { return tabs_->currentIndex(); }

void ArtistView::showTab(int index) {
  if (index == tabs_->currentIndex()) return;
  // Each tab keeps its own place in the list below the strip.
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int stripTop = strip_->y();
  tabOffsets_[tabs_->currentIndex()] = std::max(0, bar->value() - stripTop);
  tabs_->setCurrentIndex(index);
  strip_->setCurrent(index);
  pinned_->setCurrent(index);
  content_->adjustSize();
  const int saved = tabOffsets_[index];
  if (bar->value() > stripTop) bar->setValue(stripTop + std::max(0, saved));
  pager_->moved();
}

int ArtistView::albumCount() const { return grid_->count(); }

QString ArtistView::bodyText() const {
  if (bodyKind_ == QStringLiteral("error")) {
    if (auto* sign = stateBox_->findChild<SignBoardWidget*>()) return sign->message();
  }
  return {};
}

void ArtistView::onState() {
  const ContentState& state = contentBloc_->state();
  updateHeader(state);
  updateTabs(state);
  pager_->stateChanged();
}

void ArtistView::updateHeader(const ContentState& state) {
  const bridge::ArtistSummary summary = shown();
  const auto high = [](const std::optional<bridge::Artwork>& art) {
    return art ? art->urlHigh() : std::nullopt;
  };
  const auto main = [](const std::optional<bridge::Artwork>& art) {
    return art ? std::optional<QString>(art->url()) : std::nullopt;
  };
  const QString image = firstAddress(
      {high(summary.thumbnail()), main(summary.thumbnail()), high(artist_.thumbnail()),
       main(artist_.thumbnail())});
  backdrop_->setImage(image, main(artist_.thumbnail()));
  portrait_->setUrl(image.isEmpty() ? std::nullopt : std::optional<QString>(image));
  // The loaded summary may name the artist by another id than the caller did.
  HeroTransition::setTag(portrait_, portraitTag());
  name_->setText(summary.name());
  const auto subtitle = cleaned(summary.subtitle());
  subtitle_->setText(upperCased(this, subtitle.value_or(QString())));
  subtitle_->setVisible(subtitle.has_value());
  topTracks_ = state.artistDetails ? state.artistDetails->topTracks().get() : QList<bridge::Track>{};
  const qsizetype albums =
      state.artistDetails ? state.artistDetails->albums().items()->size() : 0;
  // Fixed English: these counts are not in the catalogue.
  QStringList parts;
  if (!topTracks_.isEmpty()) parts << countText(topTracks_.size(), QStringLiteral("Top Track"));
  if (albums > 0) parts << countText(albums, QStringLiteral("Album"));
  counts_->setText(parts.join(QStringLiteral(" \u2022 ")));
  counts_->setVisible(!parts.isEmpty());
  const auto description =
      state.artistDetails ? cleaned(state.artistDetails->description()) : std::nullopt;
  description_->setText(description.value_or(QString()));
  description_->setVisible(description.has_value());
  link_->setVisible(summary.url() && !summary.url()->isEmpty());
}

void ArtistView::setBody(const QString& kind) {
  bodyKind_ = kind;
  states_->setCurrentIndex(kind == QStringLiteral("tabs") ? 1 : 0);
}

void ArtistView::updateTabs(const ContentState& state) {
  const DetailStatus s = state.artistDetailStatus;
  if (s == DetailStatus::error || !(s == DetailStatus::loaded || s == DetailStatus::loadingMore)) {
    const QString kind = s == DetailStatus::error ? QStringLiteral("error") : QStringLiteral("spinner");
    if (kind != bodyKind_) {
      QLayout* layout = stateBox_->layout();
      while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
      }
      layout->addWidget(kind == QStringLiteral("error")
                            ? centredSign(SignBoardWidget::error(
                                              state.error.value_or(textsOf(this).artistLoadFailed()),
                                              nullptr, nullptr),
                                          stateBox_, 240)
                            : centredSpinner(stateBox_, 240));
    }
    setBody(kind);
    return;
  }
  setBody(QStringLiteral("tabs"));
  const auto& texts = textsOf(this);
  // Top songs: the rows change in place when the list does.
  list_->tracks().setTracks(topTracks_);
  if (topTracks_.isEmpty() && !songsEmpty_) {
    songsEmpty_ = signBox(texts.artistNoTopSongs(), Glyph::musicNote, songsColumn_->parentWidget());
    songsColumn_->insertWidget(0, songsEmpty_);
  }
  if (songsEmpty_) songsEmpty_->setVisible(topTracks_.isEmpty());
  list_->setVisible(!topTracks_.isEmpty());
  markCurrent();
  // Albums: a grown list is appended to the grid.
  const QList<bridge::AlbumSummary> albums =
      state.artistDetails ? state.artistDetails->albums().items().get() : QList<bridge::AlbumSummary>{};
  for (int i = grid_->count(); i < albums.size(); ++i) {
    auto* card = new AlbumCard(albums[i], pluginId_, services_, grid_);
    grid_->addCell(new AnimatedListItem(i, card, grid_));
  }
  if (albums.isEmpty() && !albumsEmpty_) {
    albumsEmpty_ = signBox(texts.artistNoAlbums(), Glyph::musicNote, grid_->parentWidget());
    static_cast<QVBoxLayout*>(grid_->parentWidget()->layout())->insertWidget(0, albumsEmpty_);
  }
  if (albumsEmpty_) albumsEmpty_->setVisible(albums.isEmpty());
  grid_->setVisible(!albums.isEmpty());
  albumsSpinner_->setVisible(s == DetailStatus::loadingMore);
  play_->setEnabled(true);
}

void ArtistView::playFrom(int index) {
  // Without top songs the play button does nothing.
  if (topTracks_.isEmpty() || index < 0 || index >= topTracks_.size()) return;
  services_.play(Playlist(topTracks_, shown().name(), PlaylistType::userPlaylist), index);
}

void ArtistView::markCurrent() {
  if (!services_.player) return;
  const auto& current = services_.player->mediaItem.value();
  list_->tracks().setCurrentTrackId(current ? current->id : QString());
}

void ArtistView::relabel() {
  const auto& texts = textsOf(this);
  play_->setLabel(texts.playlistPlay());
  if (heart_) {
    heart_->setLook(saved_ ? Glyph::heartFilled : Glyph::heart, saved_,
                    saved_ ? texts.tooltipRemoveFromLibrary() : texts.tooltipSaveToLibrary());
  }
  link_->setLook(Glyph::link, false, texts.tooltipOpenOriginalLink());
  back_->setLook(Glyph::back, false, texts.settingsBack());
  for (ArtistTabStrip* s : {strip_, pinned_}) s->setLabels(texts.artistTopSongs(), texts.searchAlbums());
}

void ArtistView::relayout() {
  compact_ = width() < kCompactBelow;
  const int side = compact_ ? 150 : 200;
  header_->setCompact(compact_, QSize(side, side), compact_ ? AppSpacing::l : kHeaderGap);
  placePinned();
}

void ArtistView::placePinned() {
  // Below the back button, which stays in the title bar.
  pinned_->setGeometry(0, 64, width() - scroll_->verticalScrollBar()->sizeHint().width(),
                       strip_->height());
  const bool pin = bodyKind_ == QStringLiteral("tabs") &&
                   scroll_->verticalScrollBar()->value() > strip_->y() - 64;
  pinned_->setVisible(pin);
  if (pin) {
    pinned_->raise();
    back_->raise();
  }
}

void ArtistView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_->setGeometry(rect());
  scroll_->setGeometry(rect());
  back_->move(13, 13);
  back_->raise();
  relayout();
}

void ArtistView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange && play_) relabel();
}

}  // namespace corvane::app
