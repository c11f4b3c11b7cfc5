/*
 * Reduces an image to a few weighted colours and assigns them to roles. Pixels are counted in a
 * coarse histogram, unwanted colours are dropped, and what remains is used as it is or grouped
 * into boxes that are averaged into swatches. fromImage() then picks the most common swatch and
 * scores the swatches against each role's saturation and lightness range. Channels stay in 5-bit
 * units from the histogram to the averages and are widened to 8 bits only to form a QColor.
 */
#include "app/utils/pallete_generator.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <vector>

#include "app/utils/image_assets.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

constexpr int kSampleArea = 112 * 112;
constexpr int kQuantBits = 5;

struct Hsl {
  double h, s, l;
};

Hsl toHsl(const QColor& color) {
  float h = 0, s = 0, l = 0;
  color.getHslF(&h, &s, &l);
  // Qt reports a hue of -1 for greys. Mapping it to 0 keeps them outside the 10 to 37 degree band
  // below, so a mid grey is not ignored.
  return {h < 0 ? 0.0 : h * 360.0, s, l};
}

// Near black, near white, and the band of hues of skin in low saturation.
bool ignored(const QColor& color) {
  const Hsl hsl = toHsl(color);
  return hsl.l <= 0.05 || hsl.l >= 0.95 || (hsl.h >= 10 && hsl.h <= 37 && hsl.s <= 0.82);
}

int quantize(int channel) { return channel >> (8 - kQuantBits); }
// Repeats the top bits in the low ones so the full range is reached: 31 becomes 248 | 7 = 255, and
// 16 becomes 128 | 4 = 132. The right shift needs kQuantBits to be at least 4.
int expand(int value) { return (value << (8 - kQuantBits)) | (value >> (2 * kQuantBits - 8)); }

struct QuantColor {
  std::array<int, 3> rgb;
  int count;
};

// A box of the colour space holding some of the distinct colours, split at its median along
// its longest side until there are enough boxes.
struct Box {
  // A range within the one shared colour vector, which must not grow while boxes exist. Sorting a
  // box reorders its own range only.
  std::vector<QuantColor>::iterator begin, end;
  std::array<int, 3> lo{}, hi{};
  int population = 0;

  void fit() {
    lo = {255, 255, 255};
    hi = {0, 0, 0};
    population = 0;
    for (auto it = begin; it != end; ++it) {
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], it->rgb[c]);
        hi[c] = std::max(hi[c], it->rgb[c]);
      }
      population += it->count;
    }
  }
  // The + 1 keeps a box that is flat along one side from having no volume: sides of 0, 9 and 3
  // give 1 * 10 * 4 = 40.
  qint64 volume() const {
    return qint64(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
  }
  bool splittable() const { return end - begin > 1; }
  int longest() const {
    const int r = hi[0] - lo[0], g = hi[1] - lo[1], b = hi[2] - lo[2];
    if (r >= g && r >= b) return 0;
    return g >= b ? 1 : 2;
  }
  // Mean weighted by pixel count: a channel of 10 on three pixels and 14 on one gives 44 / 4 = 11,
  // widened to 90.
  PaletteSwatch average() const {
    double r = 0, g = 0, b = 0;
    for (auto it = begin; it != end; ++it) {
      r += double(it->rgb[0]) * it->count;
      g += double(it->rgb[1]) * it->count;
      b += double(it->rgb[2]) * it->count;
    }
    const double n = std::max(1, population);
    return {QColor(expand(int(std::lround(r / n))), expand(int(std::lround(g / n))),
                   expand(int(std::lround(b / n)))),
            population};
  }
};

QList<PaletteSwatch> quantizeImage(const QImage& source, int maximumColorCount) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const qint64 area = qint64(image.width()) * image.height();
  // Shrinks by area and keeps the proportions: 1000 x 500 becomes 158 x 79. The minimum of 1 keeps
  // a very thin image from losing a dimension.
  if (area > kSampleArea) {
    const double scale = std::sqrt(double(kSampleArea) / double(area));
    image = image.scaled(std::max(1, int(image.width() * scale)),
                         std::max(1, int(image.height() * scale)), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  }
  QHash<int, int> histogram;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 0) continue;
      // Packs three 5-bit channels into 15 bits: (255, 128, 0) becomes 31, 16, 0 and the key
      // 32256.
      const int key = (quantize(qRed(line[x])) << (2 * kQuantBits)) |
                      (quantize(qGreen(line[x])) << kQuantBits) | quantize(qBlue(line[x]));
      ++histogram[key];
    }
  }
  const int mask = (1 << kQuantBits) - 1;
  std::vector<QuantColor> colors;
  for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
    const QuantColor color{
        {(it.key() >> (2 * kQuantBits)) & mask, (it.key() >> kQuantBits) & mask, it.key() & mask},
        it.value()};
    if (!ignored(QColor(expand(color.rgb[0]), expand(color.rgb[1]), expand(color.rgb[2])))) {
      colors.push_back(color);
    }
  }
  // A fixed order, so that equal images give equal palettes.
  std::sort(colors.begin(), colors.end(),
            [](const QuantColor& a, const QuantColor& b) { return a.rgb < b.rgb; });

  QList<PaletteSwatch> swatches;
  // Few enough colours need no averaging, so each keeps its own pixel count.
  if (int(colors.size()) <= maximumColorCount) {
    for (const auto& c : colors) {
      swatches.append({QColor(expand(c.rgb[0]), expand(c.rgb[1]), expand(c.rgb[2])), c.count});
    }
    return swatches;
  }
  std::vector<Box> boxes{Box{colors.begin(), colors.end()}};
  boxes.front().fit();
  while (int(boxes.size()) < maximumColorCount) {
    // Boxes of a single colour rank below those that can be split; among the latter, volume
    // decides, not population, so rare but distinct colours get boxes too.
    auto largest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      if (a.splittable() != b.splittable()) return !a.splittable();
      return a.volume() < b.volume();
    });
    if (!largest->splittable()) break;
    Box box = *largest;
    const int side = box.longest();
    // Ties fall back to the full colour, which makes the order total and the result repeatable.
    std::sort(box.begin, box.end, [side](const QuantColor& a, const QuantColor& b) {
      if (a.rgb[side] != b.rgb[side]) return a.rgb[side] < b.rgb[side];
      return a.rgb < b.rgb;
    });
    // The median by population, leaving at least one colour on each side.
    int seen = 0;
    auto cut = box.begin + 1;
    for (auto it = box.begin; it != box.end - 1; ++it) {
      seen += it->count;
      if (seen * 2 >= box.population) {
        cut = it + 1;
        break;
      }
      cut = it + 2;
    }
    Box lower{box.begin, cut};
    Box upper{cut, box.end};
    lower.fit();
    upper.fit();
    *largest = lower;
    // This may reallocate the vector and invalidate largest, so it comes after the write through
    // it.
    boxes.push_back(upper);
  }
  for (const auto& box : boxes) {
    const PaletteSwatch swatch = box.average();
    // Averaging can land on an ignored colour even though its parts were not, so the test is
    // repeated and fewer swatches than the maximum may come back.
    if (!ignored(swatch.color)) swatches.append(swatch);
  }
  return swatches;
}

