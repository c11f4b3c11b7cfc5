#include "app/utils/image_assets.h"

#include <QFile>
#include <QPainter>

namespace corvane::app {

namespace {

constexpr int kImageAssetsSide = 256;

// The app's mark: a pale ring opened to the right on a dark tile.
QImage drawLogo() {
  QImage image(kImageAssetsSide, kImageAssetsSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x1B, 0x1D, 0x24));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(0xDD, 0xE4, 0xF0), kImageAssetsSide * 0.12, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  const qreal inset = kImageAssetsSide * 0.25;
  p.drawArc(QRectF(inset, inset, kImageAssetsSide - 2 * inset, kImageAssetsSide - 2 * inset),
            45 * 16, 270 * 16);
  return image;
}

// A quiet tile shown while an image loads.
QImage drawLazyLoading() {
  QImage image(kImageAssetsSide, kImageAssetsSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x2A, 0x2D, 0x36));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3A, 0x3E, 0x4A));
  const qreal r = kImageAssetsSide * 0.05;
  for (int i = -1; i <= 1; ++i) {
    p.drawEllipse(
        QPointF(kImageAssetsSide / 2.0 + i * kImageAssetsSide * 0.15, kImageAssetsSide / 2.0), r,
        r);
  }
  return image;
}

}  // namespace

QImage appAssetImage(const QString& name) {
  const QString bundled = QStringLiteral(":/") + name;
  if (QFile::exists(bundled)) {
    QImage image(bundled);
    if (!image.isNull()) return image;
  }
  if (name == kLogoAsset) {
    static const QImage logo = drawLogo();
    return logo;
  }
  if (name == kLazyLoadingAsset) {
    static const QImage lazy = drawLazyLoading();
    return lazy;
  }
  return {};
}

}  // namespace corvane::app
