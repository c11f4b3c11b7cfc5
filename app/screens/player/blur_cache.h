#pragma once

#include <QCache>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace corvane::app {

// How an artwork is blurred: the size of the result, the strength (the standard deviation of
// the Gaussian it approximates, in pixels of the result) and how far past every edge the image
// is drawn first, so the blur does not fade into the edges; transparent parts of the artwork
// show the matte.
struct BlurSpec {
  QSize size;
  qreal sigma = 10;
  int bleed = 0;
  QColor matte = Qt::transparent;
};

// Blurred artwork, made once per artwork address and spec and kept in memory, least recently
// used out first once the bound is reached. Every blurred backdrop of the screens comes from
// here, so the player, the mini player and later screens never blur one cover twice.
class BlurCache {
 public:
  static constexpr qint64 defaultBoundBytes = 24 * 1024 * 1024;

  // The app's cache.
  static BlurCache& shared();
  explicit BlurCache(qint64 boundBytes = defaultBoundBytes);

  // The blur of `source` for that address, made now when not kept yet.
  QImage blurred(const QString& address, const QImage& source, const BlurSpec& spec);
  // The kept blur, or a null image.
  QImage find(const QString& address, const BlurSpec& spec) const;
  int count() const { return cache_.count(); }

  // Squeezes `source` into spec.size plus the bleed (its aspect ratio is not kept), blurs it
  // at a reduced scale and returns the middle spec.size. Not kept; for placeholders.
  static QImage blur(const QImage& source, const BlurSpec& spec);
  // How many blurs were made in this process.
  static int blursMade();

 private:
  static QString keyOf(const QString& address, const BlurSpec& spec);
  mutable QCache<QString, QImage> cache_;
};

}  // namespace corvane::app
