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
  LoadImageCached* loader() const { return loader_; }
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize size_;
  qreal radius_;
  LoadImageCached* loader_;
};

}  // namespace corvane::app
