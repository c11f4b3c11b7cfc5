/*
 * Turns a cover into a blurred backdrop and keeps the result in memory under a key made of its
 * address and the blur's settings. A request through blurred() looks for a kept image first and on
 * a miss runs blur() and stores the outcome, while find() looks without making anything. blur()
 * draws the cover small, runs the box filter over rows and columns, scales the result up and cuts
 * the bleed away.
 */
#include "app/screens/player/blur_cache.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::app {

namespace {

int blurCount = 0;

// One pass of a box blur of radius r along rows (horizontal) or columns, edges clamped.
void boxPass(QImage& image, int r, bool horizontal) {
  if (r <= 0) return;
  const int w = image.width(), h = image.height();
  const int lines = horizontal ? h : w;
  const int length = horizontal ? w : h;
  // The line is copied out first because the output goes back into the same pixels; reading in
  // place would feed blurred values into the window.
  std::vector<quint32> line(length);
  const int window = 2 * r + 1;
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> quint32& {
      return horizontal ? reinterpret_cast<quint32*>(image.scanLine(l))[i]
                        : reinterpret_cast<quint32*>(image.scanLine(i))[l];
    };
    for (int i = 0; i < length; ++i) line[i] = at(i);
    auto px = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
    int sum[4] = {0, 0, 0, 0};
    for (int i = -r; i <= r; ++i) {
      const quint32 p = px(i);
      for (int c = 0; c < 4; ++c) sum[c] += int((p >> (8 * c)) & 0xFF);
    }
    for (int i = 0; i < length; ++i) {
      quint32 out = 0;
      for (int c = 0; c < 4; ++c) out |= quint32((sum[c] + window / 2) / window) << (8 * c);
      at(i) = out;
      const quint32 leaving = px(i - r), entering = px(i + r + 1);
      for (int c = 0; c < 4; ++c) {
        sum[c] += int((entering >> (8 * c)) & 0xFF) - int((leaving >> (8 * c)) & 0xFF);
      }
    }
  }
}

}  // namespace

BlurCache& BlurCache::shared() {
  static BlurCache cache;
  return cache;
}

BlurCache::BlurCache(qint64 boundBytes) : cache_(int(std::max<qint64>(1, boundBytes / 1024))) {}

QString BlurCache::keyOf(const QString& address, const BlurSpec& spec) {
  // The address is appended rather than passed to arg(), so a percent sequence in it is not taken
  // for a placeholder.
  return QStringLiteral("%1x%2/%3/%4/%5|")
             .arg(spec.size.width())
             .arg(spec.size.height())
             .arg(spec.sigma)
             .arg(spec.bleed)
             .arg(spec.matte.rgba()) +
         address;
}

QImage BlurCache::blurred(const QString& address, const QImage& source, const BlurSpec& spec) {
  const QString key = keyOf(address, spec);
  if (const QImage* kept = cache_.object(key)) return *kept;
  QImage made = blur(source, spec);
  const int costKb = int(std::max<qsizetype>(1, made.sizeInBytes() / 1024));
  // The cache owns this copy and may delete it at once if its cost exceeds the bound, so the local
  // image is returned.
  cache_.insert(key, new QImage(made), costKb);
  return made;
}

QImage BlurCache::find(const QString& address, const BlurSpec& spec) const {
  const QImage* kept = cache_.object(keyOf(address, spec));
  return kept ? *kept : QImage();
}

QImage BlurCache::blur(const QImage& source, const BlurSpec& spec) {
  ++blurCount;
  if (source.isNull() || spec.size.isEmpty()) return {};
  const QSize full = spec.size + QSize(2 * spec.bleed, 2 * spec.bleed);
  // A heavy blur loses nothing by being made at a fraction of the size; the smooth scale back
  // up is invisible under it and the passes run on a sixteenth of the pixels.
  const int shrink = std::clamp(int(spec.sigma / 3), 1, 8);
  const QSize small(std::max(1, full.width() / shrink), std::max(1, full.height() / shrink));
  QImage work(small, QImage::Format_ARGB32_Premultiplied);
  work.fill(spec.matte);
  {
    QPainter painter(&work);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(), small), source);
  }
  // Three box passes approximate the Gaussian of that deviation.
  const qreal sigma = spec.sigma / shrink;
  // Three boxes of radius r have a variance of r * r + r together, and this solves that for r. A
  // sigma of 10 gives a shrink of 3, a reduced sigma of 3.33 and r = 3.
  const int r = int(std::round((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(work, r, true);
    boxPass(work, r, false);
  }
  const QImage grown = work.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return grown.copy(QRect(QPoint(spec.bleed, spec.bleed), spec.size));
}

int BlurCache::blursMade() { return blurCount; }

}  // namespace corvane::app
