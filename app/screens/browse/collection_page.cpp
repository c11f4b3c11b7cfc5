#include "app/screens/browse/collection_page.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "app/blocs/library/library_items_cubit.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/hero_transition.h"
#include "app/routes/navigator.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/song_tile.h"
#include "app/services/corvane_music_player.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app {


namespace {

QLabel* textLabel(QFont font, QColor color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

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
  column->setContentsMargins(24, 100, 24, 0);
  // The scroll area never squeezes the page below what its parts need.
  column->setSizeConstraint(QLayout::SetMinimumSize);
  column->setSpacing(0);

  headerBox_ = new QBoxLayout(QBoxLayout::TopToBottom);
  headerBox_->setSpacing(AppSpacing::xl);
  cover_ = new RoundedImage(std::nullopt, QSize(260, 260), 20, content_);
  cover_->setObjectName(QStringLiteral("collectionCover"));
  if (heroTag_) HeroTransition::setTag(cover_, *heroTag_);
  headerBox_->addWidget(cover_);
  auto* textBox = new QWidget(content_);
  textColumn_ = new QVBoxLayout(textBox);
  textColumn_->setContentsMargins(0, 0, 0, 0);
  textColumn_->setSpacing(AppSpacing::s);
  title_ = textLabel(pixelFont(AppTextSizes::title, QFont::Bold), AppColors::lightText,
                     textBox);
  title_->setObjectName(QStringLiteral("collectionTitle"));
  artists_ = textLabel(pixelFont(AppTextSizes::large, QFont::DemiBold),
                       withAlpha(AppColors::text, 0.85), textBox);
  facts_ = textLabel(pixelFont(AppTextSizes::small, QFont::DemiBold),
                     withAlpha(AppColors::text, 0.6), textBox);
  description_ = textLabel(pixelFont(AppTextSizes::small), withAlpha(AppColors::text, 0.6),
                           textBox);
  description_->setMaximumHeight(QFontMetrics(description_->font()).lineSpacing() * 4);
  textColumn_->addStretch(1);
  for (QLabel* label : {title_, artists_, facts_, description_}) textColumn_->addWidget(label);
  textColumn_->addSpacing(AppSpacing::m);
  auto* actions = new QWidget(textBox);
  actionRow_ = new QBoxLayout(QBoxLayout::LeftToRight, actions);
  actionRow_->setContentsMargins(0, 0, 0, 0);
  actionRow_->setSpacing(AppSpacing::m);
  play_ = new PremiumPlayButton(QString(), actions);
  play_->setObjectName(QStringLiteral("playButton"));
  connect(play_, &QAbstractButton::clicked, this, [this] { playFrom(0); });
  actionRow_->addWidget(play_);
  if (services_.library) {
    heart_ = new PremiumCircularButton(Glyph::heart, QString(), actions);
    heart_->setObjectName(QStringLiteral("heartButton"));
    connect(heart_, &QAbstractButton::clicked, this, [this] { toggleSaved(); });
    actionRow_->addWidget(heart_);
  }
  link_ = new PremiumCircularButton(Glyph::link, QString(), actions);
  link_->setObjectName(QStringLiteral("linkButton"));
  connect(link_, &QAbstractButton::clicked, this, [this] { openLink(); });
  actionRow_->addWidget(link_);
  textColumn_->addWidget(actions);
  headerBox_->addWidget(textBox, 1);
  column->addLayout(headerBox_);

  bodyColumn_ = new QVBoxLayout;
  bodyColumn_->setContentsMargins(0, 24, 0, 120);
  bodyColumn_->setSpacing(0);
  column->addLayout(bodyColumn_);
  column->addStretch(1);
  setPageContent(scroll_, content_);

  back_ = new PremiumCircularButton(Glyph::back, QString(), this);
  back_->setObjectName(QStringLiteral("backButton"));
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->back();
  });

  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onScroll(); });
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

QList<SongCardWidget*> CollectionPage::rows() const {
  QList<SongCardWidget*> out;
  for (const auto& row : rows_) {
    if (row) out << row.data();
  }
  return out;
}

QString CollectionPage::bodyText() const {
  if (!body_) return {};
  if (auto* sign = body_->findChild<SignBoardWidget*>()) return sign->message();
  if (auto* label = body_->findChild<QLabel*>(QStringLiteral("stateText"))) return label->text();
  return {};
}

void CollectionPage::onState() {
  const ContentState& state = contentBloc_->state();
  updateHeader(state);
  updateBody(state);
  // A short page cannot be scrolled: the next page is asked for as soon as it shows.
  QTimer::singleShot(0, this, [this] { onScroll(); });
}

