#include "app/screens/widgets/rounded_image.h"
#include <QPainter>
#include <QPainterPath>

namespace corvane::app {

RoundedImage::RoundedImage(std::optional<QString> url, QSize size, qreal radius, QWidget* parent)
    : QWidget(parent), size_(size), radius_(radius) {
  setFixedSize(size);
  // The loader does the loading and caching; this widget only draws what it holds.
  loader_ = new LoadImageCached(std::move(url), std::nullopt, ImageFit::cover, size.width(),
                                size.height(), this);
  loader_->hide();
  connect(loader_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
}

void RoundedImage::setUrl(std::optional<QString> url) {
  loader_->setImageUrls(std::move(url), std::nullopt);
}

void RoundedImage::setBorder(QColor color, qreal width) {
  borderColor_ = color;
  borderWidth_ = width;
  update();
}

void RoundedImage::setFit(ImageFit fit) {
  fit_ = fit;
  update();
}

void RoundedImage::setRadius(qreal radius) {
  radius_ = radius;
  update();
}

void RoundedImage::setOpacity(qreal opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

void RoundedImage::setFill(QColor color) {
  fill_ = color;
  update();
}

void RoundedImage::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setOpacity(opacity_);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.setClipPath(clip);
  painter.fillRect(rect(), fill_);
  const QImage& image = loader_->image();
  if (!image.isNull()) {
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(fittedImageRect(logical, QRectF(rect()), fit_), image);
  }
  if (borderWidth_ > 0) {
    painter.setClipping(false);
    painter.setPen(QPen(borderColor_, borderWidth_));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = borderWidth_ / 2;
    const qreal r = std::max<qreal>(0, radius_ - inset);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), r, r);
  }
}

}  // namespace corvane::app
