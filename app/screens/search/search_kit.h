#pragma once

// The small pieces the search page's parts share: fonts by pixel size, tints and a button that
// repaints when the pointer enters or leaves it.

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace corvane::app::search_kit {

inline QFont pixelFont(int px, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setPixelSize(px);
  font.setWeight(weight);
  return font;
}

inline QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

// A click counts when released inside; Enter and Space activate it once it has the focus.
class HoverButton : public QAbstractButton {
 public:
  explicit HoverButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
  }

 private:
  bool hovered_ = false;
};

}  // namespace corvane::app::search_kit