// The slot is a pointer to the palette member that receives the winner; the bounds are inclusive.
struct Target {
  std::optional<PaletteSwatch> ColorPalette::*slot;
  double minS, targetS, maxS;
  double minL, targetL, maxL;
};

constexpr double kSaturationWeight = 0.24;
constexpr double kLightnessWeight = 0.52;
constexpr double kPopulationWeight = 0.24;

}  // namespace

ColorPalette ColorPalette::fromImage(const QImage& image, int maximumColorCount) {
  ColorPalette palette;
  if (image.isNull()) return palette;
  palette.paletteColors = quantizeImage(image, std::max(1, maximumColorCount));
  int maxPopulation = 0;
  for (const auto& swatch : palette.paletteColors) {
    // On a tie the earlier swatch stays. Being dominant does not mark a swatch as used, so it can
    // also fill a role.
    if (!palette.dominantColor || swatch.population > palette.dominantColor->population) {
      palette.dominantColor = swatch;
    }
    maxPopulation = std::max(maxPopulation, swatch.population);
  }
  // The order is a priority, because ranges overlap: a saturated swatch of lightness 0.6 fits both
  // of the first two roles, and the first one chooses before the second.
  const Target targets[] = {
      {&ColorPalette::lightVibrantColor, 0.35, 1.0, 1.0, 0.55, 0.74, 1.0},
      {&ColorPalette::vibrantColor, 0.35, 1.0, 1.0, 0.3, 0.5, 0.7},
      {&ColorPalette::darkVibrantColor, 0.35, 1.0, 1.0, 0.0, 0.26, 0.45},
      {&ColorPalette::lightMutedColor, 0.0, 0.3, 0.4, 0.55, 0.74, 1.0},
      {&ColorPalette::mutedColor, 0.0, 0.3, 0.4, 0.3, 0.5, 0.7},
      {&ColorPalette::darkMutedColor, 0.0, 0.3, 0.4, 0.0, 0.26, 0.45},
  };
  QList<int> used;
  for (const Target& target : targets) {
    double best = -1;
    int bestIndex = -1;
    for (int i = 0; i < palette.paletteColors.size(); ++i) {
      if (used.contains(i)) continue;
      const auto& swatch = palette.paletteColors[i];
      const Hsl hsl = toHsl(swatch.color);
      if (hsl.s < target.minS || hsl.s > target.maxS || hsl.l < target.minL ||
          hsl.l > target.maxL) {
        continue;
      }
      // The weights add up to 1. For the vibrant role, saturation 0.8, lightness 0.5 and half the
      // largest population score 0.192 + 0.52 + 0.12 = 0.832. No score falls below 0, so a
      // starting best of -1 admits any swatch in range.
      const double score =
          kSaturationWeight * (1 - std::abs(hsl.s - target.targetS)) +
          kLightnessWeight * (1 - std::abs(hsl.l - target.targetL)) +
          kPopulationWeight * (maxPopulation ? double(swatch.population) / maxPopulation : 0);
      if (score > best) {
        best = score;
        bestIndex = i;
      }
    }
    // With no swatch in range the role stays empty.
    if (bestIndex >= 0) {
      palette.*target.slot = palette.paletteColors[bestIndex];
      used.append(bestIndex);
    }
  }
  return palette;
}

// The placeholder is used when a std::exception is thrown; a null image that loads without one
// gives an empty palette instead.
QCoro::Task<ColorPalette> getPalleteFromImage(QString artwork) {
  try {
    auto loading = getImageProviderSync(artwork).load();
    const QImage image = co_await loading;
    co_return ColorPalette::fromImage(image);
  } catch (const std::exception&) {
  }
  co_return ColorPalette::fromImage(appAssetImage(kLogoAsset));
}

}  // namespace corvane::app
