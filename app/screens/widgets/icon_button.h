#pragma once

#include "app/core/theme/app_theme.h"

#include <QColor>
#include <functional>

#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"

namespace corvane::app {

// A round flat button showing one glyph, with a tooltip and a hover tint. Without an action it
// is a plain glyph that Tab passes by.
class IconButton : public Clickable {
  Q_OBJECT
 public:
  IconButton(Glyph glyph, QString tooltip, std::function<void()> onTap, QWidget* parent = nullptr,
             int size = 40, QColor color = AppColors::lightText);
  Glyph glyph() const { return glyph_; }
  const QColor& color() const { return color_; }
  void setGlyph(Glyph glyph, QColor color);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Glyph glyph_;
  int size_;
  QColor color_;
};

}  // namespace corvane::app
