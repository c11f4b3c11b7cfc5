#include "app/screens/widgets/rounded_image.h"

#include <QPainter>
#include <QPainterPath>

#include "app/utils/load_image.h"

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

void RoundedImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.setClipPath(clip);
  painter.fillRect(rect(), QColor(0x1A, 0x16, 0x26));
  const QImage& image = loader_->image();
  if (image.isNull()) return;
  const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
  painter.drawImage(fittedImageRect(logical, QRectF(rect()), ImageFit::cover), image);
}

}  // namespace corvane::app
