#pragma once

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace corvane::app {

struct PaletteSwatch {
  QColor color;
  // How many of the sampled pixels it stands for.
  int population = 0;
  bool operator==(const PaletteSwatch&) const = default;
};

// The colours of an image: up to 16 representative swatches, the most common one, and the
// best swatch for each of six roles (vibrant and muted, each normal, light and dark), chosen so
// that no swatch serves two roles.
struct ColorPalette {
  QList<PaletteSwatch> paletteColors;
  std::optional<PaletteSwatch> dominantColor;
  std::optional<PaletteSwatch> lightVibrantColor;
  std::optional<PaletteSwatch> vibrantColor;
  std::optional<PaletteSwatch> darkVibrantColor;
  std::optional<PaletteSwatch> lightMutedColor;
  std::optional<PaletteSwatch> mutedColor;
  std::optional<PaletteSwatch> darkMutedColor;

  // The image is sampled at about 112 x 112 pixels; fully transparent pixels and colours close
  // to black, white or skin tones are left out.
  static ColorPalette fromImage(const QImage& image, int maximumColorCount = 16);

  bool operator==(const ColorPalette&) const = default;
};

// The palette of the artwork's image, or of the app's placeholder when that cannot be had.
QCoro::Task<ColorPalette> getPalleteFromImage(QString artwork);

}  // namespace corvane::app