void CollectionPage::updateHeader(const ContentState& state) {
  const Header h = header(state);
  backdrop_->setImage(h.backdropUrl, h.backdropFallback);
  cover_->setUrl(h.coverUrl.isEmpty() ? std::nullopt : std::optional<QString>(h.coverUrl));
  title_->setText(h.title);
  artists_->setText(h.artistLine);
  artists_->setVisible(!h.artistLine.isEmpty());
  facts_->setText(uppercaseFacts() ? h.factLine.toUpper() : h.factLine);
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
    shownTracks_.clear();
    rows_.clear();
    setBody(QStringLiteral("error"),
            centredText(state.error.value_or(failedText(texts)), content_, 240));
    return;
  }
  if ((s == DetailStatus::loaded || s == DetailStatus::loadingMore) && !list.isEmpty()) {
    const bool grows = bodyKind_ == QStringLiteral("tracks") && list.size() >= shownTracks_.size() &&
                       list.mid(0, shownTracks_.size()) == shownTracks_;
    if (!grows) {
      shownTracks_.clear();
      rows_.clear();
      auto* box = new QWidget(content_);
      rowsColumn_ = new QVBoxLayout(box);
      rowsColumn_->setContentsMargins(0, 0, 0, 0);
      rowsColumn_->setSpacing(0);
      moreSpinner_ = centredSpinner(box, 72);
      rowsColumn_->addWidget(moreSpinner_);
      setBody(QStringLiteral("tracks"), box);
    }
    appendRows(list, static_cast<int>(shownTracks_.size()));
    shownTracks_ = list;
    moreSpinner_->setVisible(s == DetailStatus::loadingMore);
    markCurrent();
    return;
  }
  shownTracks_.clear();
  rows_.clear();
  if (s == DetailStatus::loaded) {
    setBody(QStringLiteral("empty"), [&] {
      auto* box = new QWidget(content_);
      box->setMinimumHeight(240);
      auto* c = new QVBoxLayout(box);
      c->addWidget(new SignBoardWidget(texts.emptyNoTracks(), Glyph::musicNote, box), 0,
                   Qt::AlignCenter);
      return box;
    }());
    return;
  }
  if (bodyKind_ != QStringLiteral("spinner")) {
    setBody(QStringLiteral("spinner"), centredSpinner(content_, 240));
  }
}

void CollectionPage::setBody(const QString& kind, QWidget* body) {
  if (body_) body_->deleteLater();
  body_ = body;
  bodyKind_ = kind;
  bodyColumn_->addWidget(body_);
  body_->show();
}

void CollectionPage::appendRows(const QList<bridge::Track>& list, int from) {
  const int insertAt = rowsColumn_->indexOf(moreSpinner_);
  for (int i = from; i < list.size(); ++i) {
    const bridge::Track track = list[i];
    SongCardWidget::Options options;
    if (numberedRows()) options.index = i + 1;
    options.showMoreButton = static_cast<bool>(services_.openTrackOptions);
    options.onTap = [this, i] { playFrom(i); };
    if (services_.openTrackOptions) {
      options.onOptionsTap = [this, track] { services_.openTrackOptions(this, track); };
    }
    auto* tile = new SongCardWidget(track, options, rowsColumn_->parentWidget());
    auto* item = new AnimatedListItem(i, tile, rowsColumn_->parentWidget());
    rowsColumn_->insertWidget(insertAt + (i - from), item);
    rows_ << tile;
  }
}

void CollectionPage::onScroll() {
  const ContentState& state = contentBloc_->state();
  const auto token = nextPageToken(state);
  if (!token) return;
  const DetailStatus s = status(state);
  if (s != DetailStatus::loaded) return;
  const QScrollBar* bar = scroll_->verticalScrollBar();
  if (bar->maximum() - bar->value() > kPagingDistance) return;
  requestMore(*token);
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
  for (const auto& row : rows_) {
    if (row) row->setCurrent(current && row->track().id() == current->id);
  }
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
  headerBox_->setDirection(compact_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  headerBox_->setSpacing(compact_ ? 24 : 40);
  headerBox_->setAlignment(cover_, compact_ ? Qt::AlignHCenter : Qt::AlignLeft | Qt::AlignBottom);
  cover_->setFixedSize(coverSize(width, compact_));
  const Qt::Alignment text = compact_ ? Qt::AlignHCenter : Qt::AlignLeft;
  for (QLabel* label : {title_, artists_, facts_, description_}) label->setAlignment(text);
  textColumn_->setAlignment(actionRow_->parentWidget(), text);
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
