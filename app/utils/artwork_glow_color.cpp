/*
 * Finds one glow colour for an artwork text, going to the image only when no finished or running
 * work can answer. resolve looks in the colour cache, then among the running decodes, and
 * otherwise starts a decode whose end wakes every waiting caller. The decode shrinks the image,
 * lets _pick choose the colour and caches it. Cache and running decodes are plain function-local
 * statics without a lock, so calls must not overlap across threads.
 */
#include "app/utils/artwork_glow_color.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

#include "app/core/theme/app_theme.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

// The outcome of one running decode, awaited by every caller that asked for its text.
class PendingColor {
 public:
  bool done() const { return done_; }
  const std::optional<QColor>& value() const { return value_; }
  void complete(std::optional<QColor> value) {
    // The result is set before anyone resumes, and the list is moved out first, because a resumed
    // coroutine may run straight on and must not change the list being walked.
    done_ = true;
    value_ = value;
    auto waiting = std::move(waiting_);
    for (auto handle : waiting) handle.resume();
  }

  struct Awaiter {
    std::shared_ptr<PendingColor> pending;
    bool await_ready() const noexcept { return pending->done_; }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiting_.push_back(handle); }
    std::optional<QColor> await_resume() const { return pending->value_; }
  };

 private:
  bool done_ = false;
  std::optional<QColor> value_;
  std::vector<std::coroutine_handle<>> waiting_;
};

// Insertion-ordered, oldest first.
QList<QPair<QString, QColor>>& colorCache() {
  static QList<QPair<QString, QColor>> cache;
  return cache;
}

QHash<QString, std::shared_ptr<PendingColor>>& pendingDecodes() {
  static QHash<QString, std::shared_ptr<PendingColor>> pending;
  return pending;
}

void remember(const QString& artwork, const QColor& color) {
  auto& cache = colorCache();
  cache.append({artwork, color});
  while (cache.size() > ArtworkGlowColor::kCacheSize) cache.removeFirst();
}

QCoro::Task<std::optional<QColor>> decodeColor(QString artwork) {
  std::optional<QColor> color;
  try {
    const QSize side(ArtworkGlowColor::kDecodeSide, ArtworkGlowColor::kDecodeSide);
    auto loading = getImageProviderSync(artwork).load(0, side);
    const QImage image = co_await loading;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QByteArray bytes;
    bytes.reserve(rgba.width() * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y) {
      bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
    }
    // A null or empty image gives no bytes and so no colour. Nothing is cached then, and a later
    // request tries again.
    if (!bytes.isEmpty()) {
      color = ArtworkGlowColor::_pick(bytes);
      remember(artwork, *color);
    }
  } catch (const std::exception&) {
    color.reset();
  }
  co_return color;
}

QCoro::Task<> runDecode(QString artwork, std::shared_ptr<PendingColor> pending) {
  auto decoding = decodeColor(artwork);
  const std::optional<QColor> color = co_await decoding;
  // Removed before the callers wake, so one that asks again after a failed decode starts a new one
  // instead of finding the finished entry.
  pendingDecodes().remove(artwork);
  pending->complete(color);
}

}  // namespace

std::optional<QColor> ArtworkGlowColor::cached(const QString& artwork) {
  for (const auto& [text, color] : colorCache()) {
    if (text == artwork) return color;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<QColor>> ArtworkGlowColor::resolve(QString artwork) {
  if (artwork.isEmpty()) co_return std::nullopt;
  if (auto color = cached(artwork)) co_return color;
  auto& pending = pendingDecodes();
  std::shared_ptr<PendingColor> running = pending.value(artwork);
  if (!running) {
    running = std::make_shared<PendingColor>();
    // Must come before runDecode, which may finish without suspending; inserting afterwards would
    // leave a finished entry behind for good.
    pending.insert(artwork, running);
    // Runs on by itself; its end completes `running` for every caller.
    runDecode(artwork, running);
  }
  PendingColor::Awaiter waiting{running};
  co_return co_await waiting;
}

QColor ArtworkGlowColor::_pick(const QByteArray& rgba) {
  double sumR = 0, sumG = 0, sumB = 0;
  double weightSum = 0, weightedR = 0, weightedG = 0, weightedB = 0;
  qint64 count = 0;
  const auto* bytes = reinterpret_cast<const uchar*>(rgba.constData());
  for (qsizetype i = 0; i + 3 < rgba.size(); i += 4) {
    // Pixels under about half opacity are ignored, since premultiplied channels make them look
    // darker than the cover is.
    if (bytes[i + 3] < 128) continue;
    const double r = bytes[i] / 255.0;
    const double g = bytes[i + 1] / 255.0;
    const double b = bytes[i + 2] / 255.0;
    ++count;
    sumR += r;
    sumG += g;
    sumB += b;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double saturation = max == 0 ? 0 : (max - min) / max;
    if (max >= 0.15 && saturation >= 0.12) {
      // Squaring the saturation favours vivid pixels: pure red weighs 1, while saturation 0.5 at
      // brightness 0.8 weighs 0.25 * 0.8 = 0.2.
      const double weight = saturation * saturation * max;
      weightSum += weight;
      weightedR += r * weight;
      weightedG += g * weight;
      weightedB += b * weight;
    }
  }
  QColor base;
  // Too little vivid colour falls back to the plain average. Two pixels of weight 0.2 sum to 0.4
  // and are not enough; three reach 0.6 and decide the colour.
  if (weightSum > 0.5) {
    base = QColor::fromRgbF(float(weightedR / weightSum), float(weightedG / weightSum),
                            float(weightedB / weightSum));
  } else if (count == 0) {
    return AppColors::onBackground;
  } else {
    base = QColor::fromRgbF(float(sumR / count), float(sumG / count), float(sumB / count));
  }
  float hue = 0, saturation = 0, value = 0;
  base.getHsvF(&hue, &saturation, &value);
  if (saturation < 0.12f) return AppColors::artworkGlowNeutral;
  // Hue is kept, saturation is bounded and brightness is fixed. An average of (0.4, 0.2, 0.2) has
  // saturation 0.5 and becomes about (0.95, 0.475, 0.475). Qt reports hue -1 for colours without
  // one, hence the lower bound of 0.
  return QColor::fromHsvF(std::max(0.0f, hue), std::clamp(saturation, 0.45f, 0.85f), 0.95f);
}

}  // namespace corvane::app
