#include "app/screens/library/offline_screen.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/core/utils/settle.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/library/downloading_card_widget.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/song_tile.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"

namespace corvane::app {

namespace {

constexpr const char* kOfflineScreenLog = "OfflineScreen";
constexpr int kOfflineScreenHeaderHeight = 56;
constexpr int kTitleSwitchMs = 350;
constexpr int kTitleSlide = 24;
// Room under the last row for the mini player floating over the page.
constexpr int kOfflineScreenBottomSpace = 80;

// A flat button of a glyph and a label, in the accent colour.
class GlyphTextButton : public Clickable {
 public:
  GlyphTextButton(Glyph glyph, QString label, QWidget* parent)
      : Clickable(parent), glyph_(glyph), label_(std::move(label)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_);
    setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
  }
  QString label() const { return label_; }
  QSize sizeHint() const override {
    return {QFontMetrics(font()).horizontalAdvance(label_) + 20 + 8 + 24, 40};
  }

 protected:
  void paintContent(QPainter& painter) override {
    const QColor color = AppColors::accent;
    if (isHovered()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withAlpha(color, 0.10));
      painter.drawRoundedRect(QRectF(rect()), 20, 20);
    }
    paintGlyph(painter, glyph_, QRectF(12, (height() - 20) / 2.0, 20, 20), color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRect(40, 0, width() - 52, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     label_);
  }

 private:
  Glyph glyph_;
  QString label_;
};

void clearLayout(QVBoxLayout* layout) {
  while (auto* item = layout->takeAt(0)) {
    if (auto* widget = item->widget()) {
      // Detached now, deleted later: the click that led here may still run inside it.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;  // NOLINT(cppcoreguidelines-owning-memory)
  }
}

}  // namespace

OfflineScreen::OfflineScreen(DownloaderCubit& downloader, Hooks hooks, QWidget* parent)
    : QWidget(parent), downloader_(downloader), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("offlineScreen"));
  // Its texts follow a language change without a rebuild (changeEvent).
  setProperty("relabelsItself", true);
  setAutoFillBackground(true);
  QPalette page = palette();
  page.setColor(QPalette::Window, AppColors::background);
  setPalette(page);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("offlineHeader"));
  header->setFixedHeight(kOfflineScreenHeaderHeight);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(AppSpacing::l, 0, AppSpacing::s, 0);
  titleStack_ = new QStackedWidget(header);
  title_ = new QLabel(titleStack_);
  title_->setObjectName(QStringLiteral("offlineTitle"));
  title_->setFont(pixelFont(AppTextSizes::pageBarTitle, QFont::Bold));
  setTextColor(title_, AppColors::text);
  searchField_ = new QLineEdit(titleStack_);
  searchField_->setObjectName(QStringLiteral("offlineSearch"));
  searchField_->setFrame(false);
  searchField_->setFont(pixelFont(AppTextSizes::heading));
  {
    QPalette field = searchField_->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, AppColors::text);
    field.setColor(QPalette::PlaceholderText, withAlpha(AppColors::text, 0.5));
    searchField_->setPalette(field);
  }
  titleStack_->addWidget(title_);
  titleStack_->addWidget(searchField_);
  headerLayout->addWidget(titleStack_, 1);
  refresh_ = new IconButton(Glyph::refresh, QString(), [this] {
    plugins::startDetached(downloader_.refreshDownloadedSongs());
  }, header, 40, AppColors::lightText);
  refresh_->setObjectName(QStringLiteral("offlineRefresh"));
  searchToggle_ = new IconButton(Glyph::search, QString(), [this] {
    setSearchOpen(!searchOpen_);
  }, header, 40, AppColors::lightText);
  searchToggle_->setObjectName(QStringLiteral("offlineSearchToggle"));
  headerLayout->addWidget(refresh_);
  headerLayout->addWidget(searchToggle_);
  layout->addWidget(header);

  body_ = new QStackedWidget(this);
  layout->addWidget(body_, 1);

  // The downloads under way above the downloaded tracks, which scroll in their own list.
  listPage_ = new QWidget(body_);
  listPage_->setObjectName(QStringLiteral("offlineList"));
  auto* column = new QVBoxLayout(listPage_);
  column->setContentsMargins(AppSpacing::s, 0, AppSpacing::s, 0);
  column->setSpacing(0);
  cardsHost_ = new QWidget(listPage_);
  cardsLayout_ = new QVBoxLayout(cardsHost_);
  cardsLayout_->setContentsMargins(0, 0, 0, 0);
  cardsLayout_->setSpacing(0);
  column->addWidget(cardsHost_);
  list_ = new TrackListView({.numbered = false, .moreButton = true, .deleteButton = true},
                            TrackListModel::Subtitle::artists, listPage_);
  list_->setObjectName(QStringLiteral("offlineTracks"));
  list_->setTrailingSpace(kOfflineScreenBottomSpace);
  list_->setMatch([](const bridge::Track& track, const QString& query) {
    return matches(track, query.toLower());
  });
  column->addWidget(list_, 1);
  body_->addWidget(listPage_);
  connect(list_, &TrackListView::trackActivated, this, [this](int row) {
    plugins::startDetached(playTrack(list_->shownTrack(row).id()));
  });
  connect(list_, &TrackListView::optionsRequested, this,
          [this](int row, const QRect&) { openOptions(list_->shownTrack(row)); });
  connect(list_, &TrackListView::deleteRequested, this, [this](int row) {
    const player::CorvaneMusicPlayer* player = hooks_.player;
    if (!player) {
      if (auto* cubit = corvanePlayerCubit()) player = &cubit->musicPlayer();
    }
    deleteDownload(downloader_, list_->shownTrack(row), player, texts());
  });

  connect(searchField_, &QLineEdit::textChanged, this,
          [this](const QString& query) { list_->setQuery(query); });

  subscription_ =
      downloader_.listen([this](const DownloaderState& state) { onState(state); });
  rebuildHeader();
  rebuildBody();
}

