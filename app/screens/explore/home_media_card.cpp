#include "app/screens/explore/home_media_card.h"

#include <QPainter>
#include <QPainterPath>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/clickable.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

QString joinedArtists(const bridge::SharedList<bridge::ArtistSummary>& artists) {
  QStringList names;
  for (const auto& artist : artists.get()) names << artist.name();
  return names.join(QStringLiteral(", "));
}

// The card's artwork box and its two text lines.
constexpr int kTextBlock = 32;
constexpr int kGap = 6;
constexpr qreal kRadius = 15;

}  // namespace

MediaCardData cardDataOf(const bridge::MediaItem& item) {
  MediaCardData data;
  if (item.is<bridge::MediaItem_Track>()) {
    const auto& track = item.as<bridge::MediaItem_Track>().field0();
    data.image = track.thumbnail().url();
    data.fallback = track.thumbnail().urlLow();
    data.title = track.title();
    data.subtitle = joinedArtists(track.artists());
  } else if (item.is<bridge::MediaItem_Album>()) {
    const auto& album = item.as<bridge::MediaItem_Album>().field0();
    if (album.thumbnail()) {
      data.image = album.thumbnail()->url();
      data.fallback = album.thumbnail()->urlLow();
    }
    data.title = album.title();
    data.subtitle = joinedArtists(album.artists());
  } else if (item.is<bridge::MediaItem_Artist>()) {
    const auto& artist = item.as<bridge::MediaItem_Artist>().field0();
    if (artist.thumbnail()) {
      data.image = artist.thumbnail()->url();
      data.fallback = artist.thumbnail()->urlLow();
    }
    data.title = artist.name();
    data.subtitle = artist.subtitle().value_or(QString());
  } else {
    const auto& playlist = item.as<bridge::MediaItem_Playlist>().field0();
    data.image = playlist.thumbnail().url();
    data.fallback = playlist.thumbnail().urlLow();
    data.title = playlist.title();
    data.subtitle = playlist.owner().value_or(QString());
  }
  return data;
}

QString itemIdOf(const bridge::MediaItem& item) {
  if (item.is<bridge::MediaItem_Track>()) return item.as<bridge::MediaItem_Track>().field0().id();
  if (item.is<bridge::MediaItem_Album>()) return item.as<bridge::MediaItem_Album>().field0().id();
  if (item.is<bridge::MediaItem_Artist>()) return item.as<bridge::MediaItem_Artist>().field0().id();
  return item.as<bridge::MediaItem_Playlist>().field0().id();
}

QString cardKeyOf(const bridge::MediaItem& item) {
  static const char* const letters[] = {"t:", "a:", "r:", "p:"};
  return QLatin1String(letters[item.tag()]) + itemIdOf(item);
}

HomeMediaCard::HomeMediaCard(bridge::MediaItem item, QWidget* parent)
    : QAbstractButton(parent), item_(std::move(item)), data_(cardDataOf(item_)) {
  setObjectName(cardKeyOf(item_));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(data_.title);
  setFixedSize(sizeHint());
  loader_ = new LoadImageCached(data_.image.isEmpty() ? std::nullopt : std::optional(data_.image),
                                data_.fallback, ImageFit::cover, kImage, kImage, this);
  loader_->hide();
  connect(loader_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
  // 0 at rest, 1 fully pressed: 96 % of the size and 85 % opacity.
  press_.setDuration(120);
  press_.setEasingCurve(QEasingCurve::OutCubic);
  press_.setStartValue(0.0);
  press_.setEndValue(1.0);
  connect(&press_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::pressed, this, [this] {
    press_.setDirection(QAbstractAnimation::Forward);
    press_.start();
  });
  connect(this, &QAbstractButton::released, this, [this] {
    press_.setDirection(QAbstractAnimation::Backward);
    press_.start();
  });
}

QSize HomeMediaCard::sizeHint() const {
  return {kWidth, kSpace + kImage + kGap + kTextBlock + kSpace};
}

void HomeMediaCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const qreal pressed = press_.state() == QAbstractAnimation::Running
                            ? press_.currentValue().toReal()
                            : (isDown() ? 1.0 : 0.0);
  const qreal scale = 1.0 - 0.04 * pressed;
  p.setOpacity(1.0 - 0.15 * pressed);
  const QPointF centre = QRectF(rect()).center();
  p.translate(centre);
  p.scale(scale, scale);
  p.translate(-centre);

  const QRectF box(kSpace, kSpace, kImage, kImage);
  QPainterPath clip;
  clip.addRoundedRect(box, kRadius, kRadius);
  QColor faint = AppColors::lightText;
  faint.setAlphaF(0.05);
  p.fillPath(clip, faint);
  const QImage& image = loader_->image();
  if (!image.isNull()) {
    p.save();
    p.setClipPath(clip);
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    p.drawImage(fittedImageRect(logical, box, ImageFit::cover), image);
    p.restore();
  }
  if (showsFocusRing(this)) {
    p.setPen(QPen(AppColors::accent, 2));
    p.drawPath(clip);
  }

  QFont titleFont;
  titleFont.setPixelSize(AppTextSizes::cardTitle);
  titleFont.setBold(true);
  QFont subFont = titleFont;
  subFont.setPixelSize(AppTextSizes::tiny);
  const int textTop = kSpace + kImage + kGap;
  const QFontMetrics titleMetrics(titleFont);
  p.setFont(titleFont);
  p.setPen(AppColors::lightText);
  p.drawText(QRect(kSpace, textTop, kImage, titleMetrics.height()), Qt::AlignHCenter,
             titleMetrics.elidedText(data_.title, Qt::ElideRight, kImage));
  if (!data_.subtitle.isEmpty()) {
    QColor dim = AppColors::lightText;
    dim.setAlphaF(0.62);
    p.setFont(subFont);
    p.setPen(dim);
    p.drawText(QRect(kSpace, textTop + titleMetrics.height() + 2, kImage, kTextBlock),
               Qt::AlignHCenter,
               QFontMetrics(subFont).elidedText(data_.subtitle, Qt::ElideRight, kImage));
  }
}

}  // namespace corvane::app
