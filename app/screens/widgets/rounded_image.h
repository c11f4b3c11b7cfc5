#pragma once

#include <QWidget>
#include <optional>

#include "app/core/theme/app_theme.h"
#include "app/utils/load_image.h"

namespace corvane::app {

// A cover drawn through the cached image loader, cropped to fill and clipped to rounded
// corners (a radius of half the size gives a circle), with the app's logo as placeholder.
class RoundedImage : public QWidget {
  Q_OBJECT
 public:
  RoundedImage(std::optional<QString> url, QSize size, qreal radius, QWidget* parent = nullptr);

  void setUrl(std::optional<QString> url);
  // A ring drawn over the edge, such as the page colour around stacked avatars.
  void setBorder(QColor color, qreal width);
  // How the picture fills the shape (cropped to fill unless set), and the colour under it.
  void setFit(ImageFit fit);
  void setFill(QColor color);
  void setRadius(qreal radius);
  // Drawn at this opacity (0..1) as a whole, for a widget that fades without an effect.
  void setOpacity(qreal opacity);
  LoadImageCached* loader() const { return loader_; }
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize size_;
  qreal radius_;
  ImageFit fit_ = ImageFit::cover;
  QColor fill_ = AppColors::surfaceContainerHighest;
  QColor borderColor_;
  qreal borderWidth_ = 0;
  qreal opacity_ = 1.0;
  LoadImageCached* loader_;
};

}  // namespace corvane::app
