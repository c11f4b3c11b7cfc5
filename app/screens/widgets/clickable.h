#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>

class QPainter;
class QStyleOptionViewItem;

namespace corvane::app {

// Whether `widget` holds the focus and reached it from the keyboard: by Tab, Backtab or a
// shortcut while the keyboard was the last thing used. Only such a focus is drawn (a ring, a
// shade); one set by the program, taken by a click, or handed on by Qt when the focused widget
// was hidden or went away, is not.
bool showsFocusRing(const QWidget* widget);
// The same for an item a delegate paints: it has the focus of its view, which is ringed.
bool showsFocusRing(const QStyleOptionViewItem& item);

// The focus as it is now, to be given back as it was (ringed only when it was) once whatever
// took it, a dialog or a sheet, has closed.
class HeldFocus {
 public:
  static HeldFocus current();
  // Gives the focus back to its widget if that is still shown and can take it; else false.
  bool restore() const;

 private:
  QPointer<QWidget> widget_;
  bool ringed_ = false;
};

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

 private:
  bool hovered_ = false;
};

}  // namespace corvane::app
