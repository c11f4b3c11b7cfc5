#pragma once

// The small pieces the search page's parts share: the app's fonts and tints, and a button that
// repaints when the pointer enters or leaves it.

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include "app/core/theme/app_theme.h"

namespace corvane::app::search_kit {

// Fonts and tints come from the app's tokens.
using ::corvane::app::pixelFont;
using ::corvane::app::withAlpha;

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
