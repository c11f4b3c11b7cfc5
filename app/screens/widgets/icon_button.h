#pragma once

#include "app/core/theme/app_theme.h"

#include <QColor>
#include <QWidget>
#include <functional>

#include "app/screens/widgets/glyph.h"

namespace corvane::app {

// A round flat button showing one glyph, with a tooltip and a hover tint.
class IconButton : public QWidget {
  Q_OBJECT
 public:
  IconButton(Glyph glyph, QString tooltip, std::function<void()> onTap, QWidget* parent = nullptr,
             int size = 40, QColor color = AppColors::lightText);
  Glyph glyph() const { return glyph_; }
  const QColor& color() const { return color_; }
  void setGlyph(Glyph glyph, QColor color);
  void click();
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Glyph glyph_;
  std::function<void()> onTap_;
  int size_;
  QColor color_;
  bool hovered_ = false;
};

}  // namespace corvane::app
