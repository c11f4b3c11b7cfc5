#include "app/screens/sheets/track_options_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/sheets/smart_replace_dialog.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/song_tile.h"
#include "app/services/corvane_music_player.h"
#include "app/services/song_metadata_refresh_service.h"
#include "app/utils/launch_url.h"

namespace corvane::app {

namespace {

constexpr int kTrackOptionsSheetMaxWidth = 520;
constexpr int kTrackOptionsSheetRadius = 24;
constexpr int kBottomGap = 10;

// Every entry of the list, the download one while it offers the download.
SheetTile::Style plainTile() {
  return {withAlpha(AppColors::text, 0.72), withAlpha(AppColors::text, 0.90), true};
}

// The player's answer whether it queued the track changes nothing here.
template <class T>
void runDetached(QCoro::Task<T> task) {
  plugins::startDetached([](QCoro::Task<T> t) -> QCoro::Task<> { co_await t; }(std::move(task)));
}

QCoro::Task<> replaceInQueue(player::CorvaneMusicPlayer* player, bridge::Track refreshed,
                             bridge::Track original) {
  if (player) co_await player->replaceTrackInQueue(std::move(refreshed), std::move(original));
}

// A pill of the action row: glyph and label in one colour.
class ActionButton : public Clickable {
 public:
  ActionButton(Glyph glyph, QString label, QColor color, std::function<void()> action,
               QWidget* parent)
      : Clickable(parent),
        glyph_(glyph),
        label_(std::move(label)),
        color_(color),
        action_(std::move(action)) {
    setAccessibleName(label_);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] { closeThen(this, action_); });
  }
  QSize sizeHint() const override {
    const int text =
        QFontMetrics(sheetFont(sheet_type::label, QFont::DemiBold)).horizontalAdvance(label_);
    return {16 + 18 + 8 + text + 18, 40};
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(color_, 0.35), 1));
    p.setBrush(withAlpha(color_, isHovered() ? 0.20 : 0.12));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    paintGlyph(p, glyph_, QRectF(16, (height() - 18) / 2.0, 18, 18), color_);
    p.setFont(sheetFont(sheet_type::label, QFont::DemiBold));
    p.setPen(color_);
    p.drawText(QRect(16 + 18 + 8, 0, width() - 42, height()), Qt::AlignLeft | Qt::AlignVCenter,
               label_);
  }

 private:
  Glyph glyph_;
  QString label_;
  QColor color_;
  std::function<void()> action_;
};

// The grab handle over the sheet, with the close button at its end.
class SheetHeader : public QWidget {
 public:
  SheetHeader(const QString& closeTooltip, QWidget* parent) : QWidget(parent) {
    setFixedHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AppSpacing::s, AppSpacing::xs, AppSpacing::s, 0);
    row->addStretch(1);
    row->addWidget(new IconButton(
        Glyph::close, closeTooltip,
        [this] {
          if (auto* route = ModalRoute::of(this)) route->pop();
        },
        this, 32));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::text, 0.25));
    p.drawRoundedRect(QRectF((width() - 34) / 2.0, 10, 34, 4), 2, 2);
  }
};

}  // namespace

void showMoreBottomSheet(QWidget* context, bridge::Track track, TrackSheetOptions options) {
  if (!context) return;
  auto* sheet = new TrackOptionsBottomSheet(std::move(track), std::move(options),
                                            SheetHolders::of(context), context);
  pushSheet(context, sheet, 0.72);
}

TrackOptionsBottomSheet::TrackOptionsBottomSheet(bridge::Track track, TrackSheetOptions options,
                                                 SheetHolders holders, QWidget* caller,
                                                 QWidget* parent)
    : QWidget(parent),
      track_(std::move(track)),
      options_(std::move(options)),
      holders_(std::move(holders)),
      caller_(caller),
      navigator_(navigatorOf(caller)) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, kBottomGap + 8);
  column->setSpacing(0);
  column->addWidget(new SheetHeader(textsOf(caller_).captionClose(), this));
  SongCardWidget::Options header;
  header.showMoreButton = false;
  header.showInfoButton = true;
  header.showCopyButton = true;
  header.textsFrom = caller_;
  // The information page opens once the sheet has closed.
  header.onInfoTap = [this] {
    closeThen(this, [track = track_, navigator = navigator_, stepAside = options_.stepAside] {
      if (!navigator) return;
      if (stepAside) stepAside();
      navigator->pushNamed(QStringLiteral("SongInfo"), {{QStringLiteral("id"), track.id()}},
                           QVariant::fromValue(track));
    });
  };
  // An artist's page opens over what the sheet was opened from: the sheet closes, and the
  // player steps aside when the sheet came from it.
  header.beforeLink = [this, stepAside = options_.stepAside] {
    if (ModalRoute* route = ModalRoute::of(this)) route->pop();
    if (stepAside) stepAside();
  };
  auto* row = new SongCardWidget(track_, header, this);
  row->setObjectName(QStringLiteral("sheetTrackRow"));
  auto* rowBox = new QHBoxLayout;
  rowBox->setContentsMargins(AppSpacing::s, 0, AppSpacing::s, AppSpacing::xs);
  rowBox->addWidget(row);
  column->addLayout(rowBox);

  QScrollArea* scroll = pageScrollArea(this);
  content_ = new QWidget;
  auto* list = new QVBoxLayout(content_);
  list->setContentsMargins(AppSpacing::m, AppSpacing::xs, AppSpacing::m, 0);
  list->setSpacing(0);
  addActionRow(list);
  addTiles(list);
  list->addStretch(1);
  setPageContent(scroll, content_);
  column->addWidget(scroll, 1);

  if (holders_.downloader) {
    connect(holders_.downloader.data(), &StateHolderBase::stateChanged, this,
            [this] { refreshDownloadTile(); });
  }
}

