#pragma once

#include <QAbstractButton>
#include <QRectF>

class QPainter;

namespace corvane::app {

// The base of every row, tile and card that acts on a click. A click counts only when the
// press and the release both fall inside (QAbstractButton's rule); Tab reaches it, and Space,
// Enter and Return activate it, all through `clicked`. Subclasses draw their face in
// `paintContent`; the base lays a styled background under it (so style-sheet rows keep their
// look) and the keyboard focus ring over it.
class Clickable : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Clickable(QWidget* parent = nullptr);

  // Whether the pointer is over it now, for a hover shade.
  bool isHovered() const { return hovered_; }

 protected:
  virtual void paintContent(QPainter& painter);
  // The ring of a focus reached by keyboard, for subclasses that paint the whole widget
  // themselves (overriding paintEvent); round `around` when given, else the whole widget.
  void paintFocusRing(QPainter& painter, qreal radius = 8, QRectF around = {}) const;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool hovered_ = false;
  bool keyboardFocus_ = false;
};

}  // namespace corvane::app
