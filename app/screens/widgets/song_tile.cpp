#include "app/screens/widgets/song_tile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/app_localizations.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"

namespace corvane::app {

namespace {

constexpr int kHeight = 66;
constexpr int kMargin = 2;
constexpr int kInnerX = 8;
constexpr int kSlot = 36;
constexpr int kSongTileArt = 50;
constexpr int kButton = 36;
constexpr int kSecondLine = 18;

}  // namespace

void deleteDownload(DownloaderCubit& downloader, const bridge::Track& track,
                    const player::CorvaneMusicPlayer* player, const l10n::AppLocalizations& texts) {
  const std::optional<bridge::Track> playing =
      player ? player->queueManager().currentTrack() : std::nullopt;
  if (playing && playing->id() == track.id()) {
    SnackbarService::showMessage(texts.snackbarCannotDeletePlayingSong());
    return;
  }
  plugins::startDetached(downloader.removeDownload(track));
  SnackbarService::showMessage(texts.snackbarDeletedTrack(track.title()));
}

SongCardWidget::SongCardWidget(bridge::Track track, Options options, QWidget* parent)
    : Clickable(parent), track_(std::move(track)), options_(std::move(options)) {
  setFixedHeight(kHeight + 2 * kMargin);
  // A button keeps its size hint as its least width; a row takes the width of its list.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(track_.title());
  setContextMenuPolicy(Qt::PreventContextMenu);
  const auto& art = track_.thumbnail();
  const QString url = art.urlLow().value_or(art.url());
  art_ = new RoundedImage(url.isEmpty() ? std::nullopt : std::optional<QString>(url),
                          QSize(kSongTileArt, kSongTileArt), 10, this);
  art_->setAttribute(Qt::WA_TransparentForMouseEvents);
  const QColor buttonColor = withAlpha(AppColors::text, 0.65);
  if (options_.showMoreButton) {
    more_ = new IconButton(Glyph::more, QString(), [this] { openOptions(); }, this, kButton,
                           buttonColor);
  }
  if (options_.showDeleteButton) {
    delete_ = new IconButton(Glyph::trash, QString(), [this] { deleteDownload(); }, this, kButton,
                             withAlpha(AppColors::accent, 0.9));
  }
  if (options_.showInfoButton) {
    info_ = new IconButton(Glyph::info, QString(), [this] { openInfo(); }, this, kButton,
                           buttonColor);
  }
  if (options_.showCopyButton) {
    copy_ = new IconButton(Glyph::file, QString(), [this] { copyToClipboard(); }, this, kButton,
                           buttonColor);
  }
  // Held down without moving: the options, and the release that follows is no tap.
  longPress_.setSingleShot(true);
  longPress_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  connect(&longPress_, &QTimer::timeout, this, [this] {
    if (!isDown()) return;
    setDown(false);
    openOptions();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (options_.onTap) options_.onTap();
  });
  place();
}

const l10n::AppLocalizations& SongCardWidget::texts() const {
  return textsOf(options_.textsFrom ? options_.textsFrom.data() : this);
}

QString SongCardWidget::clipboardText(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  return track.title() + QStringLiteral(" by ") + names.join(QStringLiteral(", "));
}

void SongCardWidget::copyToClipboard() {
  QGuiApplication::clipboard()->setText(clipboardText(track_));
  SnackbarService::showMessage(texts().snackbarCopiedToClipboard());
}

void SongCardWidget::deleteDownload() {
  if (!options_.downloader) return;
  const player::CorvaneMusicPlayer* player = options_.player;
  if (!player) {
    if (auto* cubit = corvanePlayerCubit()) player = &cubit->musicPlayer();
  }
  corvane::app::deleteDownload(*options_.downloader, track_, player, texts());
}

void SongCardWidget::openOptions() {
  if (options_.onOptionsTap) options_.onOptionsTap();
}

void SongCardWidget::showEvent(QShowEvent* event) {
  Clickable::showEvent(event);
  // The row follows the app's player from its first showing: it marks itself while the
  // player is on its track.
  if (!followingPlayer_) {
    followingPlayer_ = true;
    if (auto* cubit = corvanePlayerCubit()) {
      const auto& item = cubit->musicPlayer().mediaItem;
      const auto mark = [this](const std::optional<platform::MediaItem>& current) {
        setCurrent(current && current->id == track_.id());
      };
      playerSubscription_ = item.listen(mark);
    }
  }
  // The tooltips come from the texts of the place the row is shown in.
  if (more_ || info_ || copy_ || delete_) {
    const auto& t = texts();
    if (more_) more_->setToolTip(t.tooltipMoreOptions());
    if (delete_) delete_->setToolTip(t.trackOptionsDelete());
    if (info_) info_->setToolTip(t.tooltipSongInfo());
    if (copy_) copy_->setToolTip(t.tooltipCopyToClipboard());
  }
  // The artist links are made once the row sits where the app's plug-ins are found.
  if (!links_ && !options_.subtitle) {
    const BrowseServices services =
        options_.links ? *options_.links : BrowseServices::fromApp(this);
    QList<MetadataSegment> segments = metadata_links::trackSegments(services, track_, false);
    metadata_links::leaveBeforeLinks(segments, services, options_.beforeLink);
    links_ = new InlineMetadataText(
        std::move(segments),
        {pixelFont(AppTextSizes::small), withAlpha(AppColors::text, 0.6), 1, Qt::AlignLeft}, this);
    links_->setObjectName(QStringLiteral("songArtistLinks"));
    place();
    links_->show();
  }
}

void SongCardWidget::openInfo() {
  if (options_.onInfoTap) {
    options_.onInfoTap();
    return;
  }
  browse_routes::openSongInfo(this, track_);
}


void SongCardWidget::setCurrent(bool current) {
  if (current_ == current) return;
  current_ = current;
  place();
  update();
}

int SongCardWidget::textLeft() const {
  const bool slot = options_.index.has_value() || current_;
  return kInnerX + (slot ? kSlot : 0) + kSongTileArt + 14;
}

int SongCardWidget::textRight() const {
  int right = width() - kInnerX;
  for (IconButton* button : {more_, delete_, info_, copy_}) {
    if (button) right = std::min(right, button->x() - 8);
  }
  return right;
}

void SongCardWidget::place() {
  const bool slot = options_.index.has_value() || current_;
  art_->move(kInnerX + (slot ? kSlot : 0), kMargin + (kHeight - kSongTileArt) / 2);
  // Copy, information, delete, more: right to left from the row's end.
  int right = width() - kInnerX;
  for (IconButton* button : {more_, delete_, info_, copy_}) {
    if (!button) continue;
    right -= kButton;
    button->move(right, kMargin + (kHeight - kButton) / 2);
  }
  if (links_) {
    const int left = textLeft();
    links_->setGeometry(left, kMargin + kHeight / 2 + 2, std::max(0, textRight() - left),
                        kSecondLine);
  }
}

void SongCardWidget::resizeEvent(QResizeEvent* event) {
  Clickable::resizeEvent(event);
  place();
}

void SongCardWidget::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF surface = QRectF(rect()).adjusted(0, kMargin, 0, -kMargin);
  QColor fill = Qt::transparent;
  if (current_) fill = withAlpha(AppColors::accent, 0.08);
  else if (isHovered() || showsFocusRing(this)) fill = withAlpha(AppColors::text, 0.05);
  if (fill.alpha() > 0) {
    QPainterPath path;
    path.addRoundedRect(surface, 14, 14);
    p.fillPath(path, fill);
  }
  const int mid = kMargin + kHeight / 2;
  if (current_) {
    paintGlyph(p, Glyph::play, QRectF(kInnerX + (kSlot - 18) / 2.0, mid - 9, 18, 18),
               AppColors::accent);
  } else if (options_.index) {
    p.setFont(pixelFont(AppTextSizes::small, QFont::DemiBold));
    p.setPen(withAlpha(AppColors::text, 0.5));
    p.drawText(QRect(kInnerX, mid - 10, kSlot, 20), Qt::AlignCenter,
               QString::number(*options_.index));
  }
  const int left = textLeft();
  const int w = std::max(0, textRight() - left);
  const QFont title = pixelFont(AppTextSizes::body, QFont::DemiBold);
  p.setFont(title);
  p.setPen(current_ ? AppColors::accent : withAlpha(AppColors::onBackground, 0.75));
  p.drawText(QRect(left, mid - 21, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(title).elidedText(track_.title(), Qt::ElideRight, w));
  // The artist links draw themselves; a given subtitle is plain text.
  if (!options_.subtitle) return;
  const QFont second = pixelFont(AppTextSizes::small);
  p.setFont(second);
  p.setPen(withAlpha(AppColors::text, 0.6));
  p.drawText(QRect(left, mid + 2, w, kSecondLine), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(second).elidedText(*options_.subtitle, Qt::ElideRight, w));
}

void SongCardWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    openOptions();
    event->accept();
    return;
  }
  Clickable::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && isDown()) {
    pressedAt_ = event->position().toPoint();
    longPress_.start();
  }
}

void SongCardWidget::mouseMoveEvent(QMouseEvent* event) {
  // A press that turns into a drag is no long press.
  if (longPress_.isActive() && (event->position().toPoint() - pressedAt_).manhattanLength() >
                                   QGuiApplication::styleHints()->startDragDistance()) {
    longPress_.stop();
  }
  Clickable::mouseMoveEvent(event);
}

void SongCardWidget::mouseReleaseEvent(QMouseEvent* event) {
  longPress_.stop();
  Clickable::mouseReleaseEvent(event);
}

}  // namespace corvane::app
