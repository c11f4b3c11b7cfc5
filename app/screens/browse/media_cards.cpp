#include "app/screens/browse/media_cards.h"

#include <QPainter>
#include <QPainterPath>

#include "app/core/events/global_event_bus.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/navigation/hero_transition.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/rounded_image.h"

namespace corvane::app {

namespace {

constexpr int kTitleLines = 2;

std::optional<QString> nonEmpty(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The veil and glyph over a card's artwork, at the card's levels; clicks go through it.
class CardVeil : public QWidget {
 public:
  CardVeil(const MediaCard* card, QColor color, bool round, qreal radius, int glyph,
           QWidget* parent)
      : QWidget(parent), card_(card), color_(color), round_(round), radius_(radius),
        glyph_(glyph) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal veil = card_->veilLevel();
    const qreal glyph = card_->glyphLevel();
    if (veil <= 0 && glyph <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const qreal radius = round_ ? width() / 2.0 : radius_;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    QColor fill = color_;
    fill.setAlphaF(fill.alphaF() * veil);
    p.fillPath(shape, fill);
    p.setOpacity(glyph);
    const QRectF mark((width() - glyph_) / 2.0, (height() - glyph_) / 2.0, glyph_, glyph_);
    paintGlyph(p, Glyph::play, mark, AppColors::onBackground);
  }

 private:
  const MediaCard* card_;
  QColor color_;
  bool round_;
  qreal radius_;
  int glyph_;
};

QFont titleFont(int px) { return pixelFont(px, QFont::Bold); }

int titleHeight(const QString& title, const QFont& font, int width) {
  const int lines = std::max<int>(1, elidedLines(title, font, width, kTitleLines).size());
  return lines * QFontMetrics(font).lineSpacing();
}

}  // namespace

// ---- the shared part ----------------------------------------------------------------------

MediaCard::MediaCard(QString title, std::optional<QString> pluginId, BrowseServices services,
                     Look look, QWidget* parent)
    : Clickable(parent), services_(std::move(services)), title_(std::move(title)),
      pluginId_(pluginId.value_or(QString())), look_(look) {
  setAccessibleName(title_);
  art_ = new RoundedImage(std::nullopt, QSize(look_.maxWidth, look_.maxWidth), look_.radius, this);
  art_->setAttribute(Qt::WA_TransparentForMouseEvents);
  veilLayer_ = new CardVeil(this, look_.veil, look_.round, look_.radius, look_.glyph, this);
  for (auto [animation, ms] :
       {std::pair{&veil_, look_.veilMs}, std::pair{&glyph_, look_.glyphMs}}) {
    animation->setDuration(ms);
    animation->setStartValue(0.0);
    animation->setEndValue(0.0);
    connect(animation, &QVariantAnimation::valueChanged, veilLayer_, qOverload<>(&QWidget::update));
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    // An item of a plug-in that went away is reported, not opened.
    if (!requirePlugin(pluginId_, services_.loadedPluginIds())) return;
    open();
  });
}

QRect MediaCard::contentRect() const {
  const int side = std::min(look_.maxWidth, width());
  return {(width() - side) / 2, 0, side, height()};
}

bool MediaCard::hitButton(const QPoint& pos) const { return contentRect().contains(pos); }

void MediaCard::tagArtwork(const QString& item) {
  static quint64 cards = 0;
  heroTag_ = item + u'_' + QString::number(++cards);
  HeroTransition::setTag(art_, heroTag_);
}

void MediaCard::fade(bool in) {
  // Each fade starts where the other one left off.
  for (QVariantAnimation* animation : {&veil_, &glyph_}) {
    const qreal from = animation->currentValue().toReal();
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(in ? 1.0 : 0.0);
    startAnimation(animation);
  }
}

void MediaCard::enterEvent(QEnterEvent* event) {
  Clickable::enterEvent(event);
  fade(true);
}

void MediaCard::leaveEvent(QEvent* event) {
  Clickable::leaveEvent(event);
  fade(false);
}

void MediaCard::resizeEvent(QResizeEvent* event) {
  Clickable::resizeEvent(event);
  const QRect content = contentRect();
  place(content.left(), content.width());
  veilLayer_->setGeometry(art_->geometry());
  veilLayer_->raise();
}

void MediaCard::paintTitle(QPainter& p, const QRect& box, const QFont& font) const {
  p.setFont(font);
  const int lineHeight = QFontMetrics(font).lineSpacing();
  int y = box.top();
  for (const QString& line : elidedLines(title_, font, box.width(), kTitleLines)) {
    p.drawText(QRect(box.left(), y, box.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop,
               line);
    y += lineHeight;
  }
}

// ---- album --------------------------------------------------------------------------------

AlbumCard::AlbumCard(bridge::AlbumSummary album, std::optional<QString> pluginId,
                     BrowseServices services, QWidget* parent)
    : MediaCard(album.title(), pluginId, std::move(services),
                {kMaxWidth, withAlpha(AppColors::scrim, 0.4), 200, 200, 42, 15}, parent),
      album_(std::move(album)) {
  setObjectName(QStringLiteral("albumCard:") + album_.id());
  art_->setFit(ImageFit::contain);
  art_->setFill(AppColors::scrim);
  const auto& thumbnail = album_.thumbnail();
  const QString main = thumbnail ? thumbnail->url() : QString();
  const QString high = thumbnail ? thumbnail->urlHigh().value_or(main) : QString();
  art_->loader()->setImageUrls(nonEmpty(high), nonEmpty(main));
  tagArtwork(pluginId_ + QStringLiteral("_album_") + album_.id());
  artists_ = artistListLinks(services_, album_.artists().get(),
                             {pixelFont(AppTextSizes::tiny), AppColors::mutedText, 1,
                              Qt::AlignHCenter},
                             this);
  artists_->setObjectName(QStringLiteral("albumCardArtists"));
}

void AlbumCard::place(int left, int side) {
  // The box keeps a 1-pixel border around the artwork.
  art_->setFixedSize(std::max(0, side - 2), std::max(0, side - 2));
  art_->move(left + 1, 1);
  const int textTop = side + 8;
  const int textWidth = std::max(0, side - 8);
  const int title = titleHeight(title_, titleFont(AppTextSizes::cardTitle), textWidth);
  artists_->setGeometry(left + 4, textTop + title + 2, textWidth,
                        QFontMetrics(pixelFont(AppTextSizes::tiny)).height());
}

void AlbumCard::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRect content = contentRect();
  const int side = content.width();
  const QRectF box(content.left() + 0.5, 0.5, side - 1, side - 1);
  // A soft shadow under the box, a few pixels down.
  for (int i = 1; i <= 4; ++i) {
    QPainterPath ring;
    ring.addRoundedRect(box.adjusted(-i, -i + 4, i, i + 4), 16 + i, 16 + i);
    p.fillPath(ring, withAlpha(AppColors::scrim, 0.2 / 4));
  }
  QPainterPath shape;
  shape.addRoundedRect(box, 16, 16);
  p.fillPath(shape, AppColors::scrim);
  p.setPen(QPen(withAlpha(AppColors::lightText, 0.08), 1));
  p.drawPath(shape);
  p.setPen(AppColors::lightText);
  paintTitle(p, QRect(content.left() + 4, side + 8, std::max(0, side - 8), 40),
             titleFont(AppTextSizes::cardTitle));
}

void AlbumCard::open() { browse_routes::openAlbum(this, album_, pluginId_, heroTag_); }

// ---- artist -------------------------------------------------------------------------------

namespace {
constexpr int kArtistTop = 10;
}

ArtistCard::ArtistCard(bridge::ArtistSummary artist, std::optional<QString> pluginId,
                       BrowseServices services, QWidget* parent)
    : MediaCard(artist.name(), pluginId, std::move(services),
                {kWidth, withAlpha(AppColors::scrim, 0.5), 250, 200, 50, 0, true}, parent),
      artist_(std::move(artist)) {
  setObjectName(QStringLiteral("artistCard:") + artist_.id());
  const auto& thumbnail = artist_.thumbnail();
  art_->loader()->setImageUrls(nonEmpty(thumbnail ? thumbnail->url() : QString()), std::nullopt);
}

void ArtistCard::place(int left, int side) {
  art_->setFixedSize(side, side);
  art_->setRadius(side / 2.0);
  art_->move(left, kArtistTop);
}

void ArtistCard::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRect content = contentRect();
  const int side = content.width();
  p.setPen(AppColors::lightText);
  paintTitle(p, QRect(content.left(), kArtistTop + side + 12, side, 40),
             titleFont(AppTextSizes::subtitle));
}

