#pragma once

// What a widget looks like on screen, read from the pixels its window paints: the colour of
// its text or glyph, the box its strokes cover, the colour behind them.

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace corvane::app::testing {

// The window's painting (every widget behind and over `widget` included) cut to `widget`'s box.
inline QImage paintedArea(QWidget* widget) {
  QCoreApplication::processEvents();
  QWidget* window = widget->window();
  const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
  return window->grab(box).toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour most of the pixels have: what lies behind the text or glyph.
inline QColor backgroundOf(const QImage& image) {
  QHash<QRgb, int> counts;
  QRgb best = 0;
  int most = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int n = ++counts[image.pixel(x, y)];
      if (n > most) {
        most = n;
        best = image.pixel(x, y);
      }
    }
  }
  return QColor(best);
}

inline int colourDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The colour of the strokes: the pixel farthest from the background, where a stroke covers a
// whole pixel. (A field's blinking cursor would count: look at a field without focus.)
inline QColor inkOf(const QImage& image) {
  const QColor background = backgroundOf(image);
  QColor ink = background;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c(image.pixel(x, y));
      if (colourDistance(c, background) > colourDistance(ink, background)) ink = c;
    }
  }
  return ink;
}

// The box of the pixels that stand out from the background by more than `threshold`.
inline QRect inkBox(const QImage& image, int threshold, const QColor& background) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (colourDistance(QColor(image.pixel(x, y)), background) > threshold) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

inline QRect inkBox(const QImage& image, int threshold = 40) {
  return inkBox(image, threshold, backgroundOf(image));
}

// Whether the line of text painted in `image` in `font` ends inside the image in an ellipsis:
// nothing of it reaches the image's right edge, and its last glyph is three dots side by side,
// no wider than the font's ellipsis, low and small beside the letters before them.
inline bool paintsAnEllipsisAtItsEnd(const QImage& image, const QFont& font, int threshold = 40) {
  // Behind a short line on a shaded panel the letters' own colour may be the commonest: the
  // background is read where no letter reaches, at the right edge.
  const QColor background = backgroundOf(image.copy(image.width() - 1, 0, 1, image.height()));
  const QRect box = inkBox(image, threshold, background);
  if (box.isEmpty() || box.right() >= image.width() - 1) return false;
  int top = image.height();
  int bottom = -1;
  int dots = 0;
  bool inDot = false;
  int x = box.right();
  for (; x >= box.left(); --x) {
    bool ink = false;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      if (colourDistance(QColor(image.pixel(x, y)), background) <= threshold) continue;
      ink = true;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    if (!ink && inDot && ++dots == 3) break;
    inDot = ink;
  }
  if (dots < 3) return false;
  const int width = box.right() - x;
  return width <= QFontMetrics(font).horizontalAdvance(QChar(0x2026)) + 1 &&
         bottom - top < box.height() / 3 && top > box.top() + box.height() / 3;
}

// `color` (with its opacity) laid over `background`, as the painter composes it.
inline QColor over(const QColor& color, const QColor& background) {
  const qreal a = color.alphaF();
  auto mix = [a](int top, int under) { return int(top * a + under * (1 - a) + 0.5); };
  return QColor(mix(color.red(), background.red()), mix(color.green(), background.green()),
                mix(color.blue(), background.blue()));
}

}  // namespace corvane::app::testing
