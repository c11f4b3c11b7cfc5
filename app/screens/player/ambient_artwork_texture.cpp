#include "app/screens/player/ambient_artwork_texture.h"

#include <QPainter>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/screens/player/blur_cache.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

// Drawn 24 px past every edge, about as soft as a Gaussian of 10 px, over black so that a
// transparent cover still darkens the page like any other.
const BlurSpec kTexture{
    QSize(AmbientArtworkTexture::textureSize, AmbientArtworkTexture::textureSize), 10, 24,
    AppColors::scrim};

}  // namespace

AmbientArtworkTexture::AmbientArtworkTexture(QString url, std::optional<QString> fallbackUrl,
                                             QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  loader_ = new LoadImageCached(std::nullopt, std::nullopt, ImageFit::fill, textureSize,
                                textureSize, this);
  loader_->hide();
  connect(loader_, &LoadImageCached::shownChanged, this, &AmbientArtworkTexture::onImage);
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  fade_.setDuration(450);
  connect(&fade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  setUrls(std::move(url), std::move(fallbackUrl));
}

void AmbientArtworkTexture::setUrls(QString url, std::optional<QString> fallbackUrl) {
  if (url == url_ && fallbackUrl == fallbackUrl_ && !texture_.isNull()) return;
  url_ = std::move(url);
  fallbackUrl_ = std::move(fallbackUrl);
  if (url_.isEmpty()) {
    loader_->setImageUrls(std::nullopt, std::nullopt);
    show(QImage());
    return;
  }
  if (QImage kept = BlurCache::shared().find(url_, kTexture); !kept.isNull()) {
    show(std::move(kept));
    return;
  }
  loader_->setImageUrls(url_, fallbackUrl_);
}

void AmbientArtworkTexture::onImage() {
  // The loader shows its loading picture first; only a real image or the final placeholder
  // becomes a texture.
  if (url_.isEmpty() || loader_->shown().kind == LoadImageCached::Shown::Kind::lazyLoading) return;
  const QImage& image = loader_->image();
  if (image.isNull()) return;
  // The placeholder stands in for an artwork that failed; it is not that artwork's blur.
  const bool placeholder = loader_->shown().kind == LoadImageCached::Shown::Kind::placeholder;
  show(placeholder ? blurredTexture(image) : BlurCache::shared().blurred(url_, image, kTexture));
}

QImage AmbientArtworkTexture::blurredTexture(const QImage& source) {
  return BlurCache::blur(source, kTexture);
}

int AmbientArtworkTexture::texturesMade() { return BlurCache::blursMade(); }

void AmbientArtworkTexture::show(QImage texture) {
  previous_ = texture_;
  texture_ = std::move(texture);
  fade_.stop();
  if (previous_.isNull() || texture_.isNull()) {
    fade_.setCurrentTime(450);
  } else {
    startAnimation(fade_);
  }
  update();
  Q_EMIT textureChanged();
}

void AmbientArtworkTexture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  auto cover = [&](const QImage& image, qreal opacity) {
    if (image.isNull() || opacity <= 0) return;
    p.setOpacity(opacity);
    p.drawImage(fittedImageRect(QSizeF(image.size()), QRectF(rect()), ImageFit::cover), image);
  };
  const qreal t = fade_.currentValue().toDouble();
  cover(previous_, 1.0 - t);
  cover(texture_, t);
}

}  // namespace corvane::app