OfflineScreen::~OfflineScreen() {
  subscription_.cancel();
  mediaSubscription_.cancel();
}

const l10n::AppLocalizations& OfflineScreen::texts() const { return l10n::localizationsOf(this); }

void OfflineScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    rebuildHeader();
    // The empty notice carries texts: build it anew.
    if (recovery_) {
      QWidget* empty = recovery_->parentWidget();
      recovery_ = nullptr;
      body_->removeWidget(empty);
      empty->hide();
      empty->deleteLater();
      rebuildBody();
    }
  }
}

bool OfflineScreen::matches(const bridge::Track& track, const QString& lowerQuery) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  return (track.title() + u' ' + names.join(QStringLiteral(", "))).toLower().contains(lowerQuery);
}

void OfflineScreen::followMediaItem(const ValueStream<std::optional<platform::MediaItem>>& item) {
  mediaSubscription_ = item.listen([this](const std::optional<platform::MediaItem>& current) {
    list_->tracks().setCurrentTrackId(current ? current->id : QString());
  });
}

void OfflineScreen::setSearchOpen(bool open) {
  if (open == searchOpen_) return;
  searchOpen_ = open;
  if (!open) {
    // Clearing the field refilters to the whole list.
    searchField_->clear();
  }
  // The new title slides in from the right while it fades in.
  auto* effect = new QGraphicsOpacityEffect(titleStack_);
  titleStack_->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setDuration(kTitleSwitchMs);
  fade->setEasingCurve(QEasingCurve::InOutCubic);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  connect(fade, &QPropertyAnimation::finished, titleStack_,
          [stack = titleStack_] { stack->setGraphicsEffect(nullptr); });
  auto* slide = new QVariantAnimation(effect);
  slide->setDuration(kTitleSwitchMs);
  slide->setEasingCurve(QEasingCurve::InOutCubic);
  slide->setStartValue(kTitleSlide);
  slide->setEndValue(0);
  connect(slide, &QVariantAnimation::valueChanged, titleStack_,
          [stack = titleStack_](const QVariant& value) {
            stack->setContentsMargins(value.toInt(), 0, 0, 0);
          });
  startAnimation(fade);
  startAnimation(slide);
  rebuildHeader();
  if (open) searchField_->setFocus();
  rebuildBody();
}

void OfflineScreen::rebuildHeader() {
  const auto& t = texts();
  title_->setText(t.offlineTitle());
  searchField_->setPlaceholderText(t.offlineSearchHint());
  titleStack_->setCurrentIndex(searchOpen_ ? 1 : 0);
  refresh_->setToolTip(t.offlineRefreshTooltip());
  refresh_->setVisible(!searchOpen_);
  searchToggle_->setGlyph(searchOpen_ ? Glyph::close : Glyph::search, AppColors::lightText);
  searchToggle_->setToolTip(searchOpen_ ? t.offlineCloseSearch() : t.offlineSearchTooltip());
}

