#include "app/screens/browse/collection_page.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>

#include "app/blocs/library/library_items_cubit.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/hero_transition.h"
#include "app/navigation/navigator.h"
#include "app/screens/browse/browse_header.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/corvane_music_player.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app {

using browse_kit::kHeaderTop;


CollectionPage::CollectionPage(BrowseServices services, QString pluginId, QString itemId,
                               std::optional<QString> heroTag, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      pluginId_(std::move(pluginId)),
      itemId_(std::move(itemId)),
      heroTag_(heroTag && !heroTag->isEmpty() ? std::move(heroTag) : std::nullopt) {
  contentBloc_ = std::make_unique<ContentBloc>(*services_.pluginService);
}

CollectionPage::~CollectionPage() {
  mediaSubscription_ = Subscription();
  contentBloc_->close();
}

void CollectionPage::start() {
  setAutoFillBackground(false);
  backdrop_ = new PageBackdrop(0.40, 0.90, 0.45, this);

  scroll_ = pageScrollArea(this);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("collectionContent"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(AppSpacing::xl, kHeaderTop, AppSpacing::xl, 0);
  // The scroll area never squeezes the page below what its parts need.
  column->setSizeConstraint(QLayout::SetMinimumSize);
  column->setSpacing(0);

  header_ = new BrowseHeader(QSize(260, 260), 20, BrowseHeader::Lines::atBottom, content_);
  header_->column()->setSpacing(AppSpacing::s);
  cover_ = header_->artwork();
  cover_->setObjectName(QStringLiteral("collectionCover"));
  if (heroTag_) HeroTransition::setTag(cover_, *heroTag_);
  title_ = header_->addLine(pixelFont(AppTextSizes::title, QFont::Bold), AppColors::lightText);
  title_->setObjectName(QStringLiteral("collectionTitle"));
  artists_ = header_->addLine(pixelFont(AppTextSizes::large, QFont::DemiBold),
                              withAlpha(AppColors::text, 0.85));
  facts_ = header_->addLine(pixelFont(AppTextSizes::small, QFont::DemiBold),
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
  connect(link_, &QAbstractButton::clicked, this, [this] { openLink(); });
  header_->addAction(link_);
  column->addWidget(header_);

  bodyColumn_ = new QVBoxLayout;
  bodyColumn_->setContentsMargins(0, AppSpacing::xl, 0, kListEnd);
  bodyColumn_->setSpacing(0);
  column->addLayout(bodyColumn_);
  pageColumn_ = column;
  // The tracks stay one list for the page's life: pages loaded further are rows inserted.
  tracksBox_ = new QWidget(content_);
  auto* rows = new QVBoxLayout(tracksBox_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  list_ = new TrackListView(
      {.numbered = numberedRows(),
       .moreButton = static_cast<bool>(services_.openTrackOptions),
       .entrance = true},
      TrackListModel::Subtitle::artists, tracksBox_);
  list_->setObjectName(QStringLiteral("collectionTracks"));
  list_->setLinkServices(services_);
  list_->scrollWithPage(scroll_);
  rows->addWidget(list_);
  moreSpinner_ = centredSpinner(tracksBox_, 72);
  rows->addWidget(moreSpinner_);
  tracksBox_->hide();
  bodyColumn_->addWidget(tracksBox_);
  connect(list_, &TrackListView::trackActivated, this, [this](int row) { playFrom(row); });
  connect(list_, &TrackListView::optionsRequested, this, [this](int row, const QRect&) {
    if (services_.openTrackOptions) services_.openTrackOptions(this, list_->shownTrack(row));
  });
  column->addStretch(1);
  setPageContent(scroll_, content_);

  back_ = new PremiumCircularButton(Glyph::back, QString(), this);
  back_->setObjectName(QStringLiteral("backButton"));
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->back();
  });

  pager_ = std::make_unique<EndPager>(
      scroll_, kPagingDistance,
      [this]() -> std::optional<QString> {
        const ContentState& state = contentBloc_->state();
        if (status(state) != DetailStatus::loaded) return std::nullopt;
        return nextPageToken(state);
      },
      [this](const QString& token) { requestMore(token); });
  connect(contentBloc_.get(), &StateHolderBase::stateChanged, this, [this] { onState(); });
  if (services_.player) {
    mediaSubscription_ = services_.player->mediaItem.listen([this](const auto&) { markCurrent(); });
  }
  relabel();
  onState();
  relayout();
  // The request goes out once the page has been drawn.
  QTimer::singleShot(0, this, [this] { open(); });
}

void CollectionPage::open() {
  if (!services_.isPluginLoaded(pluginId_)) {
    GlobalEventBus::instance().emitError(PluginNotLoadedError(pluginId_));
    return;
  }
  requestFirst();
  lookUpSaved();
}

void CollectionPage::lookUpSaved() {
  if (!services_.library) return;
  plugins::startDetached([](QPointer<CollectionPage> self, QPointer<LibraryItemsCubit> library,
                            QString id, PlaylistType type) -> QCoro::Task<> {
    if (!library) co_return;
    const bool saved = co_await library->isRemoteSaved(id, type);
    if (!self) co_return;
    self->saved_ = saved;
    self->relabel();
  }(this, services_.library, itemId_, savedType()));
}

void CollectionPage::toggleSaved() {
  if (!services_.library) return;
  plugins::startDetached([](QPointer<CollectionPage> self, QPointer<LibraryItemsCubit> library,
                            bool saved, QString id, PlaylistType type) -> QCoro::Task<> {
    if (!library || !self) co_return;
    try {
      if (saved) {
        co_await library->removeRemoteSaved(id, type);
      } else {
        co_await self->save(*library, self->services_.sourceName(self->pluginId_));
      }
    } catch (const std::exception&) {
      // The heart keeps what it showed; the library reports its own failures.
      co_return;
    }
    if (self) self->lookUpSaved();
  }(this, services_.library, saved_, itemId_, savedType()));
}

QString CollectionPage::bodyText() const {
  if (!body_) return {};
  if (auto* sign = body_->findChild<SignBoardWidget*>()) return sign->message();
  return {};
}

void CollectionPage::onState() {
  const ContentState& state = contentBloc_->state();
  updateHeader(state);
  updateBody(state);
  pager_->stateChanged();
}

void CollectionPage::updateHeader(const ContentState& state) {
  const Header h = header(state);
  backdrop_->setImage(h.backdropUrl, h.backdropFallback);
  cover_->setUrl(h.coverUrl.isEmpty() ? std::nullopt : std::optional<QString>(h.coverUrl));
  title_->setText(h.title);
  artists_->setText(h.artistLine);
  artists_->setVisible(!h.artistLine.isEmpty());
  facts_->setText(uppercaseFacts() ? upperCased(this, h.factLine) : h.factLine);
  facts_->setVisible(!h.factLine.isEmpty());
  description_->setText(h.description);
  description_->setVisible(!h.description.isEmpty());
  link_->setVisible(h.url.has_value() && !h.url->isEmpty());
  queueTitle_ = h.title;
  play_->setEnabled(!tracks(state).isEmpty());
}

void CollectionPage::updateBody(const ContentState& state) {
  const auto& texts = textsOf(this);
  const DetailStatus s = status(state);
  const QList<bridge::Track> list = tracks(state);
  playable_ = list;
  if (s == DetailStatus::error) {
    list_->tracks().setTracks({});
    setBody(QStringLiteral("error"),
            centredSign(SignBoardWidget::error(state.error.value_or(failedText(texts)), nullptr,
                                               nullptr),
                        content_));
    return;
  }
  if ((s == DetailStatus::loaded || s == DetailStatus::loadingMore) && !list.isEmpty()) {
    if (bodyKind_ != QStringLiteral("tracks")) setBody(QStringLiteral("tracks"), tracksBox_);
    list_->tracks().setTracks(list);
    // Rows that grow the page can ask for the next page at once, inside setTracks: the spinner
    // follows the status as it is now.
    moreSpinner_->setVisible(status(contentBloc_->state()) == DetailStatus::loadingMore);
    markCurrent();
    return;
  }
  list_->tracks().setTracks({});
  if (s == DetailStatus::loaded) {
    setBody(QStringLiteral("empty"),
            centredSign(new SignBoardWidget(texts.emptyNoTracks(), Glyph::musicNote), content_));
    return;
  }
  if (bodyKind_ != QStringLiteral("spinner")) {
    setBody(QStringLiteral("spinner"), centredSpinner(content_, 240));
  }
}

void CollectionPage::setBody(const QString& kind, QWidget* body) {
  // The track list is kept; the other states are made for the moment they show.
  if (body_ == tracksBox_) {
    body_->hide();
  } else if (body_) {
    body_->deleteLater();
  }
  body_ = body;
  bodyKind_ = kind;
  if (bodyColumn_->indexOf(body_) < 0) bodyColumn_->addWidget(body_);
  body_->show();
  // A state (a sign, a spinner) is centred in the room the page has left under the header,
  // above the room kept for the player; the track list keeps its own height.
  const bool list = body_ == tracksBox_;
  pageColumn_->setStretchFactor(bodyColumn_, list ? 0 : 1);
  pageColumn_->setStretch(pageColumn_->count() - 1, list ? 1 : 0);
}

void CollectionPage::playFrom(int index) {
  if (playable_.isEmpty() || index < 0 || index >= playable_.size()) return;
  services_.play(Playlist(playable_, queueTitle_, PlaylistType::userPlaylist), index);
}

void CollectionPage::openLink() {
  const Header h = header(contentBloc_->state());
  if (!h.url || h.url->isEmpty()) return;
  SnackbarService::showMessage(openingText(textsOf(this)));
  services_.openLink(*h.url);
}

void CollectionPage::markCurrent() {
  if (!services_.player) return;
  const auto& current = services_.player->mediaItem.value();
  list_->tracks().setCurrentTrackId(current ? current->id : QString());
}

void CollectionPage::relabel() {
  const auto& texts = textsOf(this);
  play_->setLabel(playLabel(texts));
  if (heart_) {
    heart_->setLook(saved_ ? Glyph::heartFilled : Glyph::heart, saved_,
                    saved_ ? texts.tooltipRemoveFromLibrary() : texts.tooltipSaveToLibrary());
  }
  link_->setLook(Glyph::link, false, texts.tooltipOpenOriginalLink());
  back_->setLook(Glyph::back, false, texts.settingsBack());
}

void CollectionPage::relayout() {
  // The page's own width: the scroll area's viewport is sized only once the page is shown.
  const int width = std::max(0, this->width() - 48);
  compact_ = this->width() < kCompactBelow;
  header_->setCompact(compact_, coverSize(width, compact_),
                      compact_ ? AppSpacing::xl : browse_kit::kHeaderGap);
}

void CollectionPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_->setGeometry(rect());
  scroll_->setGeometry(rect());
  back_->move(13, 13);
  back_->raise();
  relayout();
}

void CollectionPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange && play_) relabel();
}

}  // namespace corvane::app
