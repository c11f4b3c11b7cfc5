#pragma once

#include <QWidget>
#include <optional>

namespace corvane::app {

class LoadImageCached;

// A cover drawn through the cached image loader, cropped to fill and clipped to rounded
// corners (a radius of half the size gives a circle), with the app's logo as placeholder.
class RoundedImage : public QWidget {
  Q_OBJECT
 public:
  RoundedImage(std::optional<QString> url, QSize size, qreal radius, QWidget* parent = nullptr);

  void setUrl(std::optional<QString> url);
  // A ring drawn over the edge, such as the page colour around stacked avatars.
  void setBorder(QColor color, qreal width);
  LoadImageCached* loader() const { return loader_; }
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize size_;
  qreal radius_;
  QColor borderColor_;
  qreal borderWidth_ = 0;
  LoadImageCached* loader_;
};

}  // namespace corvane::app
