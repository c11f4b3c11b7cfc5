#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/screens/widgets/glyph.h"

class QHBoxLayout;
class QVariantAnimation;

namespace corvane::app {

// Moves or resizes a window with the pointer: through the window system where it can, else by
// following the pointer itself until the button is released.
class WindowPointerDrag {
 public:
  // At a press (or a drag that began with one): no edges means a move.
  void start(QWidget* window, QPointF globalPos, Qt::Edges edges);
  // The pointer moved while the button is held; only the drag done by hand acts on it.
  void follow(QPointF globalPos);
  void end() { window_.clear(); }
  bool followingByHand() const { return !window_.isNull(); }

 private:
  QPointer<QWidget> window_;
  Qt::Edges edges_;
  QPointF startPos_;
  QPoint startTopLeft_;
  QRect startGeometry_;
};

// One round caption button: a glyph in a circle that lights up with the window's focus and the
// pointer, the close button turning accent-coloured while hovered or pressed.
class CaptionButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int cellWidth = 34;
  static constexpr int circleDiameter = 24;
  static constexpr int glyphSide = 8;

  CaptionButton(Glyph glyph, QString label, bool closeStyle, QWidget* parent = nullptr);

  Glyph glyph() const { return glyph_; }
  const QString& label() const { return label_; }
  void setGlyph(Glyph glyph, QString label);
  void setWindowFocused(bool focused);
  bool isHovered() const { return hovered_; }
  bool isDanger() const { return closeStyle_ && (hovered_ || isDown()); }

  // The colours the button moves towards from what it shows now.
  QColor targetBackground() const;
  QColor targetGlyphColor() const;
  QColor shownBackground() const { return shownBackground_; }
  QColor shownGlyphColor() const { return shownGlyph_; }

  QSize sizeHint() const override;

 Q_SIGNALS:
  void hoverChanged(bool hovered);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void retarget();

  Glyph glyph_;
  QString label_;
  bool closeStyle_;
  bool windowFocused_ = true;
  bool hovered_ = false;
  QColor shownBackground_;
  QColor shownGlyph_;
  QColor fromBackground_;
  QColor fromGlyph_;
  QVariantAnimation* fade_ = nullptr;
};

// The caption buttons' tooltip: shown a while after the pointer rests on a button, below it,
// inside the frame that hosts it.
class CaptionTooltip : public QWidget {
 public:
  static constexpr int delayMs = 600;

  explicit CaptionTooltip(QWidget* layer);
  void showFor(const QWidget* anchor, const QString& text);
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// The logo and the product name, dimmed while the window is in the background.
class CaptionTitle : public QWidget {
 public:
  static constexpr int leftInset = 31;
  static constexpr int logoSide = 16;

  explicit CaptionTitle(QWidget* parent = nullptr);
  void setWindowFocused(bool focused);
  // 1 while focused, 0 in the background, between while fading.
  qreal focusLevel() const { return level_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage& logoFor(qreal devicePixelRatio);

  qreal level_ = 1.0;
  QVariantAnimation* fade_ = nullptr;
  QImage logo_;
  qreal logoRatio_ = 0;
};

// The free part of the caption: a drag moves the window, a double click maximises or restores
// it, a secondary click opens the window menu.
class CaptionDragArea : public QWidget {
  Q_OBJECT
 public:
  explicit CaptionDragArea(QWidget* parent = nullptr);
  CaptionTitle* title() const { return title_; }

 Q_SIGNALS:
  void doubleClicked();
  void menuRequested(QPoint globalPos);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CaptionTitle* title_;
  bool pressed_ = false;
  QPointF pressPos_;
  WindowPointerDrag drag_;
};

// The 38 px caption the app draws on its frameless window: title and drag area, then the
// minimise, maximise/restore and close buttons, over a dark gradient when a page lies under it.
// It acts on the top-level window it sits in; closing goes through the window's close request,
// so the user's close action decides what happens.
class WindowCaption : public QWidget {
  Q_OBJECT
 public:
  static constexpr int captionHeight = 38;
  static constexpr int rightInset = 9;
  static constexpr int scrimFadeMs = 220;

  // `layer` hosts the tooltips; the caption's parent when none is given.
  explicit WindowCaption(QWidget* parent = nullptr, QWidget* layer = nullptr);

  void followWindowState(bool focused, bool maximized);
  // New buttons, without the hover or press of the old ones.
  void recreateButtons();
  // Re-reads the labels from the window service's catalogue.
  void relabel();

  // The gradient's strength moves towards the opacity (clamped to 0..1).
  void setScrimOpacity(qreal opacity);
  qreal scrimTarget() const { return scrimTarget_; }
  qreal scrimStrength() const { return scrimStrength_; }

  CaptionDragArea* dragArea() const { return dragArea_; }
  CaptionButton* minimizeButton() const { return minimize_; }
  CaptionButton* maximizeButton() const { return maximize_; }
  CaptionButton* closeButton() const { return close_; }
  CaptionTooltip* tooltip() const { return tooltip_; }

  // The window menu the app draws in place of the system's: restore, minimise, maximise, close,
  // and quit, which is always there. Entries carry their key ("restore", "minimize",
  // "maximize", "close", "quit") as data. Shown at the position, or built only when `show` is
  // false.
  QMenu* popUpWindowMenu(QPoint globalPos, bool show = true);
  QMenu* windowMenu() const { return menu_; }

  void toggleMaximize();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void createButtons();
  void hoverTooltip(CaptionButton* button, bool hovered);

  QHBoxLayout* row_;
  CaptionDragArea* dragArea_;
  CaptionButton* minimize_ = nullptr;
  CaptionButton* maximize_ = nullptr;
  CaptionButton* close_ = nullptr;
  CaptionTooltip* tooltip_;
  QTimer tooltipDelay_;
  QPointer<CaptionButton> tooltipFor_;
  QPointer<QMenu> menu_;
  bool focused_ = true;
  bool maximized_ = false;
  qreal scrimTarget_ = 0;
  qreal scrimStrength_ = 0;
  QVariantAnimation* scrimFade_;
};

}  // namespace corvane::app
