#include "app/screens/player/ambient_artwork_texture.h"
#include "app/core/theme/app_theme.h"

#include <QCache>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

constexpr int kBleed = 24;
int texturesMadeCount = 0;

// Textures by the address they were made from; a later showing of the same artwork reuses one.
QCache<QString, QImage>& textureCache() {
  static QCache<QString, QImage> cache(64);
  return cache;
}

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
  if (QImage* cached = textureCache().object(url_)) {
    show(*cached);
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
  QImage made = blurredTexture(image);
  if (loader_->shown().kind != LoadImageCached::Shown::Kind::placeholder) {
    textureCache().insert(url_, new QImage(made));
  }
  show(std::move(made));
}

QImage AmbientArtworkTexture::blurredTexture(const QImage& source) {
  ++texturesMadeCount;
  const QImage square = source.scaled(textureSize + 2 * kBleed, textureSize + 2 * kBleed,
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QGraphicsScene scene;
  auto* item = scene.addPixmap(QPixmap::fromImage(square));
  item->setPos(-kBleed, -kBleed);
  auto* blur = new QGraphicsBlurEffect;
  blur->setBlurRadius(25);  // about a sigma of 10
  blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
  item->setGraphicsEffect(blur);
  QImage texture(textureSize, textureSize, QImage::Format_ARGB32_Premultiplied);
  texture.fill(AppColors::scrim);
  QPainter painter(&texture);
  scene.render(&painter, QRectF(0, 0, textureSize, textureSize),
               QRectF(0, 0, textureSize, textureSize));
  return texture;
}

int AmbientArtworkTexture::texturesMade() { return texturesMadeCount; }

void AmbientArtworkTexture::show(QImage texture) {
  previous_ = texture_;
  texture_ = std::move(texture);
  fade_.stop();
  if (previous_.isNull() || texture_.isNull()) {
    fade_.setCurrentTime(450);
  } else {
    fade_.start();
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
