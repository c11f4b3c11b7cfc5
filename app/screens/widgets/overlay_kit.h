#pragma once

// The pieces the start-up overlays share: their wide button, their cards, text and glyph
// elements.

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/glyph.h"

class QLabel;

namespace corvane::app {

// Fills `owner` with a transparent scrolling page that holds `content` in its middle, at most
// `maxWidth` wide; the page scrolls when `content` is taller than `owner`.
void centreScrolling(QWidget* owner, QWidget* content, int maxWidth, QMargins margins);

// A word-wrapped white text at `alpha`, `pixelSize` high.
QLabel* overlayText(QWidget* parent, int pixelSize, qreal alpha, bool bold = false);

// A rounded card with a fill and a thin border.
class OverlayCard : public QWidget {
  Q_OBJECT
 public:
  OverlayCard(QColor fill, QColor border, int radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QColor border_;
  int radius_;
};

// A glyph at a fixed size, optionally inside a filled circle of `badgeSize`.
class GlyphView : public QWidget {
  Q_OBJECT
 public:
  GlyphView(Glyph glyph, QColor color, int glyphSize, QWidget* parent = nullptr);
  // The circle behind the glyph; the widget grows to `size`.
  void setBadge(int size, QColor fill, QColor border = Qt::transparent, qreal borderWidth = 0);
  void setGlyphColor(QColor color);
  // Drawn at this opacity (0..1) as a whole. Graphics effects do not nest, so the overlays
  // fade their parts this way.
  void setOpacity(qreal opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  QColor color_;
  int glyphSize_;
  QColor badgeFill_ = Qt::transparent;
  QColor badgeBorder_ = Qt::transparent;
  qreal badgeBorderWidth_ = 0;
  qreal opacity_ = 1.0;
};

// The wide button of the start-up overlays: filled in the accent colour, or outlined on the
// card. A click counts when released inside; Space and Enter press it when it has focus.
class OverlayButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Kind { filled, outlined };

  static constexpr int height = 48;
  static constexpr int radius = 14;

  explicit OverlayButton(Kind kind, QWidget* parent = nullptr);
  Kind kind() const { return kind_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Kind kind_;
};

}  // namespace corvane::app