void TrackOptionsBottomSheet::addActionRow(QVBoxLayout* list) {
  if (!options_.showSinglePlay && !options_.showPlayNext && !options_.showAddToQueue) return;
  const auto& texts = textsOf(caller_);
  auto* strip = new QWidget;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(AppSpacing::xs, AppSpacing::xs, AppSpacing::xs, AppSpacing::xs);
  row->setSpacing(AppSpacing::s);
  auto add = [&](Glyph glyph, const QString& label, QColor color,
                 void (TrackOptionsBottomSheet::*act)()) {
    auto* button = new ActionButton(
        glyph, label, color, [this, act] { (this->*act)(); }, strip);
    entries_ << button;
    row->addWidget(button);
  };
  // The theme has no tertiary colour: play next takes the secondary one, as adding does.
  if (options_.showSinglePlay) {
    add(Glyph::play, texts.playerPlayWithMix(), AppColors::accent,
        &TrackOptionsBottomSheet::playAlone);
  }
  if (options_.showPlayNext) {
    add(Glyph::queue, texts.playerPlayNext(), AppColors::schemeSecondary,
        &TrackOptionsBottomSheet::playNext);
  }
  if (options_.showAddToQueue) {
    add(Glyph::plus, texts.playerAddToQueue(), AppColors::schemeSecondary,
        &TrackOptionsBottomSheet::addToQueue);
  }
  row->addStretch(1);
  list->addWidget(stripScrollArea(content_, strip, 48));
  list->addSpacing(AppSpacing::s);
}

void TrackOptionsBottomSheet::addTiles(QVBoxLayout* list) {
  const auto& texts = textsOf(caller_);
  const SheetTile::Style plain = plainTile();
  auto tile = [&](Glyph glyph, const QString& label, std::function<void()> action,
                  SheetTile::Style style) {
    auto* t = new SheetTile(glyph, label, style, std::move(action), content_);
    entries_ << t;
    list->addWidget(t);
    return t;
  };
  if (holders_.library) {
    tile(
        Glyph::heart, texts.playerAddToFavorites(), [this] { like(); }, plain);
  }
  if (holders_.addToPlaylist) {
    tile(
        Glyph::playlist, texts.menuAddToPlaylist(), [this] { addToPlaylist(); }, plain);
  }
  if (holders_.player && holders_.player->replacementService()) {
    tile(
        Glyph::swap, texts.menuSmartReplace(), [this] { smartReplace(); }, plain);
  }
  tile(
      Glyph::info, texts.songInfoUpdateMetadata(), [this] { refreshMetadata(); }, plain);
  if (holders_.downloader) {
    list->addSpacing(AppSpacing::s);
    download_ = tile(Glyph::download, texts.menuDownload(), {}, plain);
    refreshDownloadTile();
  }
  tile(
      Glyph::share, texts.trackOptionsShare(), [this] { share(); }, plain);
  tile(
      Glyph::link, texts.menuOpenOriginalLink(), [this] { openOriginalLink(); }, plain);
  if (options_.showDelete) {
    list->addSpacing(AppSpacing::s);
    tile(Glyph::trash, texts.trackOptionsDelete(), options_.onDelete,
         {AppColors::error, AppColors::error, true});
  }
}