void OfflineScreen::onState(const DownloaderState&) { rebuildBody(); }

void OfflineScreen::rebuildBody() {
  const auto& state = downloader_.state();
  if (state.active.isEmpty() && state.downloaded.isEmpty()) {
    if (!recovery_) {
      const auto& t = texts();
      auto* empty = new QWidget(body_);
      empty->setObjectName(QStringLiteral("offlineEmpty"));
      auto* layout = new QVBoxLayout(empty);
      layout->addStretch();
      auto* notice = new SignBoardWidget(t.offlineNoDownloads(), Glyph::download, empty);
      notice->setObjectName(QStringLiteral("offlineNoDownloads"));
      layout->addWidget(notice, 0, Qt::AlignHCenter);
      auto* recover = new GlyphTextButton(Glyph::search, t.libraryRecoveryTitle(), empty);
      recover->setObjectName(QStringLiteral("offlineRecoverLibrary"));
      connect(recover, &QAbstractButton::clicked, this, [this] {
        if (hooks_.recoverLibrary) hooks_.recoverLibrary(this);
      });
      layout->addWidget(recover, 0, Qt::AlignHCenter);
      layout->addStretch();
      body_->addWidget(empty);
      recovery_ = recover;
    }
    body_->setCurrentWidget(recovery_->parentWidget());
    return;
  }
  if (recovery_) {
    QWidget* empty = recovery_->parentWidget();
    recovery_ = nullptr;
    body_->removeWidget(empty);
    empty->hide();
    empty->setParent(nullptr);
    empty->deleteLater();
  }
  body_->setCurrentWidget(listPage_);
  if (state.active != shownActive_ || cardsLayout_->count() != state.active.size()) rebuildCards();
  list_->tracks().setTracks(state.downloaded);
}

void OfflineScreen::rebuildCards() {
  const auto& active = downloader_.state().active;
  shownActive_ = active;
  clearLayout(cardsLayout_);
  const auto controls = DownloadingCardWidget::Controls::of(downloader_);
  for (const auto& progress : active) {
    auto* card = new DownloadingCardWidget(progress, controls, cardsHost_);
    card->setObjectName(QStringLiteral("downloading_") + progress.key());
    cardsLayout_->addWidget(card);
  }
}

void OfflineScreen::openOptions(const bridge::Track& track) {
  if (hooks_.options) {
    hooks_.options(this, track);
    return;
  }
  TrackSheetOptions sheet;
  sheet.showDelete = false;
  showMoreBottomSheet(this, track, std::move(sheet));
}

QList<bridge::Track> OfflineScreen::shownTracks() const { return list_->shownTracks(); }

QList<DownloadingCardWidget*> OfflineScreen::downloadingCards() const {
  QList<DownloadingCardWidget*> cards;
  for (int i = 0; i < cardsLayout_->count(); ++i) {
    if (auto* card = qobject_cast<DownloadingCardWidget*>(cardsLayout_->itemAt(i)->widget()))
      cards << card;
  }
  return body_->currentWidget() == listPage_ ? cards : QList<DownloadingCardWidget*>{};
}

QCoro::Task<> OfflineScreen::playTrack(QString trackId) {
  QPointer<OfflineScreen> self(this);
  // A tap always queues every downloaded track, whatever the search shows.
  const QList<bridge::Track> all = downloader_.state().downloaded;
  int index = -1;
  for (int i = 0; i < all.size(); ++i) {
    if (all[i].id() == trackId) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    SnackbarService::showMessage(texts().offlineOpenFailed());
    log::warning(
        kOfflineScreenLog,
        QStringLiteral("Offline play failed: missing track in downloaded list (") + trackId + u')');
    co_return;
  }
  if (!hooks_.play) co_return;
  auto playing =
      logged(kOfflineScreenLog, QStringLiteral("Offline play crashed for ") + trackId, [&] {
        return hooks_.play(Playlist(all, QStringLiteral("Offline"), PlaylistType::userPlaylist),
                           index);
      });
  const bool played = co_await playing;
  if (!played && self) SnackbarService::showMessage(self->texts().offlinePlayFailed());
}

}  // namespace corvane::app