void ArtistCard::open() { browse_routes::openArtist(this, artist_, pluginId_); }

// ---- playlist -----------------------------------------------------------------------------

PlaylistCard::PlaylistCard(bridge::PlaylistSummary playlist, std::optional<QString> pluginId,
                           BrowseServices services, int width, QWidget* parent)
    : MediaCard(playlist.title(), pluginId, std::move(services),
                {width, withAlpha(AppColors::scrim, 0.45), 150, 200, 42, 10}, parent),
      playlist_(std::move(playlist)) {
  setObjectName(QStringLiteral("playlistCard:") + playlist_.id());
  art_->setFit(ImageFit::fitWidth);
  art_->setFill(withAlpha(AppColors::onBackground, 0.04));
  const QString main = playlist_.thumbnail().url();
  art_->loader()->setImageUrls(nonEmpty(main), nonEmpty(main));
  tagArtwork(pluginId_ + QStringLiteral("_playlist_") + playlist_.id());
}

void PlaylistCard::place(int left, int side) {
  art_->setFixedSize(side, side);
  art_->move(left, 0);
}

void PlaylistCard::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRect content = contentRect();
  const int side = content.width();
  const QFont title = titleFont(AppTextSizes::cardTitle);
  p.setPen(AppColors::lightText);
  paintTitle(p, QRect(content.left(), side + 8, side, 40), title);
  const QString owner = playlist_.owner().value_or(QString());
  if (!owner.isEmpty()) {
    const QFont small = pixelFont(AppTextSizes::tiny);
    const int top = side + 8 + titleHeight(title_, title, side) + 2;
    p.setFont(small);
    p.setPen(AppColors::mutedText);
    p.drawText(QRect(content.left(), top, side, QFontMetrics(small).height()),
               Qt::AlignHCenter | Qt::AlignTop,
               QFontMetrics(small).elidedText(owner, Qt::ElideRight, side));
  }
}

void PlaylistCard::open() {
  browse_routes::openPlaylist(this, playlist_, pluginId_, heroTag_);
}

}  // namespace corvane::app