void TrackOptionsBottomSheet::refreshDownloadTile() {
  if (!download_ || !holders_.downloader) return;
  const auto& texts = textsOf(caller_);
  if (holders_.downloader->isDownloaded(track_.id())) {
    download_->setEntry(Glyph::offlinePin, texts.trackOptionsAvailableOffline(),
                        {AppColors::success, AppColors::success, true}, {});
    return;
  }
  QPointer<DownloaderCubit> downloader = holders_.downloader;
  download_->setEntry(Glyph::download, texts.menuDownload(), plainTile(),
                      [downloader, track = track_] {
                        if (downloader) plugins::startDetached(downloader->downloadSong(track));
                      });
}

QStringList TrackOptionsBottomSheet::labels() const { return entryLabels(entries_); }

QWidget* TrackOptionsBottomSheet::entry(const QString& label) const {
  return entryLabelled(entries_, label);
}

QSize TrackOptionsBottomSheet::sizeHint() const {
  const int natural = 40 + 74 + (content_ ? content_->sizeHint().height() : 0) + kBottomGap + 8;
  return sheetSize(this, caller_, kTrackOptionsSheetMaxWidth, natural);
}

void TrackOptionsBottomSheet::paintEvent(QPaintEvent*) {
  paintSheetPanel(this, rect().adjusted(0, 0, 0, -kBottomGap), kTrackOptionsSheetRadius, true);
}

void TrackOptionsBottomSheet::playAlone() {
  if (holders_.player) plugins::startDetached(holders_.player->updateQueueTracks({track_}));
  SnackbarService::showMessage(textsOf(caller_).snackbarNowPlaying(track_.title()));
}

void TrackOptionsBottomSheet::playNext() {
  if (holders_.player) runDetached(holders_.player->addPlayNextTrack(track_));
  SnackbarService::showMessage(textsOf(caller_).snackbarAddedToNextQueue());
}

void TrackOptionsBottomSheet::addToQueue() {
  if (holders_.player) runDetached(holders_.player->addQueueTrack(track_));
  SnackbarService::showMessage(textsOf(caller_).snackbarAddedToQueue());
}

void TrackOptionsBottomSheet::like() {
  if (!holders_.library) return;
  plugins::startDetached(holders_.library->setTrackLiked(track_, true));
  SnackbarService::showMessage(textsOf(caller_).snackbarAddedToLiked(track_.title()));
}

void TrackOptionsBottomSheet::addToPlaylist() {
  if (!holders_.addToPlaylist || !navigator_) return;
  holders_.addToPlaylist->setTrack(track_);
  navigator_->pushNamed(QStringLiteral("AddToPlaylist"));
}

void TrackOptionsBottomSheet::smartReplace() {
  // The tile has closed the sheet; the dialog opens over the page that asked for it.
  if (caller_) pushSmartReplaceDialog(caller_, track_, holders_.player);
}

void TrackOptionsBottomSheet::refreshMetadata() {
  plugins::startDetached([](bridge::Track track, player::CorvaneMusicPlayer* player,
                            QPointer<QWidget> caller) -> QCoro::Task<> {
    SongMetadataRefreshService::QueueReplacer replace = [player](bridge::Track refreshed,
                                                                 bridge::Track original) {
      return replaceInQueue(player, std::move(refreshed), std::move(original));
    };
    const auto result = co_await SongMetadataRefreshService::refreshTrack(track, replace);
    const auto& texts = textsOf(caller);
    switch (result.status) {
      case SongMetadataRefreshStatus::success:
        SnackbarService::showMessage(texts.songInfoMetadataUpdated());
        break;
      case SongMetadataRefreshStatus::pluginUnavailable:
      case SongMetadataRefreshStatus::invalidMediaId:
        SnackbarService::showMessage(texts.songInfoMetadataUnavailable());
        break;
      default:
        SnackbarService::showMessage(texts.songInfoMetadataUpdateFailed());
    }
  }(track_, holders_.player, caller_));
}

void TrackOptionsBottomSheet::share() {
  const auto& texts = textsOf(caller_);
  SnackbarService::showMessage(texts.menuSharePreparing(track_.title()));
  const QString url = track_.url().value_or(QString());
  // The desktop has no share sheet for text: the link goes to the clipboard, ready to paste.
  if (!url.isEmpty()) QGuiApplication::clipboard()->setText(url);
}

void TrackOptionsBottomSheet::openOriginalLink() {
  const QString text = track_.url().value_or(QString());
  if (text.isEmpty()) return;
  // The link comes from a plug-in: only web addresses are handed to the system's opener, never a
  // local file or another program's scheme.
  const QUrl url(text, QUrl::StrictMode);
  const bool web = url.isValid() && (url.scheme() == QLatin1String("https") ||
                                     url.scheme() == QLatin1String("http"));
  if (!web || !launch_Url(url)) {
    SnackbarService::showMessage(textsOf(caller_).trackOptionsOpenLinkFailed());
  }
}

}  // namespace corvane::app
